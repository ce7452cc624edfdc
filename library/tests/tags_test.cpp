/*
 * Runs the tag model against the fixture's database and checks what an operation leaves in three
 * places: the stored rows, the messages on the hub and the sync requests to the scheduler. The
 * fixture puts a recorder, a scheduler double and a folder tree double behind the globals the
 * model uses, and takes them away again in TearDown. Tests either go through tags(), or write rows
 * directly and then call reload(), because the model answers from a list it has loaded. Since
 * messages arrive through the event loop, posted() must drain them before a test compares them or
 * starts a new step.
 */
#include "testing/recording_api_scheduler.h"
#include "core/messages.h"
#include "core/tests/event_loop_wait.h"
#include "library/tags.h"
#include "library/tests/library_fixture.h"
#include "testing/hub_recorder.h"

#include <functional>

// Its own namespace: the tests of a folder share translation units.
namespace tags_test {

namespace {

// Posted after an operation: once it arrives, every message the operation
// posted before it has arrived too.
constexpr int kSentinel = 99001;

using Posted = HubRecorder::Posted;

// Stands in for the folder tree: a test sets which folders are still locked and reads how often
// the model asked to drop the folder selection.
class FolderTreeFake : public IkqTagsFolderTree
{
public:
    TkqStringArray really_locked;
    int deselections = 0;
    void get_all_real_locked_groups(TkqStringArray &results) override { results = really_locked; }
    void deselect_all_groups() override { ++deselections; }
};

// The second value repeats the keep-sheets argument of reload(): 1 when the sheet list may stay, 0
// when it must change with the selection.
const Posted kTagsReloaded{MSG_TAGS_RELOADED, 0, 0};
const Posted kTagsReloadedKeepSheets{MSG_TAGS_RELOADED, 1, 0};
const Posted kSheetTagsChanged{MSG_SHEET_TAGS_CHANGED, 0, 0};

// The doubles are members whose addresses go to globals, so TearDown has to clear those globals
// before the members are destroyed.
class TagsModel : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        messages().add_observer(&m_observer);
        set_api_scheduler(&m_scheduler);
        TkqTags::set_folder_tree(&m_tree);
    }

    // Order matters: the tags are finalized while the tree, the scheduler and the hub are still in
    // place, and the observer is removed before the hub instance it is registered with is
    // destroyed.
    void TearDown() override
    {
        finalize_tags();
        TkqTags::set_folder_tree(nullptr);
        set_api_scheduler(nullptr);
        messages().remove_observer(&m_observer);
        TkqMessages::destroy_instance();
        LibraryTest::TearDown();
    }

    // The messages posted since the last call.
    QList<Posted> posted()
    {
        // The sentinel closes the batch, so an operation that posted nothing gives an empty list
        // instead of a wait that runs out.
        messages().post_message(kSentinel);
        EXPECT_TRUE(run_events_until(
            [&] { return !m_observer.received().isEmpty() && m_observer.received().last().msg == kSentinel; }));
        // The sentinel is cut off the copy, and the recorder is emptied so that the next call
        // starts from nothing.
        QList<Posted> result = m_observer.posted();
        result.removeLast();
        m_observer.clear();
        return result;
    }

    // Without a colour the model picks one from the palette. A refused title fails the test here
    // but still returns the empty guid, so the caller runs on.
    static QString make_tag(const QString &title, const QString &color = QString())
    {
        const QString guid = tags().new_tag(title, color);
        EXPECT_FALSE(guid.isEmpty()) << title.toStdString();
        return guid;
    }

    HubRecorder m_observer;
    RecordingAPIScheduler m_scheduler;
    FolderTreeFake m_tree;
};

