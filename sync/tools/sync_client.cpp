// A headless client of the cloud account for tests: its own library in its
// own data folder (NIVRA_DATA_DIR), signed in as the account given on the
// command line, the sync scheduler with the library jobs on a clock that
// moves only when told. It reads one command a line from standard input and
// answers each with one line ("ok ...", or "err ..."). Arguments: user id,
// token, device id, random seed.
//
// Commands (texts are JSON strings, so they may hold anything):
//   tick N                  N ticks, each followed by a second of the clock
//                           (a text not yet sent that no row holds after a
//                           tick is reported on standard error, and so is
//                           the last text saved here in a sheet that no row
//                           holds after a tick or a command)
//   advance S               the clock jumps S seconds
//   online N                the number of the account's clients online
//   pending                 "ok 1" while something waits for upload
//   sign_out / sign_in      a sign-out (new session), the same account again
//   folder PARENT "NAME"    a new folder; answers its guid
//   rename_folder G "NAME" / move_folder G PARENT / erase_folder G
//   sheet FOLDER "TEXT"     a new sheet; answers its guid
//   edit G "TEXT" / move G FOLDER / fav G 0|1 / pin G 0|1 / erase G
//   tag "TITLE"             a new tag; answers its guid
//   tag_sheet T G / untag_sheet T G / rename_tag T "TITLE" / recolor_tag T #RRGGBB
//   order_tags T1,T2,...    the tags in that order
//   empty_trash
//   texts                   every sheet and history text, as a JSON array
//   rows "SQL"              the rows of a statement, as a JSON array
//   fetch G                 what a download of the sheet receives (for reports)
//   dump                    the library, canonically, as one JSON line

#include "core/date_time.h"
#include "core/messages.h"
#include "core/threads.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "library/sync_state.h"
#include "sync/api_caller.h"
#include "sync/api_scheduler.h"
#include "sync/library_sync_jobs.h"
#include "sync/sync_clock.h"
#include "sync/tests/fake_sync_clock.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

namespace {

class ClientUser final : public IkqUserMgr
{
public:
    bool signed_in() const override
    {
        const std::lock_guard guard(m_lock);
        return m_signed_in;
    }
    QString token() const override
    {
        const std::lock_guard guard(m_lock);
        return m_signed_in ? m_token : QString();
    }
    QString user_id() const override { return m_user_id; }
    QString device_uuid() const override { return m_device; }
    void set_signed_in(bool value)
    {
        const std::lock_guard guard(m_lock);
        m_signed_in = value;
    }

