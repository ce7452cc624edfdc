// A seeded soak of two computers on one account: random changes on both
// (texts with CJK and emoji among them, moves, the Trash, flags, tags,
// folders), random ticks and clock jumps per client, failed and refused
// calls, too-large batches, sign-outs; then both run until quiet. The two
// libraries must be equal, and the last text each computer saved in a sheet
// must still be somewhere in either library unless a user erased that sheet.
//
// Three fixed seeds run a short soak with every test run; the long soak
// runs when asked (NIVRA_SYNC_SOAK=1). Runs do not repeat exactly, since
// the jobs run side by side within a tick. NIVRA_SYNC_SOAK_SEED and
// NIVRA_SYNC_SOAK_ACTIONS choose another seed and another length.

#include "sync/tests/sync_client_process.h"

#include <map>
#include <random>
#include <set>

namespace two_clients_soak_test {

class SoakClient : public SyncClientProcess
{
public:
    using SyncClientProcess::SyncClientProcess;

    std::string call(const std::string &line)
    {
        if (journal && line.rfind("tick", 0) != 0 && line != "pending" && line != "texts")
            journal->push_back(name + " " + line);
        const std::string answer = SyncClientProcess::call(line);
        if (journal && line.rfind("sheet ", 0) == 0)
            journal->back() = name + " new " + answer + " " + line;
        return answer;
    }

    // Guids this client holds now.
    std::vector<std::string> sheets, folders, tags;
    // The last text this client saved in each sheet.
    std::map<std::string, std::string> last_text;
    // The last text either client saved in each sheet, shared by both.
    std::map<std::string, std::string> *latest = nullptr;
    // Every command but ticks, for the failure report.
    std::vector<std::string> *journal = nullptr;
    std::string name;
    SoakClient *other = nullptr;

    void refresh()
    {
        const nlohmann::json library = nlohmann::json::parse(call("dump"), nullptr, false);
        sheets.clear();
        folders.clear();
        tags.clear();
        if (!library.is_object())
            return;
        for (const auto &[guid, record] : library["sheets"].items())
            sheets.push_back(guid);
        for (const auto &[guid, record] : library["folders"].items())
            folders.push_back(guid);
        for (const auto &[guid, record] : library["tags"].items())
            tags.push_back(guid);
    }
};

// A text as the library may keep it: a sheet keeps no trailing line
// breaks, a history snapshot no white space at either end.
std::string soak_kept(std::string text)
{
    const auto space = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    while (!text.empty() && space(text.back()))
        text.pop_back();
    size_t start = 0;
    while (start < text.size() && space(text[start]))
        ++start;
    return text.substr(start);
}

class Soak
{
public:
    Soak(FakeCloud &cloud, uint32_t seed) : m_cloud(cloud), m_random(seed) {}

    size_t pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(m_random); }
    bool chance(int percent) { return int(pick(100)) < percent; }

    std::string text()
    {
        static const char *const pieces[] = {"word ", "line\n", "汉字", "😀", "テキスト", "x", "# Title\n", "- item\n"};
        std::string out;
        const size_t n = 1 + pick(12);
        for (size_t i = 0; i < n; ++i)
            out += pieces[pick(std::size(pieces))];
        return out;
    }

    // Swaps one CJK character for another of the same length: the wire
    // digest of the packed text may stay, the text must still go up.
    static std::string swapped(std::string value)
    {
        const std::string from = "汉", to = "字";
        const size_t at = value.find(from);
        if (at != std::string::npos)
            return value.replace(at, from.size(), to);
        return value + "字";
    }