TEST_F(TagsModel, NewTagCleansTitleAndColour)
{
    // The ends are trimmed and the inner run of spaces and tab becomes one space; the colour is
    // stored in capitals.
    const QString work = make_tag("  Work \t  notes ", "#abcdef");
    EXPECT_EQ(posted(), QList<Posted>({kTagsReloadedKeepSheets}));
    EXPECT_EQ(m_scheduler.count("set_need_sync_tags"), 1);
    // The guid is given in capitals on purpose: the lookup must not depend on case.
    TkqTag *tag = tags().get_tag_by_guid(work.toUpper());
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->title(), "Work notes");
    EXPECT_EQ(tag->color(), "#ABCDEF");
    EXPECT_EQ(tag->rank(), 0);

    // Titles are cut, not refused, when too long: 60 letters become 50.
    const QString long_title = make_tag(QString(60, QChar('x')));
    EXPECT_EQ(tags().get_tag_by_guid(long_title)->title(), QString(50, QChar('x')));
    // A colour given as a word takes the first palette colour no tag uses.
    EXPECT_EQ(tags().get_tag_by_guid(long_title)->color(), "#FF3B30");
    // The long title already holds the first palette colour, so this tag gets the second.
    const QString red = make_tag("Red", "red");
    EXPECT_EQ(tags().get_tag_by_guid(red)->color(), "#FF9500");
    // Drops the messages of the last two tags, so that the check below sees only those of the
    // refused calls.
    posted();

    // A title of blanks is empty once cleaned, and the other differs from "Work notes" only in
    // case. Both are refused with an empty guid, no message and no sync request: the count stays
    // at one for each of the three tags made.
    EXPECT_EQ(tags().new_tag(" \t ", "#FF3B30"), "");
    EXPECT_EQ(tags().new_tag("work NOTES", "#FF3B30"), "");
    EXPECT_TRUE(posted().isEmpty());
    EXPECT_EQ(m_scheduler.count("set_need_sync_tags"), 3);
    EXPECT_EQ(tags().get_tags().size(), 3u);
}

