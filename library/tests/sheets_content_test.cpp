#include "library/sheets.h"
#include "library/tests/library_fixture.h"

namespace sheets_content_test {

class SheetsContent : public LibraryTest
{};

// Workers join the texts: local-folder sheets from what the main thread
// took, every other sheet from the database.
TEST_F(SheetsContent, WorkersJoinLocalTextsTakenBeforeAndStoredTexts)
{
    add_sheet("a", "0", 0);
    add_sheet("b", "0", 0);
    const QString local = QStringLiteral("ext:/home/me/notes/x.md");
    const TkqDict taken = {{local, QStringLiteral("local words\n")}};
    EXPECT_EQ(TkqSheets::join_sheets_content({"a", local, "b"}, taken), "text of a\n\nlocal words\n\ntext of b");
    // A local sheet that was not listed counts as empty.
    EXPECT_EQ(TkqSheets::join_sheets_content({"ext:/gone.md", "a"}, taken), "text of a");
}

} // namespace sheets_content_test
