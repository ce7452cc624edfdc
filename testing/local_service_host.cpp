// Runs the local service for outside clients, until stdin closes: a library
// in the data folder NIVRA_DATA_DIR, a signed-in user of our own making, the
// service switched on, and three connections (read-only on one folder;
// read-write on everything; read-write with folder creation and moves).
// Prints the endpoint and the tokens as one line of JSON.
//
// With --fixture the library is the service fixture (testing/service_fixture)
// and the tools are the real document tools, with scriptable editor views
// whose frontmost editor shows the first chapter; the JSON then also names
// the fixture's sheets and image ids, and the reader's connection opens
// "Projects". Without it the tools are stand-ins:
//   get_attachment           a 1x1 PNG image
//   get_document_statistics  "rate_limited" 429 with retry_after 3
//   get_editor_context       answers after about 1.5 s, running events meanwhile
//   get_document_history     resets its own connection's token first
//   any other tool           echoes its name and arguments
#include "core/options.h"
#include "library/attachments.h"
#include "library/sheet_text.h"
#include "service/document_service.h"
#include "testing/fake_service_hooks.h"
#include "testing/service_fixture.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "service/local_service.h"
#include "service/service_search.h"
#include "library/service_error.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

namespace local_service_host {

class HostUser : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString user_id() const override { return QStringLiteral("host-user"); }
};

// 1x1 PNG, one opaque pixel.
const char *const k_pixel_png =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