    QString m_user_id;
    QString m_token;
    QString m_device;

private:
    mutable std::mutex m_lock;
    bool m_signed_in = true;
};

// Records nothing: the client has no views.
class ClientViews final : public IkqLibrarySyncViews
{
public:
    void groups_changed() override {}
    void sheets_pulled(bool) override {}
    void sheet_list_changed() override {}
    void sheet_stored(const QString &) override {}
    void sheet_version_updated(const QString &, int) override {}
    void tags_changed(bool) override {}
    void open_folder_and_sheet(QString &, QString &) override {}
};

TkqResults client_query(const QString &sql, const TkqStringArray &params = {})
{
    TkqResults rows;
    db().with_service_db([&](sqlite3 *connection) { rows = db_query(connection, sql, params); });
    return rows;
}

// The texts of this library not on the server yet (edited, or in a new
// sheet), with their states.
TkqResults client_unsent_texts()
{
    return client_query("SELECT guid, content, need_sync, need_sync_content, version, version_content FROM sheets "
                        "WHERE need_sync_content IN (?, ?) OR need_sync IN (?, ?)",
                        {sync_param(EkqSheetContentSync::Edited),
                         sync_param(EkqSheetContentSync::TooBig),
                         sync_param(EkqSheetSync::New),
                         sync_param(EkqSheetSync::Uploading)});
}

// Tells on standard error when a text that was not on the server before a
// tick is in no sheet or history row after it: the tick lost writing.
void client_check_unsent(const TkqResults &before, int64_t tick)
{
    QString all;
    for (const TkqStringArray &row :
         client_query("SELECT content FROM sheets UNION ALL SELECT content FROM sheets_history"))
        all += row.value(0) + QChar(1);
    for (const TkqStringArray &row : before) {
        const QString text = row.value(1).trimmed();
        if (text.isEmpty() || all.contains(text))
            continue;
        const TkqResults now = client_query(
            "SELECT need_sync, need_sync_content, version, version_content, content FROM sheets WHERE guid = ?",
            {row.value(0)});
        std::cerr << "lost unsent text of " << row.value(0).toStdString() << " in tick " << tick << ": was "
                  << row.value(2).toStdString() << "/" << row.value(3).toStdString() << " v"
                  << row.value(4).toStdString() << "/" << row.value(5).toStdString() << ", now "
                  << (now.isEmpty() ? std::string("no row")
                                    : now.first().mid(0, 4).join(QLatin1Char('/')).toStdString() + " \"" +
                                          now.first().value(4).left(40).toStdString() + "\"")
                  << std::endl;
    }
}

// Every sheet's last text saved here (by a new sheet or an edit), and the
// rows of the sheets before the step that is checked: a text that no sheet
// or history row holds after a step is reported on standard error with the
// step, once ("saved text ... gone").
struct ClientSavedTexts {
    std::map<QString, QString> last;
    std::map<QString, QString> rows_before;
    std::map<QString, bool> erased_here;
    std::string name;
};

std::map<QString, QString> client_sheet_states()
{
    std::map<QString, QString> states;
    for (const TkqStringArray &row :
         client_query("SELECT guid, need_sync, need_sync_content, version, version_content, get_api_ver, folder, "
                      "substr(content, 1, 24) FROM sheets"))
        states[row.value(0)] = row.mid(1).join(QLatin1Char('/'));
    return states;
}

void client_check_saved(ClientSavedTexts &saved, const std::string &step)
{
    if (saved.last.empty())
        return;
    QString all;
    for (const TkqStringArray &row :
         client_query("SELECT content FROM sheets UNION ALL SELECT content FROM sheets_history"))
        all += row.value(0) + QChar(1);
    const std::map<QString, QString> after = client_sheet_states();
    for (auto it = saved.last.begin(); it != saved.last.end();) {
        const QString text = it->second.trimmed();
        if (text.isEmpty() || all.contains(text)) {
            ++it;
            continue;
        }
        const auto before = saved.rows_before.find(it->first);
        const auto now = after.find(it->first);
        std::cerr << "client " << saved.name << ": saved text of " << it->first.toStdString() << " gone in " << step
                  << (saved.erased_here.count(it->first) ? " (erased here)" : "") << ": row before "
                  << (before == saved.rows_before.end() ? std::string("none") : before->second.toStdString())
                  << ", after " << (now == after.end() ? std::string("none") : now->second.toStdString()) << std::endl;
        it = saved.last.erase(it);
    }
}

QString client_text_arg(std::istringstream &in)
{
    std::string rest;
    std::getline(in, rest);
    const auto start = rest.find('"');
    if (start == std::string::npos)
        return QString();
    const nlohmann::json value = nlohmann::json::parse(rest.substr(start), nullptr, false);
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

QString client_word(std::istringstream &in)
{
    std::string word;
    in >> word;
    return QString::fromStdString(word);
}

bool client_in_trash(const QString &folder, const std::map<QString, QString> &parents)
{
    QString at = folder;
    for (int depth = 0; depth < 64 && !at.isEmpty(); ++depth) {
        if (at == QLatin1String("1"))
            return true;
        const auto it = parents.find(at);
        if (it == parents.end())
            return false;
        at = it->second;
    }
    return false;
}

// Folders: parent, name, rank, trash; sheets: folder, rank, fav, pin, tags,
// text; tags: title, colour, order. Guide sheets and the tree's own folders
// aside.
nlohmann::json client_dump()
{
    nlohmann::json out = {{"folders", nlohmann::json::object()},
                          {"sheets", nlohmann::json::object()},
                          {"tags", nlohmann::json::object()}};
    std::map<QString, QString> parents;
    const TkqResults folders =
        client_query(QStringLiteral("SELECT guid, parent_folder, title, rank FROM groups where %1 and guid not in "
                                    "('0', '1', '2')")
                         .arg(live_rows_sql<EkqGroupSync>()));
    for (const TkqStringArray &row : folders)
        parents[row.value(0)] = row.value(1);
    for (const TkqStringArray &row : folders) {
        out["folders"][row.value(0).toStdString()] = {{"parent", row.value(1).toStdString()},
                                                      {"name", row.value(2).toStdString()},
                                                      {"rank", row.value(3).toLongLong()},
                                                      {"trash", client_in_trash(row.value(1), parents)}};
    }
    for (const TkqStringArray &row :
         client_query(QStringLiteral("SELECT guid, folder, rank, fav, pin, content FROM sheets where %1 and folder <> "
                                     "'2'")
                          .arg(live_rows_sql<EkqSheetSync>()))) {
        if (is_tag_free_guide_sheet(row.value(0)))
            continue;
        TkqStringArray tags = db().get_tag_guids_of_sheet(row.value(0));
        std::sort(tags.begin(), tags.end());
        nlohmann::json tag_list = nlohmann::json::array();
        for (const QString &tag : tags)
            tag_list.push_back(tag.toStdString());
        out["sheets"][row.value(0).toStdString()] = {{"folder", row.value(1).toStdString()},
                                                     {"rank", row.value(2).toLongLong()},
                                                     {"fav", row.value(3).toInt() != 0},
                                                     {"pin", row.value(4).toInt() != 0},
                                                     {"tags", tag_list},
                                                     {"text", row.value(5).toStdString()}};
    }
    // The order is the rank the tags carry: two tags of one rank are
    // ordered by their local creation times, which differ between
    // computers.
    for (const auto &tag : db().load_tags()) {
        out["tags"][tag->value("guid").toStdString()] = {{"title", tag->value("title").toStdString()},
                                                         {"color", tag->value("color").toStdString()},
                                                         {"order", tag->value("rank").toLongLong()}};
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::cerr << "usage: sync_client USER_ID TOKEN DEVICE SEED\n";
        return 2;
    }
    ClientUser user;
    user.m_user_id = args[1];
    user.m_token = args[2];
    user.m_device = args[3];
    set_user_mgr(&user);
    if (!db().working()) {
        std::cerr << "no database\n";
        return 1;
    }
    auto clock = std::make_shared<FakeSyncClock>(args[4].toUInt());
    auto scheduler = std::make_unique<TkqAPIScheduler>(clock, false);
    auto jobs = std::make_unique<TkqLibrarySyncJobs>(*scheduler, std::make_unique<ClientViews>());

    const auto settle = [&] {
        for (int round = 0; round < 4; ++round) {
            scheduler->wait_for_workers(60000);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoreApplication::sendPostedEvents();
        }
        scheduler->wait_for_workers(60000);
    };
    const auto changed = [&] {
        scheduler->set_need_sync_groups_and_sheets();
        scheduler->set_need_sync_single_sheet();
    };

    int online = 0;
    ClientSavedTexts saved_texts;
    saved_texts.name = "seed " + args[4].toStdString();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        std::string reply = "ok";
        if (command != "tick")
            saved_texts.rows_before = client_sheet_states();
        try {
            if (command == "tick") {
                int n = 1;
                in >> n;
                for (int i = 0; i < n; ++i) {
                    const TkqResults unsent = client_unsent_texts();
                    saved_texts.rows_before = client_sheet_states();
                    scheduler->on_timer();
                    settle();
                    clock->advance_s(1);
                    client_check_unsent(unsent, int64_t(clock->tick_count() / 1000));
                    client_check_saved(saved_texts, "tick " + std::to_string(clock->tick_count() / 1000));
                }
            } else if (command == "advance") {
                int64_t s = 0;
                in >> s;
                clock->advance_s(s);
            } else if (command == "online") {
                in >> online;
                scheduler->m_online_clients = online;
            } else if (command == "pending") {
                reply = scheduler->has_pending_uploads() ? "ok 1" : "ok 0";
            } else if (command == "sign_out") {
                user.set_signed_in(false);
                scheduler->reset();
            } else if (command == "sign_in") {
                user.set_signed_in(true);
                scheduler->reset();
                // The presence signal would tell it again at once.
                scheduler->m_online_clients = online;
            } else if (command == "folder") {
                const QString parent = client_word(in);
                const QString name = client_text_arg(in);
                reply = "ok " + db().new_group(name, "icon-01", parent == "-" ? QString() : parent, 0, 0).toStdString();
                changed();
            } else if (command == "rename_folder") {
                const QString guid = client_word(in);
                db().update_group_title(guid, client_text_arg(in));
                changed();
            } else if (command == "move_folder") {
                const QString guid = client_word(in);
                const QString parent = client_word(in);
                const TkqResults row = client_query("SELECT parent_folder, rank FROM groups where guid = ?", {guid});
                db().update_group_parent(
                    guid, parent == "-" ? QString() : parent, 0, row.value(0).value(0), row.value(0).value(1).toInt());
                changed();
            } else if (command == "erase_folder") {
                db().mark_delete_groups({client_word(in)});
                changed();
            } else if (command == "sheet") {
                const QString folder = client_word(in);
                const QString text = client_text_arg(in);
                const int64_t time = int64_t(datetime_to_unix(clock->now()));
                const QString guid = db().new_sheet_with_group(folder, 0, text, false, time, time);
                saved_texts.last[guid] = text;
                reply = "ok " + guid.toStdString();
                changed();
            } else if (command == "edit") {
                const QString guid = client_word(in);
                // A sheet erased meanwhile is answered "gone"; any other
                // failed save is an error.
                bool saved = false;
                const QString text = client_text_arg(in);
                if (client_query(QStringLiteral("SELECT guid FROM sheets where guid = ? and ") +
                                     live_rows_sql<EkqSheetSync>(),
                                 {guid})
                        .isEmpty())
                    reply = "ok gone";
                else if (db().update_sheet_content(guid, text, clock->now(), 0, 0, saved), !saved)
                    reply = "err not saved";
                else
                    saved_texts.last[guid] = text;
                changed();
            } else if (command == "move") {
                const QString guid = client_word(in);
                db().update_sheet_group(guid, client_word(in), 0);
                changed();
            } else if (command == "fav" || command == "pin") {
                const QString guid = client_word(in);
                int value = 0;
                in >> value;
                if (command == "fav")
                    db().update_sheet_fav(guid, value != 0);
                else
                    db().update_sheet_pin(guid, value != 0);
                changed();
            } else if (command == "erase") {
                const QString guid = client_word(in);
                saved_texts.erased_here[guid] = true;
                db().mark_delete_sheets({guid});
                changed();
            } else if (command == "tag") {
                reply = "ok " + db().new_tag(client_text_arg(in), "#3366CC").toStdString();
                changed();
            } else if (command == "tag_sheet" || command == "untag_sheet") {
                const QString tag = client_word(in);
                const QString sheet = client_word(in);
                if (command == "tag_sheet")
                    db().add_tag_to_sheet(tag, sheet);
                else
                    db().remove_tag_from_sheet(tag, sheet);
                changed();
            } else if (command == "rename_tag") {
                const QString tag = client_word(in);
                db().update_tag_title(tag, client_text_arg(in));
                changed();
            } else if (command == "recolor_tag") {
                const QString tag = client_word(in);
                db().update_tag_color(tag, client_word(in));
                changed();
            } else if (command == "order_tags") {
                const QStringList tags = client_word(in).split(u',', Qt::SkipEmptyParts);
                for (int i = 0; i < tags.size(); ++i)
                    db().update_tag_rank(tags[i], i);
                changed();
            } else if (command == "empty_trash") {
                db().empty_trash(false);
                scheduler->set_need_sync_empty_trash();
                changed();
            } else if (command == "texts") {
                nlohmann::json texts = nlohmann::json::array();
                for (const TkqStringArray &row : client_query("SELECT content FROM sheets UNION ALL SELECT content "
                                                              "FROM sheets_history"))
                    texts.push_back(row.value(0).toStdString());
                reply = "ok " + texts.dump();
            } else if (command == "rows") {
                nlohmann::json rows = nlohmann::json::array();
                for (const TkqStringArray &row : client_query(client_text_arg(in))) {
                    nlohmann::json cells = nlohmann::json::array();
                    for (const QString &cell : row)
                        cells.push_back(cell.toStdString());
                    rows.push_back(cells);
                }
                reply = "ok " + rows.dump();
            } else if (command == "state") {
                const std::lock_guard guard(scheduler->session_lock());
                const TDateTime current = clock->now();
                nlohmann::json state = {
                    {"syncing_content", scheduler->m_syncing_sheet_content.load()},
                    {"syncing_metadata", scheduler->m_syncing_groups_and_sheets.load()},
                    {"pulling", scheduler->m_pulling_remote_lists},
                    {"reserved", scheduler->m_list_read_reserved},
                    {"metadata_retry_s", seconds_between(current, scheduler->m_metadata_retry_after)},
                    {"tag_retry_s", seconds_between(current, scheduler->m_tag_retry_after)},
                    {"held_back", scheduler->m_metadata_sheet_retry_after.size()},
                    {"batch_limit", scheduler->m_metadata_batch_limit},
                    {"new_tags", db().has_pending_new_tags()},
                    {"content_waits", jobs->content_waits_for_metadata()},
                    {"done_fullcheck", scheduler->m_done_fullcheck},
                    {"download_err", scheduler->m_last_sync_sheet_err},
                    {"download_err_wait", scheduler->m_last_sync_sheet_err_wait},
                    {"content_no_need", scheduler->m_last_sync_sheet_no_need.load()},
                    {"content_forced", scheduler->m_force_sync_sheet_content.load()},
                    {"since_content_s",
                     scheduler->m_last_sync_sheet.load() == 0
                         ? int64_t(-1)
                         : int64_t(seconds_between(scheduler->m_last_sync_sheet.load(), current))},
                    {"online", scheduler->m_online_clients.load()},
                    {"pull_pause_ms", int64_t(scheduler->m_metadata_read_retry_tick) - int64_t(clock->tick_count())},
                    {"since_pull_s",
                     scheduler->m_last_sync_groups.load() == 0
                         ? int64_t(-1)
                         : int64_t(seconds_between(scheduler->m_last_sync_groups.load(), current))},
                    {"signed_in", user.signed_in()}};
                reply = "ok " + state.dump();
            } else if (command == "fetch") {
                // What a download of the sheet would receive, for reports.
                const QString guid = client_word(in);
                TkqDict record;
                const bool ok = api_caller().get_sheet(guid, false, record);
                nlohmann::json fetched = {{"ok", ok}, {"api_ver", db().get_sheet_get_api_ver(guid)}};
                for (auto it = record.cbegin(); it != record.cend(); ++it)
                    fetched[it.key().toStdString()] = it.key() == QLatin1String("zip_content")
                                                          ? std::to_string(it.value().size()) + " chars"
                                                          : it.value().left(60).toStdString();
                reply = "ok " + fetched.dump();
            } else if (command == "dump") {
                reply = "ok " + client_dump().dump();
            } else {
                reply = "err unknown command";
            }
        } catch (const std::exception &error) {
            reply = std::string("err ") + error.what();
        }
        if (command != "tick" && command != "texts" && command != "rows" && command != "dump" && command != "state" &&
            command != "pending")
            client_check_saved(saved_texts, line.substr(0, 60));
        std::cout << reply << std::endl;
    }
    scheduler->wait_for_workers(60000);
    jobs.reset();
    scheduler.reset();
    set_user_mgr(nullptr);
    free_db();
    return 0;
}