    void action(SoakClient &c, std::set<std::string> &erased)
    {
        const size_t kind = pick(17);
        const auto any = [&](const std::vector<std::string> &list) {
            return list.empty() ? std::string() : list[pick(list.size())];
        };
        const std::string sheet = any(c.sheets);
        const std::string folder = c.folders.empty() || chance(30) ? std::string("0") : any(c.folders);
        const std::string tag = any(c.tags);
        switch (kind) {
        case 0:
        case 1: {
            const std::string value = text();
            const std::string guid = c.call("sheet " + folder + " " + SyncClientProcess::quoted(value));
            if (!guid.empty()) {
                c.sheets.push_back(guid);
                c.last_text[guid] = value;
                (*c.latest)[guid] = value;
            }
            break;
        }
        case 2:
        case 3:
        case 4:
            if (!sheet.empty()) {
                std::string value;
                const auto known = c.last_text.find(sheet);
                const std::string base = known == c.last_text.end() ? std::string() : known->second;
                if (kind == 2)
                    value = base + text();
                else if (kind == 3)
                    value = swapped(base);
                else
                    value = text() + text() + text();
                if (c.call("edit " + sheet + " " + SyncClientProcess::quoted(value)) != "gone") {
                    c.last_text[sheet] = value;
                    (*c.latest)[sheet] = value;
                }
            }
            break;
        case 5:
            if (!sheet.empty())
                c.call("move " + sheet + " " + folder);
            break;
        case 6:
            if (!sheet.empty())
                c.call("move " + sheet + " " + (chance(50) ? "1" : "0"));
            break;
        case 7:
            if (!sheet.empty() && chance(30)) {
                // The sheet may be a conflict copy holding another sheet's
                // last text: erasing it erases that text too, also when
                // its text has not reached this computer yet (the other
                // one made the copy), and also when a later edit of the
                // copy moved that text into the copy's history.
                std::string held;
                for (SoakClient *k : {&c, c.other}) {
                    const nlohmann::json rows = nlohmann::json::parse(
                        k->call("rows " + SyncClientProcess::quoted(
                                              "SELECT content FROM sheets where guid = '" + sheet +
                                              "' UNION ALL SELECT content FROM sheets_history where sheet_guid = '" +
                                              sheet + "'")),
                        nullptr,
                        false);
                    for (const auto &row : rows.is_array() ? rows : nlohmann::json::array()) {
                        if (!row.empty() && row[0].is_string())
                            held += row[0].get<std::string>() + "\x01";
                    }
                }
                for (const auto &[guid, value] : *c.latest) {
                    const std::string kept = soak_kept(value);
                    if (!kept.empty() && held.find(kept) != std::string::npos)
                        erased.insert(guid);
                }
                c.call("erase " + sheet);
                erased.insert(sheet);
            }
            break;
        case 8:
            if (!sheet.empty())
                c.call((chance(50) ? "fav " : "pin ") + sheet + (chance(50) ? " 1" : " 0"));
            break;
        case 9:
            if (!sheet.empty() && !tag.empty())
                c.call((chance(60) ? "tag_sheet " : "untag_sheet ") + tag + " " + sheet);
            break;
        case 10:
            if (c.folders.size() < 8) {
                const std::string guid =
                    c.call("folder " + (c.folders.empty() || chance(60) ? std::string("-") : any(c.folders)) + " " +
                           SyncClientProcess::quoted("folder " + std::to_string(pick(1000))));
                if (!guid.empty())
                    c.folders.push_back(guid);
            }
            break;
        case 11:
            if (!c.folders.empty())
                c.call("rename_folder " + any(c.folders) + " " +
                       SyncClientProcess::quoted("renamed " + std::to_string(pick(1000))));
            break;
        case 12:
            if (c.folders.size() >= 2) {
                const std::string moved = any(c.folders);
                const std::string target = chance(20)   ? std::string("1")
                                           : chance(50) ? std::string("-")
                                                        : any(c.folders);
                if (target != moved)
                    c.call("move_folder " + moved + " " + target);
            }
            break;
        case 13:
            if (c.tags.size() < 6) {
                const std::string guid =
                    c.call("tag " + SyncClientProcess::quoted("tag " + std::to_string(pick(100000))));
                if (!guid.empty())
                    c.tags.push_back(guid);
            }
            break;
        case 14:
            if (!tag.empty())
                c.call("rename_tag " + tag + " " + SyncClientProcess::quoted("label " + std::to_string(pick(100000))));
            break;
        case 15:
            if (c.tags.size() >= 2) {
                std::vector<std::string> order = c.tags;
                std::shuffle(order.begin(), order.end(), m_random);
                std::string list;
                for (const std::string &guid : order)
                    list += (list.empty() ? "" : ",") + guid;
                c.call("order_tags " + list);
            }
            break;
        case 16:
            fault();
            break;
        }
    }

