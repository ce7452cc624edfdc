#pragma once
// The service fixture on a real keyed database, fake editor views and a
// recording sync scheduler, with a call through perform that answers the
// refusal's code word: the base of the location and history tool tests.

#include "core/tests/event_loop_wait.h"
#include "library/groups.h"
#include "library/service_error.h"
#include "library/service_tables.h"
#include "library/sheets.h"
#include "library/tests/attachment_store_fixture.h"
#include "service/document_service.h"
#include "testing/fake_service_hooks.h"
#include "testing/recording_api_scheduler.h"
#include "testing/service_fixture.h"

#include <QtCore/QCoreApplication>

#include <functional>
#include <stdexcept>

// A sync scheduler that cannot take requests.
class GoneAPIScheduler final : public IkqAPIScheduler
{
public:
    void set_need_sync_single_sheet() override { fail(); }
    void set_need_sync_groups_and_sheets() override { fail(); }
    void set_need_sync_empty_trash() override { fail(); }
    void set_need_sync_tags() override { fail(); }
    void set_need_sync_settings() override { fail(); }
    void set_need_sync_username() override { fail(); }

private:
    [[noreturn]] static void fail() { throw std::runtime_error("the scheduler is gone"); }
};

class DocumentToolTest : public AttachmentStoreTest
{
protected:
    static constexpr int64_t kToolNow = 1780000000000;

    void SetUp() override
    {
        AttachmentStoreTest::SetUp();
        set_service_clock([] { return kToolNow; });
        ASSERT_EQ(service_fixture::build(m_fixture), QString());
    }
    void TearDown() override
    {
        set_service_clock({});
        AttachmentStoreTest::TearDown();
    }

    // "" on success, else the refusal's code ("plain" for a failure that is
    // not a service error).
    QString call(const TkqJson &grant, const QString &tool, const TkqJson &params, TkqJson *result = nullptr)
    {
        try {
            TkqDocumentService service;
            TkqJson answer = service.perform(tool, params, grant, [this] { return authorize(); });
            if (result)
                *result = std::move(answer);
            return QString();
        } catch (const EkqServiceError &error) {
            return error.code();
        } catch (const std::exception &) {
            return QStringLiteral("plain");
        }
    }
    QString call(const char *grant, const QString &tool, const TkqJson &params, TkqJson *result = nullptr)
    {
        return call(m_fixture.grants.value(grant), tool, params, result);
    }

    // Waits for the library's folder and sheet loads a refresh started.
    static bool settle()
    {
        const auto idle = [] { return !sheets().busy() && !groups().loading_groups(); };
        for (int round = 0; round < 20; ++round) {
            if (!run_events_until(idle))
                return false;
            QCoreApplication::sendPostedEvents();
            if (idle())
                return true;
        }
        return false;
    }

    bool authorize()
    {
        ++m_authorize_calls;
        if (m_during_authorize)
            m_during_authorize(m_authorize_calls);
        return true;
    }

    static QStringList members(const TkqJson &object)
    {
        QStringList names;
        for (auto it = object.begin(); it != object.end(); ++it)
            names << QString::fromStdString(it.key());
        return names;
    }

    QString sheet(const char *name) const { return m_fixture.sheets.value(name); }
    QString folder(const char *title) const { return m_fixture.folders.value(title); }

    service_fixture::Fixture m_fixture;
    FakeServiceEditors m_editors;
    InstalledRecordingScheduler m_scheduler;
    int m_authorize_calls = 0;
    std::function<void(int)> m_during_authorize;
};
