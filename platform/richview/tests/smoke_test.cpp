/*
 * Adds one item to a document without a view or style table.
 */
#include "platform/richview/document.h"
#include <gtest/gtest.h>
TEST(RichviewSmoke, Builds) { RtDocument d; d.add_text("a", 0, 0); EXPECT_EQ(d.item_count(), 1); }
