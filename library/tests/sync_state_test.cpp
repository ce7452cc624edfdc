#include "library/sync_state.h"

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace sync_state_test {

namespace {

struct Pinned {
    const char *name;
    int value;
    int stored;
};

// The numbers the database files hold. A renumbered state would read every
// existing row wrongly, so each one is written out here once more.
const Pinned kPinned[] = {
    {"sheet Synced", to_int(EkqSheetSync::Synced), 0},
    {"sheet Changed", to_int(EkqSheetSync::Changed), 1},
    {"sheet New", to_int(EkqSheetSync::New), 2},
    {"sheet Uploading", to_int(EkqSheetSync::Uploading), 3},
    {"sheet DeletedWithFolder", to_int(EkqSheetSync::DeletedWithFolder), -1},
    {"sheet DeletedByEmptyTrash", to_int(EkqSheetSync::DeletedByEmptyTrash), -2},
    {"sheet Deleted", to_int(EkqSheetSync::Deleted), -3},
    {"text Synced", to_int(EkqSheetContentSync::Synced), 0},
    {"text Edited", to_int(EkqSheetContentSync::Edited), 1},
    {"text ToDownload", to_int(EkqSheetContentSync::ToDownload), 2},
    {"text TooBig", to_int(EkqSheetContentSync::TooBig), 4},
    {"group Synced", to_int(EkqGroupSync::Synced), 0},
    {"group Changed", to_int(EkqGroupSync::Changed), 1},
    {"group New", to_int(EkqGroupSync::New), 2},
    {"group Deleted", to_int(EkqGroupSync::Deleted), -1},
    {"group TrashEmptied", to_int(EkqGroupSync::TrashEmptied), -2},
    {"tag Synced", to_int(EkqTagSync::Synced), 0},
    {"tag Changed", to_int(EkqTagSync::Changed), 1},
    {"tag New", to_int(EkqTagSync::New), 2},
    {"tag Deleted", to_int(EkqTagSync::Deleted), -1},
    {"sheet tag Synced", to_int(EkqSheetTagSync::Synced), 0},
    {"sheet tag Added", to_int(EkqSheetTagSync::Added), 2},
    {"sheet tag Removed", to_int(EkqSheetTagSync::Removed), -1},
    {"attachment Synced", to_int(EkqAttachmentSync::Synced), 0},
    {"attachment ToDownload", to_int(EkqAttachmentSync::ToDownload), 1},
    {"attachment ToUpload", to_int(EkqAttachmentSync::ToUpload), 2},
    {"attachment Downloading", to_int(EkqAttachmentSync::Downloading), 3},
    {"attachment ToDeleteOnServer", to_int(EkqAttachmentSync::ToDeleteOnServer), -1},
    {"attachment GivenUp", to_int(EkqAttachmentSync::GivenUp), -3},
    {"ai Answered", to_int(EkqAiSync::Answered), 0},
    {"ai Sent", to_int(EkqAiSync::Sent), 1},
    {"ai ToUpload", to_int(EkqAiSync::ToUpload), 2},
    {"ai Consumed", to_int(EkqAiSync::Consumed), -1},
    {"ai Expired", to_int(EkqAiSync::Expired), -3},
};

TEST(SyncStateTest, StoredNumbersNeverChange)
{
    for (const Pinned &p : kPinned)
        EXPECT_EQ(p.value, p.stored) << p.name;
}

TEST(SyncStateTest, ReadsAndBindsTheStoredText)
{
    EXPECT_EQ(sync_state<EkqSheetSync>(QStringLiteral("-3")), EkqSheetSync::Deleted);
    EXPECT_EQ(sync_state<EkqSheetContentSync>(QStringLiteral(" 4")), EkqSheetContentSync::TooBig);
    // NULL reads as '' and counts as synchronised, as the columns' default.
    EXPECT_EQ(sync_state<EkqTagSync>(QString()), EkqTagSync::Synced);
    EXPECT_EQ(sync_param(EkqAttachmentSync::GivenUp), QStringLiteral("-3"));
}

TEST(SyncStateTest, LiveConditionReadsLikeThePartialIndexes)
{
    // The partial indexes on live rows serve only a condition spelled this way.
    EXPECT_EQ(live_rows_sql<EkqSheetTagSync>(), QStringLiteral("need_sync >= 0"));
    EXPECT_EQ(live_rows_sql<EkqSheetSync>(QStringLiteral("st.need_sync")), QStringLiteral("st.need_sync >= 0"));
}

} // namespace

} // namespace sync_state_test
