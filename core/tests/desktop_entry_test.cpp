/*
 * Tests two text encodings by exact results: quoting an argument for a desktop entry's Exec line,
 * and packing file names into one string and back. The first is checked stage by stage, the second
 * as a round trip.
 */
#include "core/desktop_entry.h"
#include "core/open_file_list.h"

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace desktop_entry_test {

TEST(DesktopEntry, ExecArgumentsAreQuotedAndEscaped)
{
    struct Case {
        QString argument;
        QString exec;
        QString line; // as written to the file
    };
    // Escaping happens twice. Quoting turns one backslash into two, and escaping the line for the
    // file doubles them to four. A percent sign is doubled because Exec uses it for field codes,
    // and a line break stays raw until the second stage writes it as \n.
    const Case cases[] = {
        {"/opt/nivra/nivralauncher", R"("/opt/nivra/nivralauncher")", R"("/opt/nivra/nivralauncher")"},
        {"/a b/c", R"("/a b/c")", R"("/a b/c")"},
        {"/x$y/`z`", R"("/x\$y/\`z\`")", R"("/x\\$y/\\`z\\`")"},
        {R"(/q"d)", R"("/q\"d")", R"("/q\\"d")"},
        {"/50%/p", R"("/50%%/p")", R"("/50%%/p")"},
        {R"(/back\slash)", R"("/back\\slash")", R"("/back\\\\slash")"},
        {"/new\nline", "\"/new\nline\"", R"("/new\nline")"},
        {"/semi;colon'#", R"("/semi;colon'#")", R"("/semi;colon'#")"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(desktop_exec_argument(c.argument), c.exec) << c.argument.toStdString();
        EXPECT_EQ(desktop_entry_escape(desktop_exec_argument(c.argument)), c.line) << c.argument.toStdString();
    }
}

TEST(OpenFileList, NamesWithAnyCharacterButZeroSurviveJoinAndSplit)
{
    const QStringList names = {
        "/home/u/a*b.nivra", "/home/u/line\nbreak.nivra", "/home/u/ blank .nivra", "/home/u/плохо 文件.NIVRA"};
    const QString joined = join_open_file_names(names);
    // Four names have three zeros between them and none at the end.
    EXPECT_EQ(joined.count(QChar(u'\0')), 3);
    EXPECT_EQ(split_open_file_names(joined), names);
    // An empty string must give no names, not one empty name.
    EXPECT_EQ(split_open_file_names(QString()), QStringList());
    EXPECT_EQ(split_open_file_names(join_open_file_names({"/only"})), QStringList{"/only"});
}

} // namespace desktop_entry_test
