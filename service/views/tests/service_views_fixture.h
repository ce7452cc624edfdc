#pragma once
// A signed-in account over a real library in a fresh data folder, with the
// local service listening on 127.0.0.1 (a port of its own choosing) and the
// real document tools behind it.

#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/groups.h"
#include "library/service_tables.h"
#include "library/tests/library_fixture.h"
#include "service/document_service.h"
#include "service/local_service.h"
#include "service/service_search.h"
#include "ui/colors.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace service_views_fixture {

class ViewsUser : public IkqUserMgr
{
public:
    QString id;
    bool signed_in() const override { return !id.isEmpty(); }
    QString user_id() const override { return id; }
};

class ServiceViewsTest : public LibraryTest
{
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
class ScopedXdgHome
{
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
            entry.write(("[Desktop Entry]\nType=Application\nName=Test\nExec=true %u\nMimeType=x-scheme-handler/" +
                         scheme + ";\n")
                            .toUtf8());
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

#include "core/msg_box.h"
#include "service/views/service_controls.h"
#include "ui/buttons.h"

#include <QtWidgets/QAbstractButton>
#include "service/service_hooks.h"

#include <QtCore/QTemporaryFile>

namespace service_views_fixture {

// Message boxes answered from a queue (Cancel when it is empty), each one
// recorded.
class RecordedBoxes
{
public:
    RecordedBoxes()
    {
        set_msg_box_handler([this](const TkqMsgBoxRequest &request, bool &) {
            captions.append(request.caption);
            texts.append(request.prompt);
            return answers.isEmpty() ? int(MR_CANCEL) : answers.takeFirst();
        });
    }
    ~RecordedBoxes() { set_msg_box_handler({}); }
    QStringList captions;
    QStringList texts;
    QList<int> answers;
};

// The main window's unlock, answered by the test; a yes unlocks the folders.
class UnlockingWindow : public IkqServiceMainWindow
{
public:
    UnlockingWindow() { set_service_main_window(this); }
    ~UnlockingWindow() override { set_service_main_window(nullptr); }
    void open_service_document(const QString &, const QString &) override {}
    bool unlock_service_folders(const QStringList &ids) override
    {
        asked.append(ids.join(','));
        if (!answer)
            return false;
        for (const QString &id : ids)
            groups().unlock_group(id);
        return true;
    }
    QStringList asked;
    bool answer = true;
};

struct NodeReport {
    TkqJson json;
    QString err;
};

// The setup client on a configuration text, while the main thread keeps
// serving the service's jobs.
inline NodeReport run_setup_client(const QString &configuration, const TkqJson &calls = TkqJson::array())
{
    NodeReport report;
    QTemporaryFile file;
    if (!file.open())
        return report;
    file.write(configuration.toUtf8());
    file.flush();
    QProcess node;
    node.start(QStringLiteral("node"),
               {QStringLiteral(NIVRA_SERVICE_VIEWS_SOURCE_DIR "/tests/setup_client.cjs"),
                QStringLiteral(NIVRA_MCP_CLIENTS_DIR),
                file.fileName(),
                QString::fromStdString(calls.dump())});
    if (!node.waitForStarted(10000))
        return report;
    run_events_until([&] { return node.state() == QProcess::NotRunning; }, 120000);
    if (node.state() != QProcess::NotRunning) {
        node.kill();
        node.waitForFinished();
    }
    const QList<QByteArray> lines = node.readAllStandardOutput().trimmed().split('\n');
    report.json = TkqJson::parse(lines.last().toStdString(), nullptr, false);
    report.err = QString::fromUtf8(node.readAllStandardError());
    return report;
}

// Clicks a control of the page as the user would and lets the deferred
// actions run.
inline void click_control(TkqServicePage *page, const QString &key)
{
    QWidget *widget = page->control_by_key(key);
    ASSERT_NE(widget, nullptr) << key.toStdString();
    if (auto *button = dynamic_cast<TkqButton *>(widget))
        button->click();
    else if (auto *box = dynamic_cast<QAbstractButton *>(widget))
        box->click();
    run_events_for(20);
}

inline bool mcp_clients_present()
{
    return QFile::exists(QStringLiteral(NIVRA_MCP_CLIENTS_DIR "/node_modules/@modelcontextprotocol/sdk/package.json"));
}

} // namespace service_views_fixture