TEST_F(TagsModel, ColoursAreCheckedStrictly)
{
    // Blanks around the colour and small letters are accepted. The hash sign and exactly six hex
    // digits are required, and anything else gives an empty string.
    const QList<std::pair<QString, QString>> cases = {
        {"#ff3b30", "#FF3B30"},
        {" #00c7be ", "#00C7BE"},
        {"FF3B30", ""},
        {"#FF3B3", ""},
        {"#FF3B300", ""},
        {"#GG0000", ""},
        {"", ""},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(TkqTags::normalize_color(text), expected) << text.toStdString();
}

TEST_F(TagsModel, DefaultColoursCycleThroughThePalette)
{
    const TkqStringArray palette = TkqTags::color_palette();
    ASSERT_EQ(palette.size(), 10);
    EXPECT_EQ(palette.first(), "#FF3B30");
    EXPECT_EQ(palette.last(), "#8E8E93");
    // The colours are stored in small letters to show that a palette colour counts as used
    // whatever its case.
    for (int i = 0; i < 10; ++i)
        add_tag_row(QString("p%1").arg(i), QString("P%1").arg(i), 0, i, 0, 0, palette[i].toLower());
    tags().reload(false, false);
    EXPECT_EQ(tags().next_palette_color(), palette[0]);
    // With no palette colour free, the number of tags picks one: ten tags gave index 0, and twelve
    // give 12 % 10 = 2.
    add_tag_row("x1", "X1", 0, 10, 0, 0, "#000000");
    add_tag_row("x2", "X2", 0, 11, 0, 0, "#111111");
    tags().reload(false, false);
    EXPECT_EQ(tags().next_palette_color(), palette[2]);
    // Recolouring p4 frees palette[4]. A free colour goes before the cycle, which would still give
    // index 2 for twelve tags.
    exec("UPDATE tags SET color = '#222222' WHERE guid = 'p4'");
    tags().reload(false, false);
    EXPECT_EQ(tags().next_palette_color(), palette[4]);
}

TEST_F(TagsModel, RenameAndRecolourRefuseWhatIsInvalid)
{
    const QString a = make_tag("Alpha");
    const QString b = make_tag("Beta");
    posted();
    m_scheduler.clear();

    EXPECT_TRUE(tags().rename_tag(a, "ALPHA")); // its own title in another case
    EXPECT_EQ(tags().get_tag_by_guid(a)->title(), "ALPHA");
    // Another tag already has this title, compared without case.
    EXPECT_FALSE(tags().rename_tag(a, "beta"));
    EXPECT_FALSE(tags().rename_tag(a, "   "));
    EXPECT_FALSE(tags().rename_tag("unknown", "Gamma"));
    EXPECT_TRUE(tags().recolor_tag(b, "#5856d6"));
    EXPECT_EQ(tags().get_tag_by_guid(b)->color(), "#5856D6");
    // Unlike new_tag, recolor_tag does not fall back on the palette when the colour is no hex
    // value.
    EXPECT_FALSE(tags().recolor_tag(b, "blue"));
    EXPECT_FALSE(tags().recolor_tag("unknown", "#5856D6"));
    // Seven calls, two of them accepted: each accepted one posts one message and asks for one
    // sync, the refused ones do neither.
    EXPECT_EQ(posted(), QList<Posted>({kTagsReloadedKeepSheets, kTagsReloadedKeepSheets}));
    EXPECT_EQ(m_scheduler.count("set_need_sync_tags"), 2);
    EXPECT_EQ(scalar("SELECT title || color FROM tags WHERE guid = ?", {b}), "Beta#5856D6");
}

TEST_F(TagsModel, ReorderStoresTheGivenOrder)
{
    const QString a = make_tag("A");
    const QString b = make_tag("B");
    const QString c = make_tag("C");
    // A tag's rank is its position in the list: C gets 0, A 1 and B 2.
    tags().reorder_tags({c, a, b});
    QStringList order;
    for (const auto &tag : tags().get_tags())
        order << tag->title();
    EXPECT_EQ(order, QStringList({"C", "A", "B"}));
    // Tags left out keep their ranks.
    tags().reorder_tags({b});
    // B moves to 0 although C already has it, so ranks need not be unique after a partial reorder.
    EXPECT_EQ(column("SELECT title || rank FROM tags ORDER BY title"), TkqStringArray({"A1", "B0", "C0"}));
    // Two columns joined as text: need_sync 2 followed by dirty_fields 4, not the number 24.
    EXPECT_EQ(scalar("SELECT need_sync || dirty_fields FROM tags WHERE guid = ?", {b}), "24");
}

TEST_F(TagsModel, TaggingSheetsRespectsTheLimitAndTheSheetKind)
{
    const QString tag = make_tag("Tag");
    add_sheet("full", "0", 0);
    add_sheet("full-carrying", "0", 0);
    // "full" ends with 50 tags, none of them the one under test. "full-carrying" gets 49 here and
    // that tag as its 50th.
    for (int i = 0; i < 50; ++i) {
        add_tag_row(QString("t%1").arg(i), QString("T%1").arg(i), 0);
        add_relation("full", QString("t%1").arg(i), 0);
        if (i < 49)
            add_relation("full-carrying", QString("t%1").arg(i), 0);
    }
    add_relation("full-carrying", tag, 0);
    tags().reload(false, false);
    posted();
    m_scheduler.clear();

    // Only "plain" gains a relation. "full" is at the limit, "full-carrying" has the tag already,
    // and the empty guid, the ext: paths, the introduction sheets and the last guid are passed
    // over, the prefixes in any case.
    tags().add_tag_to_sheets(tag,
                             {"plain",
                              "full",
                              "full-carrying",
                              "",
                              "ext:/home/notes/a.md",
                              "EXT:/x",
                              "introduction-1",
                              "Introduction",
                              "17007251-7dbe-4cc2-a60d-74e31b561c02"},
                             false);
    // The last argument was false, so nothing is posted, yet the new relation still asks for a
    // sync.
    EXPECT_TRUE(posted().isEmpty());
    EXPECT_EQ(m_scheduler.count("set_need_sync_tags"), 1);
    // The relation that existed keeps need_sync 0, while the new one is stored with 2.
    EXPECT_EQ(column("SELECT sheet_guid || ':' || need_sync FROM sheet_tags WHERE tag_guid = ? ORDER BY sheet_guid",
                     {tag}),
              TkqStringArray({"full-carrying:0", "plain:2"}));

    tags().add_tag_to_sheets(tag, {"other"}, true);
    EXPECT_EQ(posted(), QList<Posted>({kSheetTagsChanged}));

    // An unknown tag tags nothing.
    tags().add_tag_to_sheets("unknown", {"plain"}, true);
    EXPECT_TRUE(posted().isEmpty());
    EXPECT_EQ(m_scheduler.count("set_need_sync_tags"), 2);
}

TEST_F(TagsModel, StatesOfASelectionOfSheets)
{
    const QString a = make_tag("A");
    const QString b = make_tag("B");
    make_tag("C");
    tags().add_tag_to_sheets(a, {"s1"}, false);
    tags().add_tag_to_sheets(b, {"s1", "s2"}, false);

    // The result holds only tags that some sheet carries, so C is missing from it.
    const QHash<QString, int> states = tags().tag_states_of_sheets({"s1", "s2"});
    EXPECT_EQ(states, (QHash<QString, int>{{a, TkqTags::kSome}, {b, TkqTags::kAll}}));
    EXPECT_EQ(tags().tag_state_of_sheets({"s1", "s2"}, b), TkqTags::kAll);
    // A guid that no sheet carries gives kNone, not an error.
    EXPECT_EQ(tags().tag_state_of_sheets({"s1", "s2"}, "none"), TkqTags::kNone);
    // A sheet listed twice counts twice.
    EXPECT_EQ(tags().tag_state_of_sheets({"s1", "s1", "s2"}, a), TkqTags::kSome);
    EXPECT_EQ(tags().tag_state_of_sheets({"s1", "s1"}, a), TkqTags::kAll);
}

TEST_F(TagsModel, RemovingAndClearingTagsOfSheets)
{
    const QString a = make_tag("A");
    const QString b = make_tag("B");
    tags().add_tag_to_sheets(a, {"s1", "s2"}, false);
    tags().add_tag_to_sheets(b, {"s1", "s2"}, false);
    // Written directly, because add_tag_to_sheets passes over introduction sheets.
    add_relation("introduction-x", a, 0);
    posted();

    tags().remove_tag_from_sheets(a, {"s1", "introduction-x"});
    EXPECT_EQ(posted(), QList<Posted>({kSheetTagsChanged}));
    QStringList titles;
    for (TkqTag *tag : tags().get_tags_of_sheet("s1"))
        titles << tag->title();
    EXPECT_EQ(titles, QStringList({"B"}));
    // Removal passes over introduction sheets as well, so the relation is still there.
    EXPECT_EQ(db().get_tag_guids_of_sheet("introduction-x"), TkqStringArray({a}));

    tags().clear_tags_from_sheets({"s2"});
    EXPECT_TRUE(tags().get_tags_of_sheet("s2").isEmpty());
    EXPECT_EQ(tags().get_tags_of_sheet("s1").size(), 1);
}

TEST_F(TagsModel, DeletingTheSelectedTagSelectsTheTagsNode)
{
    const QString a = make_tag("A");
    const QString b = make_tag("B");
    tags().add_tag_to_sheets(a, {"s1"}, false);
    posted();

    // B is not selected, so the sheet list stays and is told separately that the tags of its
    // sheets changed.
    tags().delete_tags({b});
    EXPECT_EQ(posted(), QList<Posted>({kTagsReloadedKeepSheets, kSheetTagsChanged}));
    EXPECT_EQ(m_tree.deselections, 0);

    // The selection is stored in the info table under a key made from the tag's guid.
    db().save_info("sel_tag:" + a, true);
    tags().delete_tags({a});
    // Deleting the selected tag posts a single reload without keep-sheets, drops the folder
    // selection and selects the tags root instead.
    EXPECT_EQ(posted(), QList<Posted>({kTagsReloaded}));
    EXPECT_EQ(m_tree.deselections, 1);
    EXPECT_TRUE(db().load_info_bool("sel_tags_root"));
    EXPECT_FALSE(tags().has_tags());
    // Never uploaded: gone with its relations.
    EXPECT_EQ(scalar("SELECT count(*) FROM sheet_tags"), "0");
}

TEST_F(TagsModel, MergingMovesRelationsAndSelection)
{
    const QString a = make_tag("A");
    const QString b = make_tag("B");
    const QString c = make_tag("C");
    tags().add_tag_to_sheets(a, {"s1", "s2"}, false);
    tags().add_tag_to_sheets(b, {"s2", "s3"}, false);
    tags().add_tag_to_sheets(c, {"s3"}, false);
    db().save_info("sel_tag:" + b, true);
    posted();

    // The target is among the sources, in capitals: it must be recognized and not merged away.
    tags().merge_tags({a, b, c.toUpper()}, c);
    EXPECT_EQ(posted(), QList<Posted>({kTagsReloaded}));
    EXPECT_EQ(tags().get_tags().size(), 1u);
    // s3 carried both B and C and s2 both A and B, yet each sheet appears once. Rows with a
    // negative need_sync are left out.
    EXPECT_EQ(column("SELECT sheet_guid FROM sheet_tags WHERE tag_guid = ? AND need_sync >= 0 ORDER BY sheet_guid",
                     {c}),
              TkqStringArray({"s1", "s2", "s3"}));
    EXPECT_FALSE(db().load_info_bool("sel_tag:" + b));
    EXPECT_TRUE(db().load_info_bool("sel_tag:" + c));

    // Without a selection among the merged tags the sheets keep their list.
    const QString d = make_tag("D");
    tags().add_tag_to_sheets(d, {"s4"}, false);
    posted();
    // C, the target, is still selected here; only a selection among the tags that disappear makes
    // the sheet list reload.
    tags().merge_tags({d}, c);
    EXPECT_EQ(posted(), QList<Posted>({kTagsReloadedKeepSheets, kSheetTagsChanged}));
}

TEST_F(TagsModel, SheetCountLeavesOutLockedFoldersThatAreNotUnlocked)
{
    add_folder("1", "", 0);
    add_folder("locked", "", 0);
    add_folder("inner", "locked", 0);
    add_folder("open", "", 0);
    // This stored flag decides only when there is no folder tree; otherwise the tree's list does.
    exec("UPDATE groups SET locked = 1 WHERE guid = 'locked'");
    const QString tag = make_tag("T");
    add_sheet("a", "open", 0);
    add_sheet("b", "inner", 0);
    add_sheet("c", "1", 0);
    tags().add_tag_to_sheets(tag, {"a", "b", "c"}, false);

    // Counted once per load.
    const auto count = [&] {
        tags().reload(false, false);
        return tags().get_tag_by_guid(tag)->sheet_count();
    };
    m_tree.really_locked = {"locked"};
    // Only "a" counts: "b" lies in "inner", which takes over the lock of its parent. The sheet in
    // folder "1" is left out here and below, so the three sheets never give 3.
    EXPECT_EQ(count(), 1);
    m_tree.really_locked.clear(); // unlocked by the user
    EXPECT_EQ(count(), 2);
    // Without a folder tree every locked folder counts as locked.
    TkqTags::set_folder_tree(nullptr);
    EXPECT_EQ(count(), 1);
    add_tag_row("u", "Unused", 0);
    tags().reload(false, false);
    // A tag without relations counts 0.
    EXPECT_EQ(tags().get_tag_by_guid("u")->sheet_count(), 0);
}

TEST_F(TagsModel, ReloadAnnouncesItselfOnlyWhenAsked)
{
    add_tag_row("t", "Synced", 0, 4, 9);
    // The usn is text that is no number, and it must load as 0.
    exec("UPDATE tags SET create_time = 86400, usn = 'x'");
    tags().reload(false, false);
    EXPECT_TRUE(posted().isEmpty());
    TkqTag *tag = tags().get_tag_by_guid("t");
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->rank(), 4);
    EXPECT_EQ(tag->usn(), 0);
    EXPECT_EQ(datetime_to_unix(tag->create_time()), 86400);
    tags().reload(true, true);
    tags().reload(true, false);
    EXPECT_EQ(posted(), QList<Posted>({kTagsReloadedKeepSheets, kTagsReloaded}));
    // Clearing empties only the loaded list; the stored row remains.
    tags().clear();
    EXPECT_FALSE(tags().has_tags());
    EXPECT_EQ(scalar("SELECT count(*) FROM tags"), "1");
}

} // namespace

