#pragma once
// A sync scheduler that only records the requests it gets, installed for the
// lifetime of the object.

#include "core/api_scheduler.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <mutex>

class RecordingAPIScheduler final : public IkqAPIScheduler
{
public:
    void set_need_sync_single_sheet() override { record("set_need_sync_single_sheet"); }
    void set_need_sync_groups_and_sheets() override { record("set_need_sync_groups_and_sheets"); }
    void set_need_sync_tags() override { record("set_need_sync_tags"); }
    void set_need_sync_settings() override { record("set_need_sync_settings"); }
    void set_need_sync_username() override { record("set_need_sync_username"); }
    void set_should_terminate() override
    {
        record("set_should_terminate");
        if (on_terminate)
            on_terminate();
    }
    bool space_full() const override { return m_space_full; }

    QStringList calls() const
    {
        std::lock_guard guard(m_lock);
        return m_calls;
    }
    int count(const QString &call) const { return static_cast<int>(calls().count(call)); }
    void clear()
    {
        std::lock_guard guard(m_lock);
        m_calls.clear();
    }

    bool m_space_full = false;
    // Runs inside set_should_terminate, for tests of what happens around it.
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

// Installs a recorder as the program's scheduler while it lives.
class InstalledRecordingScheduler
{
public:
    InstalledRecordingScheduler() : m_recorder(std::make_shared<RecordingAPIScheduler>())
    {
        set_api_scheduler(m_recorder);
    }
    ~InstalledRecordingScheduler() { set_api_scheduler(nullptr); }
    InstalledRecordingScheduler(const InstalledRecordingScheduler &) = delete;
    InstalledRecordingScheduler &operator=(const InstalledRecordingScheduler &) = delete;

    RecordingAPIScheduler &operator*() const { return *m_recorder; }
    RecordingAPIScheduler *operator->() const { return m_recorder.get(); }

private:
    std::shared_ptr<RecordingAPIScheduler> m_recorder;
};
