// Two computers on one account of the fake cloud, each a client process
// with its own library, data folder and clock. Scripted changes on both,
// then ticks until both are quiet; the two libraries, dumped canonically,
// must be equal.

#include "sync/tests/sync_client_process.h"

#include <memory>
#include <string>
#include <vector>

namespace two_clients_test {

using Client = SyncClientProcess;

// Drives two client processes through text commands sent with call(), while both talk to the one
// FakeCloud owned by the fixture. A test makes its changes on a and b, lets converge() carry them
// through the cloud, and then compares the dumps. What one side changes is meant to stay unseen by
// the other until ticks run, so the place of each tick or converge() decides which conflict a test
// builds. Expected values are checked besides equality, because two libraries can agree and both
// be wrong.
class TwoClients : public ::testing::Test
{
public:
    void SetUp() override
    {
        cloud.use_as_cloud();
        account = cloud.add_account(QStringLiteral("u1"), 2);
        a = std::make_unique<Client>(account, 0, 11);
        b = std::make_unique<Client>(account, 1, 22);
        // A fatal failure here ends SetUp and skips the test body, so no command goes to a process
        // that did not start.
        ASSERT_TRUE(a->started());
        ASSERT_TRUE(b->started());
        a->call("online 2");
        b->call("online 2");
    }

    // Ticks both until neither has sent a change for 40 ticks and nothing
    // waits for upload on either.
    void converge(int max_ticks = 1500)
    {
        // Counts quiet rounds in a row. If the last change is sent in round 10, quiet reaches 40
        // in round 50 and the loop ends there, long before max_ticks.
        int quiet = 0;
        for (int i = 0; i < max_ticks && quiet < 40; ++i) {
            a->call("tick 1");
            b->call("tick 1");
            bool wrote = false;
            // The log holds the requests of both clients since the last clearing. Requests left
            // from before converge() fall into the first round and can at most delay the count.
            for (const FakeCloud::Request &r : cloud.requests()) {
                // The method matters here: a request to the tags path with anything but GET counts
                // as a change.
                const bool read = r.path == "/api/v1/tags" && r.method == "GET";
                const bool pull = r.path == "/api/v1/alldata/article" || r.path == "/api/v1/alldata/directory/locked";
                // rfind with position 0 can match only at the start, so this is a prefix test.
                const bool presence = r.path.rfind("/api/v1/sync/", 0) == 0;
                const bool document = r.path.rfind("/data_v2/", 0) == 0;
                // Whatever is not recognised as harmless counts as a change. A new kind of request
                // therefore keeps the count at zero instead of letting a test compare too early.
                wrote = wrote || !(read || pull || presence || document);
            }
            // Without this, one change would be seen again in each later round and quiet would
            // never grow.
            cloud.clear_requests();
            // Silence alone is not enough, since a client may hold a change back for a while
            // without sending it.
            const bool pending = a->call("pending") == "1" || b->call("pending") == "1";
            quiet = (wrote || pending) ? 0 : quiet + 1;
        }
        // Not fatal, so the test still goes on to its comparisons and shows where the libraries
        // differ.
        EXPECT_GE(quiet, 40) << "the clients did not settle";
    }

    void expect_same_libraries()
    {
        const nlohmann::json first = a->dump();
        const nlohmann::json second = b->dump();
        EXPECT_EQ(first, second) << first.dump(1) << "\n---\n" << second.dump(1);
    }