// A write the database refuses part-way through each operation: nothing
// escapes to the caller, nothing of the batch stays, the list shows what is
// stored, and the user hears why.
TEST_F(TagsModel, AFailedWriteChangesNothingAndIsReported)
{
    struct Case {
        const char *name;
        // The part of the CREATE TRIGGER statement that says which write is refused.
        const char *trigger;
        std::function<void(const QString &a, const QString &b, const QString &c)> operation;
    };
    const Case cases[] = {
        {"new", "BEFORE INSERT ON tags", [](auto, auto, auto) { EXPECT_EQ(tags().new_tag("D", QString()), ""); }},
        {"rename", "BEFORE UPDATE ON tags", [](auto a, auto, auto) { EXPECT_FALSE(tags().rename_tag(a, "Z")); }},
        {"recolour",
         "BEFORE UPDATE ON tags",
         [](auto a, auto, auto) { EXPECT_FALSE(tags().recolor_tag(a, "#000000")); }},
        // The last tag written is the one refused.
        {"reorder",
         "BEFORE UPDATE ON tags WHEN NEW.title = 'A'",
         [](auto a, auto b, auto c) {
             // C and B have been given new ranks by the time A is refused, so those writes must be
             // undone.
             tags().reorder_tags({c, b, a});
         }},
        {"delete",
         "BEFORE DELETE ON tags WHEN OLD.title = 'B'",
         [](auto a, auto b, auto) {
             tags().delete_tags({a, b});
         }},
        {"merge",
         "BEFORE DELETE ON tags WHEN OLD.title = 'B'",
         [](auto a, auto b, auto c) {
             tags().merge_tags({a, b}, c);
         }},
        {"tag sheets",
         "BEFORE INSERT ON sheet_tags WHEN NEW.sheet_guid = 's3'",
         [](auto, auto, auto c) {
             tags().add_tag_to_sheets(c, {"s1", "s2", "s3"}, true);
         }},
        {"untag sheets",
         "BEFORE UPDATE ON sheet_tags WHEN OLD.sheet_guid = 's2'",
         [](auto a, auto, auto) {
             // Taking a tag off a sheet updates its relation row instead of deleting it, hence an
             // UPDATE trigger.
             tags().remove_tag_from_sheets(a, {"s1", "s2"});
         }},
        {"clear sheets",
         "BEFORE UPDATE ON sheet_tags WHEN OLD.sheet_guid = 's2'",
         [](auto, auto, auto) {
             tags().clear_tags_from_sheets({"s1", "s2"});
         }},
    };
    // In SQLite group_concat over no rows is NULL, and joining NULL makes the whole text NULL.
    // Each round therefore needs at least one tag, one relation and one stored selection, or the
    // comparison would prove nothing.
    const QString state_sql =
        "SELECT (SELECT group_concat(guid || title || color || rank || need_sync, ',') FROM tags) || '|' || "
        "(SELECT group_concat(sheet_guid || tag_guid || need_sync, ',') FROM sheet_tags) || '|' || "
        "(SELECT group_concat(key || value, ',') FROM info WHERE key LIKE 'sel_tag%')";
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Rows of the round before are removed behind the model's back, so it must reload, or the
        // titles A, B and C would be refused as duplicates.
        exec("DELETE FROM tags");
        exec("DELETE FROM sheet_tags");
        tags().reload(false, false);
        const QString a = make_tag("A");
        const QString b = make_tag("B");
        const QString c = make_tag("C");
        tags().add_tag_to_sheets(a, {"s1", "s2"}, false);
        tags().add_tag_to_sheets(b, {"s2"}, false);
        db().save_info("sel_tag:" + a, true);
        posted();
        m_scheduler.clear();
        const QString before = scalar(state_sql);

        // ABORT undoes only the refused statement and leaves earlier ones of the transaction in
        // place, so the operation itself has to roll its batch back.
        exec(QString("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'disk is full'); END").arg(test.trigger));
        EXPECT_NO_THROW(test.operation(a, b, c));
        // Dropped at once, as the trigger would also refuse the setup writes of the next round.
        exec("DROP TRIGGER refuse");

        EXPECT_EQ(scalar(state_sql), before);
        QStringList shown;
        // The loaded list is checked apart from the database: a change made in memory before the
        // failed write would show here.
        for (const auto &tag : tags().get_tags())
            shown << tag->title() + tag->color();
        EXPECT_EQ(shown.join(","), "A#FF3B30,B#FF9500,C#FFCC00");
        // posted() is not used because it clears the recorder, and the error text is still to be
        // read from the payload.
        messages().post_message(kSentinel);
        ASSERT_TRUE(run_events_until([&] { return m_observer.count(kSentinel) == 1; }));
        // Exactly one error and no reload or sheet message.
        EXPECT_EQ(m_observer.numbers(), QList<int>({MSG_DATABASE_ERROR, kSentinel}));
        EXPECT_TRUE(m_observer.payloads(MSG_DATABASE_ERROR).value(0).value("error").contains("disk is full"));
        m_observer.clear();
        EXPECT_EQ(m_scheduler.count("set_need_sync_tags"), 0);
    }
}

} // namespace tags_test
