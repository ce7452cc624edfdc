/*
 * Runs tag changes against a real SQLite library and compares the rows they leave behind. A local
 * edit sets need_sync and a bit in dirty_fields; the get_need_sync calls turn such rows into
 * upload records, and sync_tag or sync_tag_order then holds the server's answer against the record
 * that was sent, so that a later edit is not lost. sync_tags takes in the server's whole list,
 * where a synchronised tag that is not listed counts as deleted. Relations between sheets and
 * tags, sheet versions and the stored selection have to follow each of these steps.
 */
#include "core/tests/event_loop_wait.h"
#include "library/tests/library_fixture.h"
#include "testing/hub_recorder.h"

#include <QtCore/QDateTime>

#include <functional>

// Its own namespace: the tests of a folder share translation units.
namespace tag_storage_test {

namespace {

// The helpers are static so that lambdas without a capture can call them, as the batch test does.
class TagStorage : public LibraryTest
{
protected:
    // "title|color|rank|need_sync|dirty_fields|usn"
    static QString tag_row(const QString &guid)
    {
        // In dirty_fields 1 stands for the title, 2 for the colour and 4 for the rank. In SQL a
        // NULL in any part makes the whole joined text NULL, so a match also shows that none of
        // the six columns is NULL.
        return scalar(
            "SELECT title || '|' || color || '|' || rank || '|' || need_sync || '|' || dirty_fields || '|' || "
            "usn FROM tags WHERE guid = ?",
            {guid});
    }

    // A null rank leaves the member out of the record, while a senseless one such as "x" is passed
    // on; the two are different cases for the download.
    static std::shared_ptr<TkqDict> server_tag(const QString &guid, const QString &text, const QString &color,
                                               const QString &rank, int usn)
    {
        auto rec = record({{"local_id", guid}, {"text", text}, {"color", color}, {"usn", QString::number(usn)}});
        if (!rank.isNull())
            rec->insert("rank", rank);
        return rec;
    }