TkqJson perform(const QString &tool, const TkqJson &arguments, const TkqJson &grant,
                const TkqServiceAuthorize &authorize)
{
    if (tool == QLatin1String("get_attachment"))
        return TkqJson{{"data", k_pixel_png}, {"mime_type", "image/png"}};
    if (tool == QLatin1String("get_document_statistics"))
        throw EkqServiceError(QStringLiteral("rate_limited"), 429, TkqJson{{"retry_after", 3}});
    if (tool == QLatin1String("get_editor_context")) {
        QEventLoop loop;
        QTimer::singleShot(1500, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (tool == QLatin1String("get_document_history"))
        get_local_service().rotate(QString::fromStdString(grant.value("id", std::string())));
    return TkqJson{{"tool", tool.toStdString()}, {"arguments", arguments}, {"authorized", authorize()}};
}

QString add_connection(TkqLocalService &service, const TkqJson &options)
{
    TkqJson generations;
    service.folder_choices(generations);
    return service.save_connection(QString(), options, nullptr, generations);
}

QString token_of(TkqLocalService &service, const QString &id)
{
    const QString configuration = service.configuration(id);
    const qsizetype at = configuration.indexOf(QStringLiteral("Bearer "));
    return at < 0 ? QString() : configuration.mid(at + 7, 64);
}

} // namespace local_service_host

int main(int argc, char **argv)
{
    const bool with_fixture = argc > 1 && QByteArray(argv[1]) == "--fixture";
    // The fixture paints its sample pictures (the offscreen platform serves).
    std::unique_ptr<QCoreApplication> application(with_fixture ? new QGuiApplication(argc, argv)
                                                               : new QCoreApplication(argc, argv));
    QCoreApplication &app = *application;
    if (qEnvironmentVariableIsEmpty("NIVRA_DATA_DIR")) {
        std::fprintf(stderr, "usage: NIVRA_DATA_DIR=<data folder> local_service_host [--fixture [--generated N]]\n");
        return 2;
    }
    local_service_host::HostUser user;
    set_user_mgr(&user);
    if (!db().working()) {
        std::fprintf(stderr, "local_service_host: the library database does not open\n");
        return 1;
    }
    QString reader_folder = QStringLiteral("10");
    service_fixture::Fixture fixture;
    FakeServiceEditors editors;
    TkqJson named = TkqJson::object();
    if (with_fixture) {
        init_option();
        option().set_add_image_type(1);
        if (const QString problem = service_fixture::build(fixture); !problem.isEmpty()) {
            std::fprintf(stderr, "local_service_host: %s\n", qPrintable(problem));
            return 1;
        }
        reader_folder = fixture.folders.value(QStringLiteral("Projects"));
        // A kept version of the gallery that shows the PNG alone, for the
        // history reads.
        db_query(db().connection(),
                 "INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time, need_sync) "
                 "VALUES ('fixture-gallery-1', ?, ?, 2, 1772326800, 0)",
                 {fixture.sheets.value(QStringLiteral("gallery")),
                  "# Gallery\n" +
                      image_markup(fixture.images.value(QStringLiteral("png")), "png.file", 6, 4, "medium")});
        const QString chapter = fixture.sheets.value(QStringLiteral("chapter"));
        const QString chapter_text =
            db_query(db().connection(), "SELECT content FROM sheets WHERE guid=?", {chapter}).value(0).value(0);
        editors.context = {true, false, chapter, chapter_text, QString(), 0, 0};
        TkqJson sheets = TkqJson::object(), images = TkqJson::object();
        for (auto it = fixture.sheets.cbegin(); it != fixture.sheets.cend(); ++it)
            sheets[it.key().toStdString()] = it.value().toStdString();
        for (auto it = fixture.images.cbegin(); it != fixture.images.cend(); ++it)
            images[it.key().toStdString()] =
                TkqJson{{"id", sha256_hex(it.value()).toStdString()},
                        {"file", attachments().get_attachment_filename(it.value(), false).toStdString()}};
        named = TkqJson{{"sheets", sheets}, {"images", images}};
        // "--generated N": N sheets more below "Generated", with their
        // expected listing orders.
        if (argc > 3 && QByteArray(argv[2]) == "--generated") {
            const service_fixture::GeneratedLibrary generated = service_fixture::add_generated_library(atoi(argv[3]));
            TkqJson all = TkqJson::array(), amber = TkqJson::array();
            for (const QString &id : generated.newest_first)
                all.push_back(id.toStdString());
            for (const QString &id : generated.amber_newest_first)
                amber.push_back(id.toStdString());
            named["generated"] = TkqJson{{"root", generated.root.toStdString()}, {"all", all}, {"amber", amber}};
        }
    } else {
        // One folder of our own for the read-only connection.
        db_query(db().connection(),
                 "INSERT OR IGNORE INTO groups (guid, parent_folder, original_parent, title, can_delete, sort_type, "
                 "rank, create_time, update_time, expanded, selected, icon, need_sync, usn) VALUES ('10', '', '', "
                 "'Shared', 1, 0, 0, 0, 0, 0, 0, 'icon-01', 0, 0)",
                 {});
    }

    TkqLocalService &service = get_local_service();
    if (with_fixture) {
        service.set_tools(service_document_tools());
        service.set_search(service_search_factory());
    } else
        service.set_tools(local_service_host::perform);
    int status = 0;
    try {
        service.set_enabled(true);
        if (service.endpoint().isEmpty())
            throw std::runtime_error("the service did not start");
        using local_service_host::add_connection;
        using local_service_host::token_of;
        const QString reader =
            add_connection(service,
                           TkqJson{{"name", "Reader"}, {"access", "read"}, {"groups", {reader_folder.toStdString()}}});
        const QString writer = add_connection(
            service,
            TkqJson{{"name", "Writer"}, {"access", "read_write"}, {"scope_kind", "all"}, {"groups", TkqJson::array()}});
        const QString folders = add_connection(service,
                                               TkqJson{{"name", "Organizer"},
                                                       {"access", "read_write"},
                                                       {"scope_kind", "all"},
                                                       {"groups", TkqJson::array()},
                                                       {"allow_create_folders", true},
                                                       {"allow_move_folders", true}});
        TkqJson connections = TkqJson::object();
        for (const auto &[name, id] : {std::pair{"read", reader}, {"read_write", writer}, {"folders", folders}})
            connections[name] = TkqJson{{"id", id.toStdString()}, {"token", token_of(service, id).toStdString()}};
        TkqJson ready{{"endpoint", service.endpoint().toStdString()},
                      {"port", service.port()},
                      {"connections", std::move(connections)}};
        if (with_fixture)
            ready["fixture"] = named;
        std::printf("%s\n", ready.dump().c_str());
        std::fflush(stdout);

        // Runs until whoever started us closes our stdin.
        std::thread watcher([&app] {
            std::string line;
            while (std::getline(std::cin, line)) {
            }
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        });
        app.exec();
        watcher.join();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "local_service_host: %s\n", error.what());
        status = 1;
    }
    free_local_service();
    if (with_fixture)
        finalize_attachments();
    free_option();
    free_db();
    set_user_mgr(nullptr);
    return status;
}
