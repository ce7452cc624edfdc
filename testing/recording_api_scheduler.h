/*
 * Keeps a text log of sync requests instead of acting on them, so a test can check what the
 * program asked for and in what order. A request appends its name to one list under a mutex, while
 * has_pending_uploads() just answers. calls(), count() and clear() take the same mutex, so
 * requests may come from other threads. The public fields that script answers are read without it,
 * so set them before another thread makes requests. InstalledRecordingScheduler owns one recorder
 * and keeps it registered while it lives.
 */
#pragma once
// A sync scheduler that only records the requests it gets, registered as the
// program's scheduler for the lifetime of an InstalledRecordingScheduler.

#include "core/api_scheduler.h"
#include "library/service_error.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <mutex>

class RecordingAPIScheduler final : public IkqAPIScheduler
{
public:
    void set_need_sync_single_sheet() override { record("set_need_sync_single_sheet"); }
    void set_need_sync_groups_and_sheets() override { record("set_need_sync_groups_and_sheets"); }
    void set_need_sync_empty_trash() override { record("set_need_sync_empty_trash"); }
    void set_need_sync_tags() override { record("set_need_sync_tags"); }
    void set_need_sync_settings() override { record("set_need_sync_settings"); }
    void set_need_sync_username() override { record("set_need_sync_username"); }
    void reset() override { record("reset"); }
    void reset_space_full() override { record("reset_space_full"); }
    void reset_upload_limited() override { record("reset_upload_limited"); }
    void init_check_attachment_deletion() override { record("init_check_attachment_deletion"); }
    void set_should_terminate() override
    {
        record("set_should_terminate");
        // record() has released the mutex by now, so the callback can use calls() or count(); with
        // it still held, that would deadlock.
        if (on_terminate)
            on_terminate();
    }

    // Records "check_service_image_upload <bytes>", then raises
    // image_refusal when it is "attachment_space_full" (409) or
    // "attachment_upload_limited" (429 with retry_after).
    void check_service_image_upload(int64_t bytes) override
    {
        {
            std::lock_guard guard(m_lock);
            m_calls.append(QStringLiteral("check_service_image_upload %1").arg(bytes));
        }
        // A refused upload is in the log too. Any other value, the empty default included, lets
        // the call return normally.
        if (image_refusal == QLatin1String("attachment_space_full"))
            throw EkqServiceError(image_refusal, 409);
        if (image_refusal == QLatin1String("attachment_upload_limited"))
            throw EkqServiceError(image_refusal, 429, nlohmann::ordered_json{{"retry_after", retry_after}});
    }
    QString image_refusal;
    int64_t retry_after = 0;

    // The answer to has_pending_uploads.
    bool pending_uploads = false;
    bool has_pending_uploads() override { return pending_uploads; }
    void show_uploading_until_idle() override { record("show_uploading_until_idle"); }
    void prepare_to_terminate() override { record("prepare_to_terminate"); }

    QStringList calls() const
    {
        std::lock_guard guard(m_lock);
        return m_calls;
    }
    // Compares whole entries: after one upload of 500 bytes, "check_service_image_upload 500"
    // counts 1 and the bare name counts 0.
    int count(const QString &call) const { return static_cast<int>(calls().count(call)); }
    void clear()
    {
        std::lock_guard guard(m_lock);
        m_calls.clear();
    }

    // Runs inside set_should_terminate, for tests of what happened before.
    std::function<void()> on_terminate;

private:
    void record(const char *call)
    {
        std::lock_guard guard(m_lock);
        m_calls.append(QString::fromLatin1(call));
    }

    mutable std::mutex m_lock;
    QStringList m_calls;
};

class InstalledRecordingScheduler
{
public:
    InstalledRecordingScheduler() { set_api_scheduler(&m_recorder); }
    // Runs before m_recorder is destroyed, so no dangling pointer stays registered. A scheduler
    // registered earlier is not brought back.
    ~InstalledRecordingScheduler() { set_api_scheduler(nullptr); }
    InstalledRecordingScheduler(const InstalledRecordingScheduler &) = delete;
    InstalledRecordingScheduler &operator=(const InstalledRecordingScheduler &) = delete;

    RecordingAPIScheduler &operator*() { return m_recorder; }
    RecordingAPIScheduler *operator->() { return &m_recorder; }

private:
    RecordingAPIScheduler m_recorder;
};