    // Sorted by sheet, so the expected lists do not depend on the order in which relations were
    // inserted.
    static TkqStringArray relations(const QString &tag_guid)
    {
        return column("SELECT sheet_guid || ':' || need_sync FROM sheet_tags WHERE tag_guid = ? ORDER BY sheet_guid",
                      {tag_guid});
    }
};

// Ranks 3 and 7 close up to 0 and 1 and the new tag gets 2. The deleted tag takes no place in this
// count.
TEST_F(TagStorage, NewTagClosesRankGapsAndComesLast)
{
    add_tag_row("a", "A", 0, 3);
    add_tag_row("b", "B", 1, 7);
    add_tag_row("gone", "G", -1, 0);

    const QString guid = db().new_tag("Fresh", "#34C759");
    // 32 hexadecimal digits and four hyphens, without braces.
    ASSERT_EQ(guid.size(), 36);
    EXPECT_EQ(guid, guid.toLower());
    // Renumbering is not an edit: need_sync and dirty_fields of both older tags stay as they were.
    EXPECT_EQ(tag_row("a"), "A|#FF3B30|0|0|0|0");
    EXPECT_EQ(tag_row("b"), "B|#FF3B30|1|1|0|0");
    EXPECT_EQ(tag_row(guid), "Fresh|#34C759|2|2|0|0");

    const TkqDictArray tags = db().load_tags();
    ASSERT_EQ(tags.size(), 3);
    EXPECT_EQ(tags[2]->value("guid"), guid);
    EXPECT_EQ(tags[2]->value("title"), "Fresh");
    // The time is kept in seconds; a few seconds of slack allow for a slow run.
    const qint64 created = tags[2]->value("create_time").toLongLong();
    EXPECT_LE(std::llabs(created - QDateTime::currentSecsSinceEpoch()), 5);
}

TEST_F(TagStorage, NewTagKeepsNothingWhenTheDatabaseRefuses)
{
    add_tag_row("a", "A", 0, 5);
    // The trigger stops only the insert, so updates of the other tags' ranks can go through before
    // it.
    exec("CREATE TRIGGER refuse BEFORE INSERT ON tags BEGIN SELECT RAISE(ABORT, 'refused'); END");
    HubRecorder hub(HubRecorder::kRegisterWithHub);
    // The failure reaches the caller as an empty guid and not as an exception.
    EXPECT_EQ(db().new_tag("X", "#34C759"), "");
    // Told, not swallowed.
    ASSERT_TRUE(run_queued_calls());
    // The error message is delivered through a queued call, so it can be counted only after those
    // calls have run.
    ASSERT_EQ(hub.payloads(MSG_DATABASE_ERROR).size(), 1);
    EXPECT_TRUE(hub.payloads(MSG_DATABASE_ERROR).first().value("error").contains("refused"));
    // The renumbering is rolled back with it.
    EXPECT_EQ(tag_row("a"), "A|#FF3B30|5|0|0|0");
    // The lock is free again.
    db().update_tag_title("a", "B");
    EXPECT_EQ(tag_row("a"), "B|#FF3B30|5|1|1|0");
}

// An edit turns a synchronised tag into a changed one, but a new tag stays new, because its first
// upload carries all fields anyway.
TEST_F(TagStorage, EditsMarkTheirFieldAndKeepNewTagsNew)
{
    add_tag_row("synced", "S", 0, 2);
    add_tag_row("new", "N", 2, 3);
    add_tag_row("deleted", "D", -1, 4);

    db().update_tag_title("synced", "S2");
    db().update_tag_color("synced", "#abcdef");
    // Title and colour together give 1 + 2 = 3, and the colour is stored in upper case.
    EXPECT_EQ(tag_row("synced"), "S2|#ABCDEF|2|1|3|0");
    // The same rank is still marked: the whole order goes up.
    db().update_tag_rank("synced", 2);
    EXPECT_EQ(tag_row("synced"), "S2|#ABCDEF|2|1|7|0");

    db().update_tag_title("new", "N2");
    // The title bit is set although need_sync stays 2.
    EXPECT_EQ(tag_row("new"), "N2|#FF3B30|3|2|1|0");

    db().update_tag_title("deleted", "D2");
    db().update_tag_color("deleted", "#000000");
    db().update_tag_rank("deleted", 9);
    // A deleted tag ignores a new title and colour. Its rank does move to 9, but nothing is marked
    // for upload.
    EXPECT_EQ(tag_row("deleted"), "D|#FF3B30|9|-1|0|0");
}

// Two fields are changed, yet each upload record holds one of them, the title before the colour.
TEST_F(TagStorage, ChangedFieldsGoUpOneAtATime)
{
    add_tag_row("t", "Old", 0, 0, 4);
    db().update_tag_title("t", "New");
    db().update_tag_color("t", "#007AFF");

    TkqDictArray updates = db().get_need_sync_updated_tags();
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(*updates[0], TkqDict({{"local_id", "t"}, {"usn", "4"}, {"text", "New"}}));
    // The confirmed title clears bit 1, so 3 becomes 2 and the tag stays in state changed. The usn
    // moves from 4 to 5, and the next record has to carry the new one.
    EXPECT_TRUE(db().sync_tag(*server_tag("t", "New", "#FF3B30", "0", 5), *updates[0]));
    // Only the colour waits; the answer's old colour does not overwrite it.
    EXPECT_EQ(tag_row("t"), "New|#007AFF|0|1|2|5");

    updates = db().get_need_sync_updated_tags();
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(*updates[0], TkqDict({{"local_id", "t"}, {"usn", "5"}, {"color", "#007AFF"}}));
    // The answer spells the colour in lower case and still counts as the same value; otherwise the
    // tag would be uploaded again and again.
    EXPECT_TRUE(db().sync_tag(*server_tag("t", "New", "#007aff", "0", 6), *updates[0]));
    EXPECT_EQ(tag_row("t"), "New|#007AFF|0|0|0|6");
    EXPECT_TRUE(db().get_need_sync_updated_tags().isEmpty());
}

// State changed with no bit set does not tell which field was edited. Asking for the updates fills
// in 7, all three bits, and writes that to the row, so the fields can then go up one after the
// other.
TEST_F(TagStorage, OldChangedRowsCountAsAllFieldsChanged)
{
    add_tag_row("t", "T", 1, 3, 2, 0);
    const TkqDictArray updates = db().get_need_sync_updated_tags();
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(*updates[0], TkqDict({{"local_id", "t"}, {"usn", "2"}, {"text", "T"}}));
    EXPECT_EQ(tag_row("t"), "T|#FF3B30|3|1|7|2");
}

// The record that was sent holds "Second" while the row already says "Third", so the title bit has
// to survive the answer.
TEST_F(TagStorage, TitleChangedDuringItsUploadIsUploadedAgain)
{
    add_tag_row("t", "First", 0, 0, 1);
    db().update_tag_title("t", "Second");
    const TkqDictArray sent = db().get_need_sync_updated_tags();
    db().update_tag_title("t", "Third");

    EXPECT_TRUE(db().sync_tag(*server_tag("t", "Second", "#FF3B30", "0", 2), *sent[0]));
    // The usn of the answer is taken even though the title is still waiting.
    EXPECT_EQ(tag_row("t"), "Third|#FF3B30|0|1|1|2");
    EXPECT_EQ(db().get_need_sync_updated_tags()[0]->value("text"), "Third");
}

TEST_F(TagStorage, AcceptedNewTagIsSynchronised)
{
    const QString guid = db().new_tag("Idea", "#FF9500");
    const TkqDictArray created = db().get_need_sync_new_tags();
    ASSERT_EQ(created.size(), 1);
    // A new tag sends all its fields at once and no usn.
    EXPECT_EQ(*created[0], TkqDict({{"local_id", guid}, {"text", "Idea"}, {"color", "#FF9500"}, {"rank", "0"}}));
    EXPECT_TRUE(db().has_pending_new_tags());

    EXPECT_TRUE(db().sync_tag(*server_tag(guid, "Idea", "#ff9500", "0", 11), *created[0]));
    // The answer matches in every field, letter case of the colour aside, so the row goes from new
    // to synchronised in one step.
    EXPECT_EQ(tag_row(guid), "Idea|#FF9500|0|0|0|11");
    EXPECT_FALSE(db().has_pending_new_tags());
    EXPECT_FALSE(db().has_pending_tag_changes());
}

TEST_F(TagStorage, PendingNewTagsFollowEveryWayATagStopsBeingNew)
{
    // The answer is kept in memory: each way a new tag leaves that state
    // must be seen, or the sheet uploads would wait for a tag forever.
    const QString removed = db().new_tag("Gone", "#FF9500");
    EXPECT_TRUE(db().has_pending_new_tags());
    // A tag the server never saw needs no deletion record; its row simply goes.
    db().mark_delete_tags({removed});
    EXPECT_FALSE(db().has_pending_new_tags());

    // Made here under a title the server already has: it becomes that tag.
    db().new_tag("Shared", "#FF9500");
    EXPECT_TRUE(db().has_pending_new_tags());
    EXPECT_TRUE(db().sync_tags({server_tag("server-shared", "Shared", "#FF9500", "0", 3)}, {}));
    EXPECT_FALSE(db().has_pending_new_tags());

    db().new_tag("Later", "#FF9500");
    db().clear_tags();
    EXPECT_FALSE(db().has_pending_new_tags());
}

// The answer names a tag without a row here. It comes back as a deleted one, so that the copy the
// server has just stored gets deleted there too.
TEST_F(TagStorage, AnswerForATagRemovedMeanwhileQueuesItsDeletion)
{
    add_tag_row("other", "O", 0, 4);
    const TkqDict sent{{"local_id", "gone"}, {"text", "G"}, {"color", "#FF3B30"}, {"rank", "0"}};
    EXPECT_TRUE(db().sync_tag(*server_tag("gone", "G", "#FF3B30", QString(), 3), sent));
    // The answer brought no rank, so the row goes behind the highest one: 4 + 1 = 5.
    EXPECT_EQ(tag_row("gone"), "G|#FF3B30|5|-1|0|3");
    const TkqDictArray deletions = db().get_need_sync_deleted_tags();
    ASSERT_EQ(deletions.size(), 1);
    // The deletion carries the usn from the answer.
    EXPECT_EQ(*deletions[0], TkqDict({{"local_id", "gone"}, {"usn", "3"}}));

    // An incomplete answer changes nothing.
    EXPECT_FALSE(db().sync_tag(*record({{"local_id", "other"}, {"color", "#000000"}}), sent));
    // A tag deleted here takes only the usn.
    EXPECT_FALSE(db().sync_tag(*server_tag("gone", "New", "#000000", "1", 8), sent));
    // The usn rises from 3 to 8 while title, colour and rank stay. The call returns false although
    // it has written this.
    EXPECT_EQ(tag_row("gone"), "G|#FF3B30|5|-1|0|8");
}

// Giving up an upload clears the bit of the field that was sent, provided the row still holds the
// sent value. The local value itself is not taken back.
TEST_F(TagStorage, RefusedChangeIsDroppedUnlessChangedAgain)
{
    add_tag_row("t", "Mine", 1, 2, 3, 1 | 2);
    exec("UPDATE tags SET color = '#007AFF' WHERE guid = 't'");
    const TkqDict sent{{"local_id", "t"}, {"usn", "3"}, {"text", "Mine"}};
    db().cancel_tag_update("t", sent);
    // Only the title was sent, so 3 becomes 2 and the tag stays changed because of its colour.
    EXPECT_EQ(tag_row("t"), "Mine|#007AFF|2|1|2|3");
    db().cancel_tag_update("t", TkqDict{{"color", "#007aff"}});
    // With the last bit gone, need_sync drops to 0 as well.
    EXPECT_EQ(tag_row("t"), "Mine|#007AFF|2|0|0|3");
}

// Merging works field by field: a field with its bit set keeps the local value, the others take
// the server's.
TEST_F(TagStorage, RenameHereAndRecolourThereBothSurvive)
{
    add_tag_row("renamed", "Work", 0, 0, 1, 0, "#FF3B30");
    add_tag_row("recoloured", "Home", 0, 1, 1, 0, "#FF3B30");
    db().update_tag_title("renamed", "Job");
    db().update_tag_color("recoloured", "#34C759");

    // Meanwhile another device recoloured the first and renamed the second.
    const TkqDictArray server = {server_tag("renamed", "Work", "#007AFF", "0", 2),
                                 server_tag("recoloured", "House", "#FF3B30", "1", 2)};
    EXPECT_TRUE(db().sync_tags(server, {}));
    // The title "Job" is local and the colour #007AFF comes from the server; bit 1 still waits,
    // now on top of usn 2.
    EXPECT_EQ(tag_row("renamed"), "Job|#007AFF|0|1|1|2");
    EXPECT_EQ(tag_row("recoloured"), "House|#34C759|1|1|2|2");

    // The uploads carry only the local fields, and the answers settle them.
    const TkqDictArray updates = db().get_need_sync_updated_tags();
    ASSERT_EQ(updates.size(), 2);
    EXPECT_EQ(*updates[0], TkqDict({{"local_id", "renamed"}, {"usn", "2"}, {"text", "Job"}}));
    EXPECT_EQ(*updates[1], TkqDict({{"local_id", "recoloured"}, {"usn", "2"}, {"color", "#34C759"}}));
    EXPECT_TRUE(db().sync_tag(*server_tag("renamed", "Job", "#007AFF", "0", 3), *updates[0]));
    EXPECT_TRUE(db().sync_tag(*server_tag("recoloured", "House", "#34C759", "1", 3), *updates[1]));
    EXPECT_EQ(tag_row("renamed"), "Job|#007AFF|0|0|0|3");
    EXPECT_EQ(tag_row("recoloured"), "House|#34C759|1|0|0|3");
}

// The server lists both guids although the rows here are still new, as after an upload whose
// answer got lost.
TEST_F(TagStorage, NewTagTheServerAlreadyHasKeepsOnlyItsDifferences)
{
    add_tag_row("same", "S", 2, 0);
    add_tag_row("recoloured", "R", 2, 1, 0, 0, "#34C759");
    EXPECT_TRUE(db().sync_tags(
        {server_tag("same", "S", "#ff3b30", "0", 4), server_tag("recoloured", "R", "#FF3B30", "1", 5)}, {}));
    // All fields agree, so nothing is left to send.
    EXPECT_EQ(tag_row("same"), "S|#FF3B30|0|0|0|4");
    // Only the colour differs: the state goes from new to changed and just bit 2 is set.
    EXPECT_EQ(tag_row("recoloured"), "R|#34C759|1|1|2|5");
}

// A tag that is already here keeps its rank 4 when the server sends none.
TEST_F(TagStorage, DownloadPlacesNewTagsAndKeepsRanksTheServerLacks)
{
    add_tag_row("known", "K", 0, 4, 1);
    const TkqDictArray server = {server_tag("known", "K", "#FF3B30", QString(), 2),
                                 server_tag("n1", "N1", "#aabbcc", "-1", 1),
                                 server_tag("n2", "N2", "#FF3B30", "x", 1),
                                 server_tag("n3", "N3", "#FF3B30", "9", 1)};
    EXPECT_TRUE(db().sync_tags(server, {}));
    EXPECT_EQ(tag_row("known"), "K|#FF3B30|4|0|0|2");
    // -1 and "x" are no usable ranks, so n1 and n2 line up behind the highest known rank, 4, and
    // get 5 and 6. The valid 9 of n3 is taken as it is.
    EXPECT_EQ(tag_row("n1"), "N1|#AABBCC|5|0|0|1");
    EXPECT_EQ(tag_row("n2"), "N2|#FF3B30|6|0|0|1");
    EXPECT_EQ(tag_row("n3"), "N3|#FF3B30|9|0|0|1");
    // Nothing new the second time.
    EXPECT_FALSE(db().sync_tags(server, {}));
}

// The title here differs from the server's only in letter case, which is enough to make them one
// tag. Keeping both would show the same title twice.
TEST_F(TagStorage, LocalNewTagWithAServerTitleIsFoldedIntoIt)
{
    add_sheet("s1", "0", 0, 0, 5);
    add_sheet("s2", "0", 0, 0, 5);
    const QString local = db().new_tag("Reading  list", "#FF3B30");
    db().update_tag_title(local, "reading List");
    add_relation("s1", local, 2);
    add_relation("s2", local, 2);
    // This sheet has a relation to each of the two tags, the one to the server's tag being marked
    // as removed.
    add_relation("s2", "srv", -1);
    db().save_info("sel_tag:" + local, true);

    EXPECT_TRUE(db().sync_tags({server_tag("srv", "Reading list", "#007AFF", "0", 3)}, {}));
    EXPECT_EQ(scalar("SELECT count(*) FROM tags WHERE guid = ?", {local}), "0");
    // The relations now point to the server's guid. For s2 the addition wins over the earlier
    // removal, and only one row is left.
    EXPECT_EQ(relations("srv"), TkqStringArray({"s1:2", "s2:2"}));
    EXPECT_TRUE(relations(local).isEmpty());
    EXPECT_FALSE(db().load_info_bool("sel_tag:" + local));
    // The selection moves along with the tag.
    EXPECT_TRUE(db().load_info_bool("sel_tag:srv"));
}

// A tag that is still new cannot be the one the server deleted, so it is kept under another guid.
TEST_F(TagStorage, ServerDeletionOfANewTagsGuidGivesItAFreshOne)
{
    add_tag_row("clash", "Mine", 2, 0, 4);
    add_relation("s1", "clash", 2);
    db().save_info("sel_tag:clash", true);

    EXPECT_TRUE(db().sync_tags({}, {record({{"local_id", "clash"}})}));
    const QString fresh = scalar("SELECT guid FROM tags WHERE title = 'Mine'");
    ASSERT_EQ(fresh.size(), 36);
    // The usn falls from 4 back to 0, since the server knows nothing of the new guid.
    EXPECT_EQ(tag_row(fresh), "Mine|#FF3B30|0|2|0|0");
    // Relations and selection are stored by guid, so both have to be moved to the new one.
    EXPECT_EQ(relations(fresh), TkqStringArray({"s1:2"}));
    EXPECT_TRUE(db().load_info_bool("sel_tag:" + fresh));
}

// Three ways to lose a tag meet here: missing from the server's list, named in its deletions, and
// named there with only relations left. A tag that is still new stays, since the server cannot
// list it yet.
TEST_F(TagStorage, TagsGoneFromTheServerLeaveWithTheirRelations)
{
    add_folder("f", "", 0);
    add_sheet("s1", "f", 0, 0, 5);
    add_sheet("s2", "f", 2, 0, 0);
    add_tag_row("absent", "A", 0);
    add_tag_row("deleted-there", "D", 1);
    add_tag_row("kept-new", "K", 2);
    add_relation("s1", "absent", 0);
    add_relation("s2", "absent", 0);
    add_relation("s1", "deleted-there", 0);
    add_relation("s1", "orphan-tag", 0);
    db().save_info("sel_tag:absent", true);

    EXPECT_TRUE(db().sync_tags({}, {record({{"local_id", "deleted-there"}}), record({{"local_id", "orphan-tag"}})}));
    EXPECT_EQ(column("SELECT guid FROM tags"), TkqStringArray({"kept-new"}));
    EXPECT_EQ(scalar("SELECT count(*) FROM sheet_tags"), "0");
    // The synced sheet is fetched again (lowered once per tag it lost); the
    // new one has no server version.
    EXPECT_EQ(scalar("SELECT version FROM sheets WHERE guid = 's1'"), "2");
    EXPECT_EQ(scalar("SELECT version FROM sheets WHERE guid = 's2'"), "0");
    // The selected tag is gone and nothing else is selected.
    EXPECT_FALSE(db().load_info_bool("sel_tag:absent"));
    // The root of the tags is selected instead, so that something stays selected.
    EXPECT_TRUE(db().load_info_bool("sel_tags_root"));
}

TEST_F(TagStorage, LostTagSelectionLeavesAnotherSelectionAlone)
{
    add_tag_row("absent", "A", 0);
    add_folder("f", "", 0);
    // With a folder selected as well, losing the selected tag must not move the selection to the
    // root of the tags.
    exec("UPDATE groups SET selected = 1");
    db().save_info("sel_tag:absent", true);
    EXPECT_TRUE(db().sync_tags({}, {}));
    EXPECT_FALSE(db().load_info_bool("sel_tags_root"));
}

// Deleting has two stages: a mark that hides the tag and waits for upload, then the real removal
// of the row.
TEST_F(TagStorage, DeletingATagRemovesItsRelationsAndIsUploaded)
{
    add_sheet("s1", "0", 0, 0, 4);
    add_sheet("s2", "0", 1, 0, 4);
    add_tag_row("synced", "S", 0, 0, 6);
    add_tag_row("new", "N", 2);
    add_relation("s1", "synced", 0);
    add_relation("s2", "synced", 2);
    add_relation("s1", "new", 2);

    // A guid without a row is skipped and does not stop the others.
    db().mark_delete_tags({"synced", "new", "missing"});
    // The synchronised tag stays as a deletion to upload, while the new one is removed at once
    // because the server never had it.
    EXPECT_EQ(column("SELECT guid || need_sync FROM tags"), TkqStringArray({"synced-1"}));
    // The relation of s2 was only added here, yet it too is marked as removed and not dropped.
    EXPECT_EQ(relations("synced"), TkqStringArray({"s1:-1", "s2:-1"}));
    EXPECT_TRUE(relations("new").isEmpty());
    // Lowered once per deleted tag.
    EXPECT_EQ(column("SELECT version FROM sheets ORDER BY guid"), TkqStringArray({"2", "3"}));
    EXPECT_TRUE(db().load_tags().isEmpty());
    EXPECT_TRUE(db().has_pending_tag_changes());

    const TkqDictArray deletions = db().get_need_sync_deleted_tags();
    ASSERT_EQ(deletions.size(), 1);
    EXPECT_EQ(*deletions[0], TkqDict({{"local_id", "synced"}, {"usn", "6"}}));

    db().save_info("sel_tag:synced", true);
    // The second stage takes the row and the marked relations, and the selection falls back to the
    // root of the tags.
    db().real_delete_tags({"synced"});
    EXPECT_EQ(scalar("SELECT count(*) FROM tags"), "0");
    EXPECT_EQ(scalar("SELECT count(*) FROM sheet_tags"), "0");
    EXPECT_TRUE(db().load_info_bool("sel_tags_root"));
    EXPECT_FALSE(db().load_info_bool("sel_tag:synced"));
    EXPECT_FALSE(db().has_pending_tag_changes());
}

// The four sheets cover each case: a relation to the old tag only, to both, to the old one with a
// removed one to the target, and to the target only.
TEST_F(TagStorage, MergingMovesEverySheetRelationOnce)
{
    for (const char *sheet : {"only-from", "both", "to-removed", "only-to"})
        add_sheet(sheet, "0", 0, 0, 2);
    add_tag_row("from", "F", 0);
    add_tag_row("to", "T", 0, 1, 5);
    add_relation("only-from", "from", 0);
    add_relation("both", "from", 0);
    add_relation("both", "to", 0);
    add_relation("to-removed", "from", 2);
    add_relation("to-removed", "to", -1);
    add_relation("only-to", "to", 0);

    db().merge_tag("from", "to");
    // A live relation of the target stays as it is, a missing one is added with state 2, and a
    // removed one is revived with state 2.
    EXPECT_EQ(relations("to"), TkqStringArray({"both:0", "only-from:2", "only-to:0", "to-removed:2"}));
    // Each sheet ends up with one row for the target, the revived relation having been reused and
    // not doubled.
    EXPECT_EQ(scalar("SELECT count(*) FROM sheet_tags WHERE tag_guid = 'to'"), "4");
    // The merged tag is deleted in the usual way, with its relations marked, so the server hears
    // of it.
    EXPECT_EQ(tag_row("from"), "F|#FF3B30|0|-1|0|0");
    EXPECT_EQ(relations("from"), TkqStringArray({"both:-1", "only-from:-1", "to-removed:-1"}));
    // The survivor's own fields are untouched.
    EXPECT_EQ(tag_row("to"), "T|#FF3B30|1|0|0|5");

    // A tag is never merged into itself.
    db().merge_tag("to", "TO");
    // "TO" and "to" count as the same guid. Without that check the tag would be marked as deleted
    // after taking over its own relations.
    EXPECT_EQ(tag_row("to"), "T|#FF3B30|1|0|0|5");
}

// Each trigger lets the first change of a batch through and refuses the second, so there is
// something to roll back when the error comes.
TEST_F(TagStorage, ABatchThatFailsHalfWayKeepsNothing)
{
    const struct {
        const char *what;
        const char *trigger; // refuses the batch's second change
        std::function<void()> run;
    } cases[] = {
        {"marking deletions",
         "BEFORE UPDATE ON tags WHEN NEW.guid = 'b'",
         [] {
             db().mark_delete_tags({"a", "b"});
         }},
        {"deleting",
         "BEFORE DELETE ON tags WHEN OLD.guid = 'b'",
         [] {
             db().real_delete_tags({"a", "b"});
         }},
        {"merging", "BEFORE INSERT ON sheet_tags WHEN NEW.sheet_guid = 's2'", [] { db().merge_tag("a", "b"); }},
        {"taking the server's tags",
         "BEFORE INSERT ON tags WHEN NEW.guid = 'n2'",
         [] {
             db().sync_tags({server_tag("n1", "N1", "#FF3B30", "5", 1), server_tag("n2", "N2", "#FF3B30", "6", 1)}, {});
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The old trigger has to go first: the one that refuses to delete tag b would also stop
        // the clean-up below.
        exec("DROP TRIGGER IF EXISTS refuse");
        exec("DELETE FROM tags");
        exec("DELETE FROM sheet_tags");
        exec("DELETE FROM sheets");
        add_sheet("s1", "0", 0, 0, 4);
        add_sheet("s2", "0", 0, 0, 4);
        add_tag_row("a", "A", 0, 0, 3);
        add_tag_row("b", "B", 0, 1, 3);
        add_relation("s1", "a", 0);
        add_relation("s2", "a", 0);
        // Taken before the call and compared as a whole, so a half-done change in any of the three
        // tables shows.
        const TkqStringArray before =
            column("SELECT guid || '|' || title || '|' || need_sync FROM tags ORDER BY guid") +
            column("SELECT sheet_guid || tag_guid || need_sync FROM sheet_tags ORDER BY id") +
            column("SELECT guid || version FROM sheets ORDER BY guid");
        exec(QString("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(c.trigger));
        // These calls pass the error on as an exception, unlike new_tag, which returns an empty
        // guid.
        EXPECT_THROW(c.run(), std::exception);
        EXPECT_EQ(column("SELECT guid || '|' || title || '|' || need_sync FROM tags ORDER BY guid") +
                      column("SELECT sheet_guid || tag_guid || need_sync FROM sheet_tags ORDER BY id") +
                      column("SELECT guid || version FROM sheets ORDER BY guid"),
                  before);
    }
    exec("DROP TRIGGER refuse");
    // The lock and the connection are free for the next change.
    db().mark_delete_tags({"a"});
    EXPECT_EQ(tag_row("a"), "A|#FF3B30|0|-1|0|3");
}

// The order of the tags goes up as one record of its own, and only once some tag has its rank bit
// set.
TEST_F(TagStorage, OrderRecordWaitsForARankChange)
{
    add_tag_row("b", "B", 0, 1);
    add_tag_row("a", "A", 0, 0);
    add_tag_row("gone", "G", -1, 2);
    EXPECT_FALSE(db().get_need_sync_tag_order().has_value());
    db().update_tag_order_usn(-5);
    // A negative usn is stored as 0.
    EXPECT_EQ(db().load_info("tag_order_usn"), "0");
    db().update_tag_order_usn(7);

    db().update_tag_rank("b", 0);
    db().update_tag_rank("a", 1);
    const std::optional<TkqDict> order = db().get_need_sync_tag_order();
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(order->value("order_usn"), "7");
    // Sorted by the new ranks, with the deleted tag left out.
    EXPECT_EQ(order->value("tag_local_ids"), "[\"b\",\"a\"]");
}

// A tag is settled when its place in the present local order is still the one it had in the sent
// order. The rank numbers alone would mislead: c, a and b keep 0, 1 and 2 here.
TEST_F(TagStorage, AcceptedOrderSettlesTagsThatDidNotMove)
{
    add_tag_row("a", "A", 0, 0);
    add_tag_row("b", "B", 0, 1);
    add_tag_row("c", "C", 0, 2);
    add_tag_row("d", "D", 0, 3);
    // These four calls turn a, b, c, d into c, a, b, d.
    db().update_tag_rank("c", 0);
    db().update_tag_rank("a", 1);
    db().update_tag_rank("b", 2);
    db().update_tag_rank("d", 3);
    const std::optional<TkqDict> sent = db().get_need_sync_tag_order();
    ASSERT_TRUE(sent.has_value());
    ASSERT_EQ(sent->value("tag_local_ids"), "[\"c\",\"a\",\"b\",\"d\"]");
    // d moves to the top during the upload.
    db().update_tag_rank("d", -1);

    const TkqDict answer{{"tag_local_ids", "[\"c\",\"a\",\"b\",\"d\"]"}, {"order_usn", "12"}};
    // Every tag moved one place down when d went up: the local order goes up
    // again as a whole.
    EXPECT_FALSE(db().sync_tag_order(&answer, &*sent));
    // The server did accept the order, so its usn is kept even though the call returns false.
    EXPECT_EQ(db().load_info("tag_order_usn"), "12");
    // With d at rank -1 the local order is d, c, a, b. No tag is where it was sent, so every row
    // keeps state 1 and bit 4.
    EXPECT_EQ(column("SELECT guid || ':' || rank || ':' || need_sync || ':' || dirty_fields FROM tags ORDER BY guid"),
              TkqStringArray({"a:1:1:4", "b:2:1:4", "c:0:1:4", "d:-1:1:4"}));
}

// The order upload settles ranks only; other changes go on waiting.
TEST_F(TagStorage, AcceptedOrderClearsTheRankBits)
{
    add_tag_row("a", "A", 0, 0);
    add_tag_row("b", "B", 0, 1);
    add_tag_row("new", "N", 2, 2);
    db().update_tag_rank("b", 0);
    db().update_tag_rank("a", 1);
    db().update_tag_title("a", "A2");
    const std::optional<TkqDict> sent = db().get_need_sync_tag_order();
    ASSERT_TRUE(sent.has_value());
    const TkqDict answer{{"tag_local_ids", sent->value("tag_local_ids")}, {"order_usn", "3"}};
    EXPECT_TRUE(db().sync_tag_order(&answer, &*sent));
    // Tag a had 4 + 1 and keeps 1 for its title, so it stays changed. Tag b had only the rank bit
    // and is synchronised, and the new tag stays new.
    EXPECT_EQ(column("SELECT guid || ':' || rank || ':' || need_sync || ':' || dirty_fields FROM tags ORDER BY guid"),
              TkqStringArray({"a:1:1:1", "b:0:0:0", "new:2:2:0"}));
    EXPECT_FALSE(db().get_need_sync_tag_order().has_value());
}

// An answer must list exactly the tags that were sent and bring a usn; otherwise it is dropped
// whole, usn included.
TEST_F(TagStorage, MismatchedOrderAnswersAreIgnored)
{
    add_tag_row("a", "A", 0, 0);
    add_tag_row("b", "B", 0, 1);
    db().update_tag_rank("a", 0);
    const std::optional<TkqDict> sent = db().get_need_sync_tag_order();
    ASSERT_TRUE(sent.has_value());
    db().update_tag_order_usn(2);
    // In turn: a tag missing, one repeated, an unknown one, an empty one, a text that is no JSON
    // list, and no usn.
    const QList<TkqDict> answers = {
        {{"tag_local_ids", "[\"a\"]"}, {"order_usn", "9"}},
        {{"tag_local_ids", "[\"a\",\"b\",\"a\"]"}, {"order_usn", "9"}},
        {{"tag_local_ids", "[\"a\",\"c\"]"}, {"order_usn", "9"}},
        {{"tag_local_ids", "[\"a\",\"\"]"}, {"order_usn", "9"}},
        {{"tag_local_ids", "a,b"}, {"order_usn", "9"}},
        {{"tag_local_ids", "[\"a\",\"b\"]"}},
    };
    const QString before = scalar("SELECT group_concat(guid || rank || need_sync || dirty_fields) FROM tags");
    for (const TkqDict &answer : answers) {
        EXPECT_FALSE(db().sync_tag_order(&answer, &*sent)) << answer.value("tag_local_ids").toStdString();
        EXPECT_EQ(db().load_info("tag_order_usn"), "2");
    }
    // A null answer is allowed and changes nothing.
    EXPECT_FALSE(db().sync_tag_order(nullptr, &*sent));
    EXPECT_EQ(scalar("SELECT group_concat(guid || rank || need_sync || dirty_fields) FROM tags"), before);
}

TEST_F(TagStorage, OneTimeOrderUploadHappensOnlyOnce)
{
    add_tag_row("a", "A", 0);
    add_tag_row("n", "N", 2);
    add_tag_row("d", "D", -1);

    // The server already has an order: nothing to upload, and never again.
    db().prepare_tag_order_sync(true, 4);
    // need_sync and dirty_fields run together here: "-10" is state -1 with no bits, "20" a new tag
    // with none.
    EXPECT_EQ(column("SELECT need_sync || dirty_fields FROM tags ORDER BY guid"), TkqStringArray({"00", "-10", "20"}));
    db().prepare_tag_order_sync(false, 0);
    EXPECT_EQ(column("SELECT need_sync || dirty_fields FROM tags ORDER BY guid"), TkqStringArray({"00", "-10", "20"}));

    // Clearing the flag lets the one-time step run once more, this time with 0 as the order's usn.
    db().save_info("tag_order_sync_v2", false);
    db().prepare_tag_order_sync(true, 0);
    // "14" is state 1 with the rank bit and "24" a new tag with it; the deleted tag is left out.
    EXPECT_EQ(column("SELECT need_sync || dirty_fields FROM tags ORDER BY guid"), TkqStringArray({"14", "-10", "24"}));
    EXPECT_TRUE(db().load_info_bool("tag_order_sync_v2"));
}

TEST_F(TagStorage, Helpers)
{
    // White space is trimmed at both ends and each run inside becomes one blank, then letter case
    // is dropped.
    EXPECT_EQ(tag_title_key("  Reading\t \nLIST "), "reading list");
    EXPECT_EQ(string_array_to_json_text({}), "[]");
    // The two UTF-8 bytes are one character, written as an escape with upper-case digits; the
    // slash is escaped too. The output is pure ASCII.
    EXPECT_EQ(string_array_to_json_text({"a", "\xc3\xa9\"/"}), "[\"a\",\"\\u00E9\\\"\\/\"]");
}

TEST_F(TagStorage, ClearRemovesTagsRelationsAndOrderVersion)
{
    add_tag_row("a", "A", 0);
    add_relation("s", "a", 0);
    db().update_tag_order_usn(3);
    db().save_info("tag_order_sync_v2", true);
    db().clear_tags();
    // The two counts are texts, so "00" means that both tables are empty.
    EXPECT_EQ(scalar("SELECT count(*) FROM tags") + scalar("SELECT count(*) FROM sheet_tags"), "00");
    EXPECT_EQ(db().load_info("tag_order_usn"), "");
    // The one-time flag outlives the clearing, unlike the usn of the order.
    EXPECT_TRUE(db().load_info_bool("tag_order_sync_v2"));
}

} // namespace

} // namespace tag_storage_test