    void fault()
    {
        static const std::pair<const char *, const char *> paths[] = {{"POST", "/api/v1/article/batch"},
                                                                      {"POST", "/api/v2/article/update"},
                                                                      {"POST", "/api/v2/article"},
                                                                      {"POST", "/api/v1/alldata/article"},
                                                                      {"GET", "/api/v1/tags"},
                                                                      {"POST", "/api/v1/tags"},
                                                                      {"POST", "/api/v1/directory"},
                                                                      {"POST", "/api/v1/directory/batch"},
                                                                      {"GET", "/api/v1/alldata/directory/locked"}};
        const auto &[method, path] = paths[pick(std::size(paths))];
        switch (pick(4)) {
        case 0:
            m_cloud.script_once(method, path, FakeCloud::envelope(500, "busy"));
            break;
        case 1:
            m_cloud.script_once(method, path, status_answer(502, "gateway"));
            break;
        case 2: {
            FakeCloud::Answer refused;
            refused.drop = true;
            m_cloud.script_once(method, path, refused);
            break;
        }
        default:
            m_cloud.set_batch_record_limit(chance(50) ? 1 + pick(3) : 0);
            break;
        }
    }

private:
    FakeCloud &m_cloud;
    std::mt19937 m_random;
};

// The short soak costs about ten seconds of processor time per seed.
constexpr int kShortSoakActions = 500;
constexpr int kLongSoakActions = 3000;

class TwoClientsSoak : public ::testing::TestWithParam<uint32_t>
{};

