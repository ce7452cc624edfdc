// The command-line scan: which arguments become files, the sheet, the link,
// and which are dropped, over a folder of real files.
#include "app/startup_scan.h"

#include "core/open_file_list.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace startup_scan_test {

// One command line and all that the scan must make of it. Fields left out of a case keep their
// defaults, so such a case also checks that no sheet, link or dropped hand-back is reported.
struct ScanCase {
    const char *name;
    // Arguments; "@" at the start stands for the temporary folder's path
    // (with its trailing "/").
    QStringList args;
    // Expected file names, "@" as above.
    QStringList files;
    QString sheet_guid = {};
    QString document_link = {};
    bool hand_back_dropped = false;
};

class StartupScan : public ::testing::TestWithParam<ScanCase>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The trailing slash lets names be appended directly: "@sub/c.Nivra" becomes the folder's
        // path, a slash and "sub/c.Nivra".
        root = dir.path() + u'/';
        ASSERT_TRUE(QDir().mkpath(root + "sub"));
        // A folder that carries the file suffix, to show that the name alone doesn't make an
        // argument a file.
        ASSERT_TRUE(QDir().mkpath(root + "folder.nivra"));
        // Empty files are enough here. The names try the suffix in mixed case, characters that
        // might split a name in a list, and a dotted capital İ that must not pass for an i.
        for (const QString &name : {QStringLiteral("a.nivra"),
                                    QStringLiteral("b.NIVRA"),
                                    QStringLiteral("sub/c.Nivra"),
                                    QStringLiteral("star*name.nivra"),
                                    QStringLiteral("with blank.nivra"),
                                    QStringLiteral("new\nline.nivra"),
                                    QStringLiteral("a.nİvra"),
                                    QStringLiteral("plain.txt")}) {
            QFile f(root + name);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        }
        ASSERT_TRUE(QFile::link(root + "a.nivra", root + "link.nivra"));
        // The target is never created, so this link exists but leads nowhere.
        ASSERT_TRUE(QFile::link(root + "gone.nivra", root + "dangling.nivra"));
    }
    // Used on both arguments and expected files. Text without "@" passes unchanged, which is how a
    // case hands over a relative path.
    QStringList expand(const QStringList &list) const
    {
        QStringList out;
        for (const QString &s : list)
            out << (s.startsWith(u'@') ? root + s.mid(1) : s);
        return out;
    }
    QTemporaryDir dir;
    QString root;
};

TEST_P(StartupScan, ReadsTheArguments)
{
    const ScanCase &c = GetParam();
    // Relative arguments are read against the temporary folder, not the
    // process's own working folder.
    const TkqStartupArgs got = scan_command_line(expand(c.args), root);
    // The lists are compared in order, so files must come out in the order of their arguments.
    EXPECT_EQ(split_open_file_names(got.files), expand(c.files));
    EXPECT_EQ(got.sheet_guid, c.sheet_guid);
    EXPECT_EQ(got.document_link, c.document_link);
    EXPECT_EQ(got.hand_back_dropped, c.hand_back_dropped);
}

// Paths are joined but not tidied: "./b.NIVRA" keeps its "./" after the folder. A link to a file
// is listed under its own name, not its target's. The "open-sheet:" prefix must be in lower case
// and keeps the blanks after it, while the document link matches in any case and is kept as typed.
// Of several sheets or links the last one wins. A login address sets hand_back_dropped only when
// its scheme is in lower case, and is never reported as a document link.
const ScanCase kScanCases[] = {
    {"two_files_any_case", {"@a.nivra", "@b.NIVRA"}, {"@a.nivra", "@b.NIVRA"}},
    {"relative_made_absolute", {"a.nivra", "sub/c.Nivra", "./b.NIVRA"}, {"@a.nivra", "@sub/c.Nivra", "@./b.NIVRA"}},
    {"odd_names_kept_whole",
     {"star*name.nivra", "with blank.nivra", "new\nline.nivra"},
     {"@star*name.nivra", "@with blank.nivra", "@new\nline.nivra"}},
    {"link_followed_dangling_not", {"@link.nivra", "@dangling.nivra"}, {"@link.nivra"}},
    {"missing_folder_and_other_suffix_pass_over",
     {"@missing.nivra", "@folder.nivra", "@plain.txt", "@a.nİvra", "nivra"},
     {}},
    {"sheet_guid_with_blanks", {"open-sheet:  ab-12  "}, {}, "  ab-12  "},
    {"last_sheet_and_link_win",
     {"open-sheet:first", "nivra://document/one", "open-sheet:second", "Nivra://document/two"},
     {},
     "second",
     "Nivra://document/two"},
    {"link_scheme_in_capitals", {"NIVRA://DOCUMENT/x?y=1"}, {}, "", "NIVRA://DOCUMENT/x?y=1"},
    {"sheet_prefix_with_case", {"Open-Sheet:abc", "open-sheet"}, {}},
    {"hand_back_dropped",
     {"nivra://login/?token=t&userId=u", "nivraalpha://login/?token=t&userId=u"},
     {},
     "",
     "",
     true},
    {"hand_back_in_capitals_is_nothing", {"NIVRA://login/?token=t&userId=u", "Nivra://login/"}, {}},
    {"missing_nivra_falls_through_to_link",
     {"nivra://document/missing.nivra"},
     {},
     "",
     "nivra://document/missing.nivra"},
    {"everything_together",
     {"@a.nivra", "open-sheet:g", "nivra://document/d", "nivra://login/?token=t", "b.NIVRA"},
     {"@a.nivra", "@b.NIVRA"},
     "g",
     "nivra://document/d",
     true},
};

// The case name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StartupScan, ::testing::ValuesIn(kScanCases),
                         [](const ::testing::TestParamInfo<ScanCase> &info) { return std::string(info.param.name); });

TEST(StartupHandOver, SendsEachValueOnceInOrder)
{
    TkqStartupArgs args;
    // Empty arguments give no texts at all, not texts with a prefix and nothing after it.
    EXPECT_TRUE(hand_over_texts(args).isEmpty());
    args.files = join_open_file_names({"/x/a.nivra", "/x/b*c.nivra"});
    args.sheet_guid = " g ";
    args.document_link = "Nivra://document/abc";
    args.hand_back_dropped = true;
    // Four fields are set but three texts come out, as hand_back_dropped sends nothing. Both files
    // share one text, parted by a null character, which is added as a QChar because a plain C
    // string would end there. The blanks around g and the capital in the link are kept.
    EXPECT_EQ(hand_over_texts(args),
              QStringList({QStringLiteral("open-file:/x/a.nivra") + QChar(u'\0') + "/x/b*c.nivra",
                           "open-sheet: g ",
                           "Nivra://document/abc"}));
}

} // namespace startup_scan_test
