#pragma once
// A signed-in account over a real library in a fresh data folder, with the
// local service listening on 127.0.0.1 (a port of its own choosing) and the
// real document tools behind it.

#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/groups.h"
#include "library/tests/library_fixture.h"
#include "service/document_service.h"
#include "service/local_service.h"
#include "service/service_search.h"
#include "service/storage/service_tables.h"
#include "ui/colors.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace service_views_fixture {

class ViewsUser : public IkqUserMgr {
public:
    QString id;
    bool signed_in() const override { return !id.isEmpty(); }
    QString user_id() const override { return id; }
};

class ServiceViewsTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        reset_colors();
        m_user.id = QStringLiteral("user-1");
        set_user_mgr(&m_user);
        add_folder("10", "", 0, 0, "Novel");
        add_folder("11", "10", 0, 0, "Chapters");
        add_folder("20", "", 0, 1, "Notes");
        groups().reload_groups(false);
        ASSERT_TRUE(run_events_until([] { return !groups().loading_groups(); }));
        m_service = make_service();
    }

    void TearDown() override
    {
        m_service.reset();
        EXPECT_TRUE(run_events_until([] { return !groups().loading_groups(); }));
        finalize_groups();
        free_option();
        TkqMessages::destroy_instance();
        set_user_mgr(nullptr);
        set_service_clock({});
        reset_colors();
        LibraryTest::TearDown();
    }

    static std::unique_ptr<TkqLocalService> make_service()
    {
        auto service = std::make_unique<TkqLocalService>();
        service->set_tools(service_document_tools());
        service->set_search(service_search_factory());
        return service;
    }

    QString add(const TkqJson &options)
    {
        TkqJson generations;
        m_service->folder_choices(generations);
        return m_service->save_connection(QString(), options, nullptr, generations);
    }

    ViewsUser m_user;
    std::unique_ptr<TkqLocalService> m_service;
};

// A private XDG data and config home for the test's life; register()
// makes a desktop entry the default handler of a URL scheme.
class ScopedXdgHome {
public:
    ScopedXdgHome() : m_old_data(qgetenv("XDG_DATA_HOME")), m_old_config(qgetenv("XDG_CONFIG_HOME"))
    {
        QDir().mkpath(m_dir.path() + "/data/applications");
        QDir().mkpath(m_dir.path() + "/config");
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path() + "/data"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path() + "/config"));
    }
    ~ScopedXdgHome()
    {
        qputenv("XDG_DATA_HOME", m_old_data);
        qputenv("XDG_CONFIG_HOME", m_old_config);
    }
    void register_scheme(const QString &scheme)
    {
        QFile entry(m_dir.path() + "/data/applications/nivra-test-" + scheme + ".desktop");
        if (entry.open(QIODevice::WriteOnly))
            entry.write(("[Desktop Entry]\nType=Application\nName=Test\nExec=true %u\nMimeType=x-scheme-handler/"
                         + scheme + ";\n").toUtf8());
        QFile list(m_dir.path() + "/config/mimeapps.list");
        if (list.open(QIODevice::Append))
            list.write(("[Default Applications]\nx-scheme-handler/" + scheme + "=nivra-test-" + scheme + ".desktop\n")
                           .toUtf8());
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_old_data, m_old_config;
};

// Runs python3 on the script with the text on standard input; the script's
// standard output, or "" when it failed.
inline QString run_python(const QString &script, const QStringList &args, const QString &input)
{
    QProcess process;
    process.start(QStringLiteral("python3"), QStringList{script} + args);
    if (!process.waitForStarted(10000))
        return {};
    process.write(input.toUtf8());
    process.closeWriteChannel();
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace service_views_fixture