TEST_P(TwoClientsSoak, RandomChangesOnBothComputersConverge)
{
    uint32_t seed = GetParam();
    if (const QByteArray chosen = qgetenv("NIVRA_SYNC_SOAK_SEED"); !chosen.isEmpty())
        seed = chosen.toUInt();
    const int actions = qEnvironmentVariableIsSet("NIVRA_SYNC_SOAK_ACTIONS")
                            ? qEnvironmentVariableIntValue("NIVRA_SYNC_SOAK_ACTIONS")
                        : qgetenv("NIVRA_SYNC_SOAK") == "1" ? kLongSoakActions
                                                            : kShortSoakActions;
    std::cout << "soak seed " << seed << ", " << actions << " actions" << std::endl;

    TempDataDir dir;
    FakeCloud cloud;
    cloud.use_as_cloud();
    const FakeCloud::Account account = cloud.add_account(QStringLiteral("u1"), 2);
    SoakClient a(account, 0, seed * 2 + 1);
    SoakClient b(account, 1, seed * 2 + 2);
    ASSERT_TRUE(a.started());
    ASSERT_TRUE(b.started());
    a.call("online 2");
    b.call("online 2");
    Soak soak(cloud, seed);
    std::map<std::string, std::string> latest;
    a.latest = &latest;
    b.latest = &latest;
    std::vector<std::string> journal;
    a.journal = &journal;
    b.journal = &journal;
    a.name = "A";
    b.name = "B";
    a.other = &b;
    b.other = &a;
    std::set<std::string> erased;
    bool a_out = false, b_out = false;
    const bool trace = qEnvironmentVariableIsSet("NIVRA_SYNC_SOAK_TRACE");
    std::set<std::string> reported;

    for (int i = 0; i < actions; ++i) {
        SoakClient &c = soak.chance(50) ? a : b;
        bool &signed_out = &c == &a ? a_out : b_out;
        if (i % 10 == 0)
            c.refresh();
        if (soak.chance(3)) {
            c.call(signed_out ? "sign_in" : "sign_out");
            signed_out = !signed_out;
        }
        soak.action(c, erased);
        if (soak.chance(5))
            c.call("advance " + std::to_string(soak.pick(300)));
        c.call("tick " + std::to_string(soak.pick(4)));
        cloud.clear_requests();
        if (trace) {
            // Finds the first step after which a saved text is nowhere.
            std::string all;
            for (SoakClient *k : {&a, &b}) {
                for (const auto &value : nlohmann::json::parse(k->call("texts"), nullptr, false))
                    all += value.get<std::string>() + "\x01";
            }
            for (const auto &[guid, value] : latest) {
                const std::string kept = soak_kept(value);
                if (!erased.count(guid) && !kept.empty() && all.find(kept) == std::string::npos &&
                    !reported.count(guid)) {
                    reported.insert(guid);
                    std::cout << "step " << i << ": text of " << guid << " gone; last steps:\n";
                    for (size_t j = journal.size() > 12 ? journal.size() - 12 : 0; j < journal.size(); ++j)
                        std::cout << "  " << journal[j].substr(0, 160) << "\n";
                }
            }
        }
    }

    // Faults end, also those scripted and not met yet; both sign in and
    // run until quiet: for 60 rounds in a row nothing was sent, no text was
    // read or waits to be read, and each computer has pulled the lists
    // since the last change. Reads count: after a failed pull (30-60 s of
    // pause) or a sign-in (full check first) a computer can still be
    // bringing texts down when the other has long been silent.
    cloud.set_batch_record_limit(0);
    cloud.clear_scripts();
    if (a_out)
        a.call("sign_in");
    if (b_out)
        b.call("sign_in");
    int quiet = 0;
    std::string last_writes;
    bool a_pulled = false, b_pulled = false;
    const auto waiting_texts = [](SoakClient &c) {
        const nlohmann::json rows = nlohmann::json::parse(
            c.SyncClientProcess::call(
                "rows " + SyncClientProcess::quoted("SELECT count(*) FROM sheets where need_sync_content = 2 "
                                                    "and need_sync >= 0")),
            nullptr,
            false);
        return rows.is_array() && !rows.empty() && rows[0].is_array() && !rows[0].empty() && rows[0][0] != "0";
    };
    const auto is_from = [&account](const FakeCloud::Request &r, size_t client) {
        const auto it = r.headers.find("Authorization");
        return it != r.headers.end() &&
               it->second.find(account.clients[client].token.toStdString()) != std::string::npos;
    };
    for (int i = 0; i < 4000 && !(quiet >= 60 && a_pulled && b_pulled); ++i) {
        a.call("tick 1");
        b.call("tick 1");
        if (i % 50 == 49) {
            // Sheets held back after a refusal wait ten minutes.
            a.call("advance 60");
            b.call("advance 60");
        }
        bool wrote = false;
        bool read_text = false;
        last_writes.clear();
        for (const FakeCloud::Request &r : cloud.requests()) {
            if (r.path.rfind("/data_v2/", 0) == 0)
                read_text = true;
            if (r.path == "/api/v1/alldata/article") {
                a_pulled = a_pulled || is_from(r, 0);
                b_pulled = b_pulled || is_from(r, 1);
            }
            const bool read = (r.path == "/api/v1/tags" && r.method == "GET") || r.path == "/api/v1/alldata/article" ||
                              r.path == "/api/v1/alldata/directory/locked" || r.path.rfind("/data_v2/", 0) == 0;
            wrote = wrote || !read;
            if (!read)
                last_writes += r.method + " " + r.path + " " + nlohmann::json(r.form).dump().substr(0, 300) + "\n";
        }
        cloud.clear_requests();
        const bool pending = a.call("pending") == "1" || b.call("pending") == "1";
        const bool busy = wrote || pending || read_text || waiting_texts(a) || waiting_texts(b);
        quiet = busy ? 0 : quiet + 1;
        if (wrote || pending) {
            a_pulled = false;
            b_pulled = false;
        }
    }
    EXPECT_TRUE(quiet >= 60 && a_pulled && b_pulled)
        << "seed " << seed << ": the clients did not settle: " << a.call("state") << " / " << b.call("state") << "\n"
        << last_writes;

    const nlohmann::json first = nlohmann::json::parse(a.call("dump"), nullptr, false);
    const nlohmann::json second = nlohmann::json::parse(b.call("dump"), nullptr, false);
    EXPECT_EQ(first, second) << "seed " << seed << "\n" << first.dump(1) << "\n---\n" << second.dump(1);
    if (first != second) {
        std::cout << "state " << a.call("state") << " / " << b.call("state") << "\n";
        // Every text still to come, also of rows the dumps leave out: the
        // first three head each run's downloads.
        const std::string waiting = SyncClientProcess::quoted(
            "SELECT guid, need_sync, need_sync_content, version, version_content, folder, get_api_ver FROM sheets "
            "where need_sync_content = 2");
        std::cout << "to download " << a.call("rows " + waiting) << " / " << b.call("rows " + waiting) << "\n";
        // What three more ticks of each ask of the server.
        for (SoakClient *c : {&a, &b}) {
            cloud.clear_requests();
            c->call("tick 3");
            std::cout << c->name << " asks:";
            for (const FakeCloud::Request &r : cloud.requests())
                std::cout << " " << r.method << " " << r.path.substr(0, 60);
            std::cout << "\n";
        }
        std::cout << "to download " << a.call("rows " + waiting) << " / " << b.call("rows " + waiting) << "\n";
        // What the server holds of the sheets the two disagree on.
        const nlohmann::json server = cloud.library(account.user_id);
        for (const auto &[guid, record] : first["sheets"].items()) {
            if (second["sheets"].value(guid, nlohmann::json()) != record) {
                std::cout << "server " << guid << ": " << server["sheets"].value(guid, nlohmann::json()).dump() << "\n";
                const std::string sql =
                    SyncClientProcess::quoted("SELECT need_sync, need_sync_content, version, version_content, "
                                              "get_api_ver FROM sheets where guid = '" +
                                              guid + "'");
                std::cout << " rows " << a.call("rows " + sql) << " / " << b.call("rows " + sql) << "\n";
                std::cout << " fetch " << a.call("fetch " + guid) << " / " << b.call("fetch " + guid) << "\n";
                for (const std::string &line : journal) {
                    if (line.find(guid) != std::string::npos)
                        std::cout << "  " << line.substr(0, 120) << "\n";
                }
            }
        }
        for (const auto &[guid, record] : second["sheets"].items()) {
            if (!first["sheets"].contains(guid))
                std::cout << "server " << guid << ": " << server["sheets"].value(guid, nlohmann::json()).dump() << "\n";
        }
        std::cout << "server deleted: " << server["deleted_sheets"].dump() << "\n";
    }

    // The last text saved in each sheet, on whichever computer, is still
    // somewhere (as the sheet's text, a conflict copy or history) unless a
    // user erased the sheet. An earlier text may be replaced by a later one
    // from the other computer.
    std::vector<std::string> texts;
    for (SoakClient *c : {&a, &b}) {
        const nlohmann::json list = nlohmann::json::parse(c->call("texts"), nullptr, false);
        for (const auto &value : list)
            texts.push_back(value.get<std::string>());
    }
    {
        for (const auto &[guid, value] : latest) {
            const std::string kept = soak_kept(value);
            if (erased.count(guid) || kept.empty())
                continue;
            bool found = false;
            for (const std::string &t : texts)
                found = found || t.find(kept) != std::string::npos;
            EXPECT_TRUE(found) << "seed " << seed << ": lost text of " << guid << ": " << value;
            if (!found) {
                const std::string sql =
                    SyncClientProcess::quoted("SELECT guid, folder, need_sync, need_sync_content, version, "
                                              "version_content, content FROM sheets where guid = '" +
                                              guid + "'");
                std::cout << " rows " << a.call("rows " + sql) << " / " << b.call("rows " + sql) << "\n";
                std::cout << " server " << cloud.library(account.user_id)["sheets"].value(guid, nlohmann::json()).dump()
                          << "\n";
                for (const std::string &line : journal) {
                    if (line.find(guid) != std::string::npos || line.find("sign_") != std::string::npos ||
                        line.find(" erase ") != std::string::npos)
                        std::cout << "  " << line.substr(0, 120) << "\n";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FixedSeeds, TwoClientsSoak, ::testing::Values(1u, 2u, 3u));

} // namespace two_clients_soak_test