    // Members are destroyed in reverse order: both clients go first, then the cloud they talk to,
    // and the data folder last.
    TempDataDir dir;
    FakeCloud cloud;
    FakeCloud::Account account;
    std::unique_ptr<Client> a;
    std::unique_ptr<Client> b;
};

TEST_F(TwoClients, FoldersFromOneAndSheetsFromTheOtherMeet)
{
    // A command that creates something answers with its id, which later commands take as an
    // argument and the dump uses as a key.
    const std::string work = a->call("folder - " + Client::quoted("Work"));
    const std::string home = a->call("folder - " + Client::quoted("Home"));
    converge();
    // Needs the converge() before it, because the sheet goes into a folder that was made on the
    // other computer.
    const std::string sheet = b->call("sheet " + work + " " + Client::quoted("first line"));
    const std::string tag = b->call("tag " + Client::quoted("ideas"));
    converge();
    // From here to the next converge() both sides change things unseen by each other, but in
    // different records, so all of the changes must survive.
    a->call("rename_folder " + work + " " + Client::quoted("Work 2026"));
    a->call("move_folder " + work + " " + home);
    b->call("edit " + sheet + " " + Client::quoted("first line\nsecond line"));
    b->call("tag_sheet " + tag + " " + sheet);
    b->call("pin " + sheet + " 1");
    converge();
    expect_same_libraries();
    const nlohmann::json library = a->dump();
    EXPECT_EQ(library["folders"][work]["name"], "Work 2026");
    EXPECT_EQ(library["folders"][work]["parent"], home);
    EXPECT_EQ(library["sheets"][sheet]["text"], "first line\nsecond line");
    EXPECT_EQ(library["sheets"][sheet]["pin"], true);
    EXPECT_EQ(library["sheets"][sheet]["tags"], nlohmann::json::array({tag}));

    // Into the Trash and back; a sheet moved out of it.
    a->call("move_folder " + home + " 1");
    b->call("move " + sheet + " 0");
    converge();
    expect_same_libraries();
    // Only home was moved. Its child work must count as being in the Trash through its parent.
    EXPECT_EQ(b->dump()["folders"][work]["trash"], true);
    a->call("move_folder " + home + " -");
    converge();
    expect_same_libraries();
    EXPECT_EQ(b->dump()["folders"][work]["trash"], false);
    // The sheet left the folder before the folder came back, so restoring home must not take it
    // along.
    EXPECT_EQ(b->dump()["sheets"][sheet]["folder"], "0");
}

TEST_F(TwoClients, BothEditOneSheetTheFirstTextWinsAndBothKeepACopyOfTheOther)
{
    const std::string sheet = a->call("sheet 0 " + Client::quoted("shared"));
    converge();
    // Both edits start from the same synced text and no tick runs between them, which makes this a
    // true conflict.
    a->call("edit " + sheet + " " + Client::quoted("text of A"));
    b->call("edit " + sheet + " " + Client::quoted("text of B"));
    // A's text reaches the server first.
    a->call("tick 3");
    converge();
    expect_same_libraries();
    const nlohmann::json library = b->dump();
    EXPECT_EQ(library["sheets"][sheet]["text"], "text of A");
    int copies = 0;
    for (const auto &[guid, record] : library["sheets"].items()) {
        const std::string text = record["text"];
        // The ending "text of B" is 9 characters long. The size test comes before compare()
        // because size() - 9 is unsigned and would wrap round for a shorter text.
        if (guid != sheet && text.rfind("%% ", 0) == 0 && text.size() > 9 &&
            text.compare(text.size() - 9, 9, "text of B") == 0)
            ++copies;
    }
    // None would mean that B's text was lost, two that the copy was made more than once.
    EXPECT_EQ(copies, 1);
}

TEST_F(TwoClients, TagRenamedOnOneRecolouredOnTheOtherAndReordered)
{
    const std::string first = a->call("tag " + Client::quoted("alpha"));
    const std::string second = a->call("tag " + Client::quoted("beta"));
    converge();
    a->call("rename_tag " + first + " " + Client::quoted("alpha renamed"));
    // Touches another field of the same tag before B has seen the new name.
    b->call("recolor_tag " + first + " #FF0000");
    converge();
    expect_same_libraries();
    b->call("order_tags " + second + "," + first);
    converge();
    expect_same_libraries();
    // Read on A although B set the order, so the new order must have travelled through the cloud.
    EXPECT_LT(a->dump()["tags"][second]["order"], a->dump()["tags"][first]["order"]);
}

// B's edit was not sent when A's erase (of the sheet, or of its folder
// through the Trash) reached the cloud: the edit is kept in a copy.
TEST_F(TwoClients, AnErasedSheetKeepsTheOtherComputersUnsentEdit)
{
    // Both rounds use the same clients and library, so the copy kept in the first round is still
    // there in the second.
    for (const bool with_folder : {false, true}) {
        SCOPED_TRACE(with_folder ? "folder emptied" : "sheet erased");
        const std::string folder = with_folder ? a->call("folder - " + Client::quoted("Old")) : "0";
        const std::string sheet = a->call("sheet " + folder + " " + Client::quoted("to be erased"));
        converge();
        if (with_folder) {
            a->call("move_folder " + folder + " 1");
            a->call("empty_trash");
        } else {
            a->call("erase " + sheet);
        }
        // Only A ticks, so the erase reaches the cloud while B still has the sheet and can edit
        // it.
        a->call("tick 10");
        // The rest of the test rests on this: with the erase still waiting, B's edit could arrive
        // first.
        ASSERT_EQ(a->call("pending"), "0");
        // The texts differ in their endings so that the rounds do not mix: a first-round copy
        // ending in "kept edit" does not end in "kept edit in the folder".
        const std::string edit = with_folder ? "kept edit in the folder" : "kept edit";
        b->call("edit " + sheet + " " + Client::quoted(edit));
        converge();
        expect_same_libraries();
        const nlohmann::json library = a->dump();
        // The erased id must stay gone; the edit lives on under a new one.
        EXPECT_FALSE(library["sheets"].contains(sheet));
        int kept = 0;
        for (const auto &[guid, record] : library["sheets"].items()) {
            const std::string text = record["text"];
            // Adds 1 for a text that ends in the edit; the size is checked first so that the
            // subtraction cannot wrap.
            kept += text.size() >= edit.size() && text.compare(text.size() - edit.size(), edit.size(), edit) == 0;
        }
        EXPECT_EQ(kept, 1);
    }
}

TEST_F(TwoClients, EmptyingTheTrashOnOneEmptiesItOnBoth)
{
    const std::string folder = a->call("folder - " + Client::quoted("Old"));
    const std::string sheet = a->call("sheet " + folder + " " + Client::quoted("old text"));
    const std::string loose = b->call("sheet 0 " + Client::quoted("loose"));
    converge();
    a->call("move_folder " + folder + " 1");
    b->call("move " + loose + " 1");
    converge();
    // Comes after converge(), so A's Trash already holds the sheet that B put there.
    a->call("empty_trash");
    converge();
    expect_same_libraries();
    const nlohmann::json library = b->dump();
    EXPECT_FALSE(library["folders"].contains(folder));
    EXPECT_FALSE(library["sheets"].contains(sheet));
    EXPECT_FALSE(library["sheets"].contains(loose));
}

// What A writes into a sheet after B moved it (or its folder) to the Trash
// outlives B's erase, whether B pulled the text into its Trash first or
// never saw it; a sheet nobody wrote into since its move is erased as before,
// also when A wrote into it before the move.
TEST_F(TwoClients, AnEraseKeepsTextWrittenOnTheOtherComputerAfterTheMoveToTheTrash)
{
    enum class Place { Inbox, Folder, Subfolder };
    // pulled says whether B receives A's late text before it erases. erase is a complete command
    // for empty_trash, while the other two still need an id.
    struct Case {
        const char *name;
        bool pulled;
        Place place;
        std::string erase;
    };
    for (const Case &c : {Case{"emptied, unseen", false, Place::Inbox, "empty_trash"},
                          Case{"emptied, pulled into the Trash", true, Place::Inbox, "empty_trash"},
                          Case{"erased alone, unseen", false, Place::Inbox, "erase"},
                          Case{"folder erased, unseen", false, Place::Folder, "erase_folder"},
                          Case{"folder erased, pulled into the Trash", true, Place::Folder, "erase_folder"},
                          Case{"folder emptied, unseen", false, Place::Folder, "empty_trash"},
                          Case{"folder emptied, pulled into the Trash", true, Place::Folder, "empty_trash"},
                          Case{"subfolder emptied, pulled into the Trash", true, Place::Subfolder, "empty_trash"}}) {
        SCOPED_TRACE(c.name);
        const bool with_folder = c.place != Place::Inbox;
        // Starts with the case name, because sheets rescued in earlier cases stay in the library.
        const std::string written = std::string(c.name) + "\nwritten on A after the move";
        const std::string folder = with_folder ? a->call("folder - " + Client::quoted(c.name)) : "0";
        // For the subfolder case the sheets lie one level below the folder that is moved, so they
        // reach the Trash only through it.
        const std::string holder =
            c.place == Place::Subfolder ? a->call("folder " + folder + " " + Client::quoted("inside")) : folder;
        const std::string sheet = a->call("sheet " + holder + " " + Client::quoted(c.name));
        // The counterpart that gets no text after the move, showing that the erase still removes
        // what it should.
        const std::string plain = a->call("sheet " + holder + " " + Client::quoted(std::string(c.name) + " untouched"));
        converge();
        // Written before the move, and seen by B: it goes with the erase.
        a->call("edit " + plain + " " + Client::quoted(std::string(c.name) + " written before the move"));
        converge();
        if (with_folder) {
            b->call("move_folder " + folder + " 1");
        } else {
            b->call("move " + sheet + " 1");
            b->call("move " + plain + " 1");
        }
        converge();
        a->call("edit " + sheet + " " + Client::quoted(written));
        // Ticks A alone until its text is in the cloud, so B has not seen it unless the case asks
        // for that below.
        for (int i = 0; i < 60 && a->call("pending") == "1"; ++i)
            a->call("tick 1");
        ASSERT_EQ(a->call("pending"), "0");
        if (c.pulled)
            converge();
        if (c.erase == "erase") {
            b->call("erase " + sheet);
            b->call("erase " + plain);
        } else {
            b->call(c.erase == "erase_folder" ? "erase_folder " + folder : c.erase);
        }
        converge();
        expect_same_libraries();
        const nlohmann::json library = b->dump();
        EXPECT_FALSE(library["sheets"].contains(plain));
        if (with_folder) {
            EXPECT_FALSE(library["folders"].contains(folder));
        }
        // Checked by hand instead of with ASSERT, so the remaining cases still run and the lookups
        // below never use a missing key.
        if (!library["sheets"].contains(sheet)) {
            ADD_FAILURE() << "the sheet was erased";
            continue;
        }
        EXPECT_EQ(library["sheets"][sheet]["text"], written);
        // The rescued sheet ends up in folder 0 in all cases, also when the folder it lay in was
        // erased.
        EXPECT_EQ(library["sheets"][sheet]["folder"], "0");
    }
}

TEST_F(TwoClients, TooLargeBatchesHalveAndARefusedSheetWaitsWhileTheRestArrive)
{
    std::vector<std::string> sheets;
    for (int i = 0; i < 8; ++i)
        sheets.push_back(b->call("sheet 0 " + Client::quoted("sheet " + std::to_string(i))));
    converge();
    // The server takes three records a batch at most and refuses one sheet
    // in any batch.
    cloud.set_batch_record_limit(3);
    cloud.refuse_sheet_in_batch(sheets[5]);
    for (const std::string &sheet : sheets)
        b->call("pin " + sheet + " 1");
    // A fixed number of ticks instead of converge(), which could not settle here: the refused
    // sheet stays pending on B and keeps resetting the quiet count.
    for (int i = 0; i < 120; ++i) {
        b->call("tick 1");
        a->call("tick 1");
    }
    nlohmann::json library = a->dump();
    // Sheet 5 is the refused one, so A must still see it unpinned while the other seven have
    // arrived.
    for (size_t i = 0; i < sheets.size(); ++i)
        EXPECT_EQ(library["sheets"][sheets[i]]["pin"], i != 5) << i;

    // The refusal ends; the held sheet goes up once its ten minutes pass.
    cloud.set_batch_record_limit(0);
    cloud.refuse_sheet_in_batch(std::string());
    b->call("advance 600");
    converge();
    expect_same_libraries();
    // Dumped again, since the earlier dump was taken while sheet 5 was held back.
    library = a->dump();
    for (const std::string &sheet : sheets)
        EXPECT_EQ(library["sheets"][sheet]["pin"], true);
}

} // namespace two_clients_test
