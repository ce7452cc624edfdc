/*
 * Tests the shortening of file names in the middle and the panel that shows a sheet's details,
 * outline and export buttons. The first group calls the shortening function directly, with a
 * measuring function that makes widths easy to count. The rest run on a fixture that puts the
 * panel in a host widget and gives it a recording delegate. They store a sheet, load or show it,
 * paint, click at rectangles the panel reports, then compare the recorded calls. Slides and clicks
 * finish through the main thread's queue, so a test runs that queue before it checks their
 * outcome.
 */
#include "core/lang_res.h"
#include "core/threads.h"
#include "library/tests/local_folder_fixture.h"
#include "library_views/sheet_info_panel.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"

#include <QtCore/QDir>
#include <QtCore/QTimeZone>
#include <QtTest/QTest>

#include <memory>

namespace sheet_info_panel_test {

const QString kEllipsis = QStringLiteral("\u2026");

// One pixel per UTF-16 unit.
int units(const QString &text)
{
    return int(text.size());
}

// Checks both halves: a high surrogate needs a low one right after it, and a low one needs a high
// one right before it. A cut at either side of the ellipsis would leave one of them alone.
bool splits_a_pair(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()))
            return true;
        if (c.isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}

TEST(ElideFileName, ANameThatFitsStaysWhole)
{
    EXPECT_EQ(elide_file_name("notes.md", 8, units), "notes.md");
    EXPECT_EQ(elide_file_name("notes.md", 100, units), "notes.md");
}

TEST(ElideFileName, ALongMarkdownNameKeepsItsExtensionAndFits)
{
    // 57 letters and the three units of ".md" make 60, so width 59 is the widest that still forces
    // a cut.
    const QString name = QString(57, QLatin1Char('n')) + ".md";
    ASSERT_EQ(name.size(), 60);
    for (const int width : {6, 12, 20, 40, 59}) {
        const QString shown = elide_file_name(name, width, units);
        EXPECT_TRUE(shown.endsWith(kEllipsis + "nnn.md") || shown.endsWith(".md")) << qPrintable(shown);
        EXPECT_TRUE(shown.contains(kEllipsis));
        EXPECT_LE(shown.size(), width);
        // The longest that fits.
        EXPECT_EQ(shown.size(), width) << width;
    }
    // The ellipsis takes one of the 20 units. The other 19 split into ten at the front and nine at
    // the end, and the odd unit goes to the front.
    EXPECT_EQ(elide_file_name(name, 20, units), QString(10, QLatin1Char('n')) + kEllipsis + "nnnnnn.md");
}

TEST(ElideFileName, NoSurrogatePairIsCutAtEitherEnd)
{
    // These four UTF-8 bytes form one character that takes two UTF-16 units, so the name below is
    // 9 * 2 + 3 = 21 units long. Stepping through every smaller width puts the cut at both odd and
    // even offsets.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString name = smile.repeated(9) + QStringLiteral(".md");
    for (int width = 1; width < name.size(); ++width) {
        const QString shown = elide_file_name(name, width, units);
        EXPECT_FALSE(splits_a_pair(shown)) << width;
        EXPECT_LE(units(shown), std::max(width, 1));
    }
    // Pairs on both sides of the cut of an even count.
    const QString pairs = smile.repeated(20);
    for (int width = 1; width < pairs.size(); ++width)
        EXPECT_FALSE(splits_a_pair(elide_file_name(pairs, width, units))) << width;
}

TEST(ElideFileName, NothingFitsGivesTheEllipsisAlone)
{
    // The ellipsis is the least that is ever returned, even at width 0 where it does not fit.
    EXPECT_EQ(elide_file_name("notes.md", 0, units), kEllipsis);
    // Every unit measures 10 here, so even the ellipsis is wider than the 1 allowed.
    EXPECT_EQ(elide_file_name("notes.md", 1, [](const QString &t) { return int(t.size()) * 10; }), kEllipsis);
}

// The sheet list's side.
class FakeList : public IkqSheetInfoPanel
{
public:
    void export_sheets(const QString &format) override { calls << "export:" + format; }
    int get_headings(TkqStringArray &lines, TkqIntegerArray &positions) override
    {
        // Fills two parallel arrays, where entry i of one belongs to entry i of the other, and
        // returns their common length.
        lines = heading_lines;
        positions = heading_positions;
        return int(lines.size());
    }
    void nav_heading(qint32 pos) override { calls << "nav:" + QString::number(pos); }
    void show_in_explorer(const QString &sheet_guid) override { calls << "explorer:" + sheet_guid; }
    void panel_shown() override
    {
        calls << "shown";
        // Read during the callback, not afterwards, so the slide test can tell that the panel had
        // already reached x 0 when the list was told.
        shown_at_x = panel ? panel->x() : -1;
    }
    void panel_hidden() override
    {
        calls << "hidden";
        // Uses isHidden() because isVisible() is also false for a child whose host is not on
        // screen, and nothing here shows the host.
        hidden_visible = panel && !panel->isHidden();
    }
    void history() override { calls << "history"; }

    QStringList calls;
    TkqStringArray heading_lines;
    TkqIntegerArray heading_positions;
    QWidget *panel = nullptr;
    // This and the flag below start at values the slide test rejects, so a callback that never
    // comes cannot pass as a good one.
    int shown_at_x = -1;
    bool hidden_visible = true;
};

class SheetInfoPanel : public LocalFolderModel
{
protected:
    void SetUp() override
    {
        LocalFolderModel::SetUp();
        register_image_resources();
        host.resize(320, 760);
        panel = TkqBaseView::Create<TkqSheetInfoPanel>(&host, &host);
        panel->set_delegate(&list);
        panel->setGeometry(0, 0, 320, 760);
        list.panel = panel;
    }
    void TearDown() override
    {
        // Members are destroyed in reverse order, so the list would go before the host. Deleting
        // the panel here ends it while its delegate still exists.
        delete panel;
        // Language and theme are reached through global functions and outlive a test. The date
        // test ends in Chinese, so both are put back for whatever runs next.
        set_language_reader(nullptr);
        lang_res().apply_lang();
        colors().set_theme_silently("light");
        LocalFolderModel::TearDown();
    }

    static QString stored_sheet(const QString &content, qint64 create_time, qint64 update_time)
    {
        return db().new_sheet_with_group(QStringLiteral("0"), 0, content, false, create_time, update_time);
    }

    // The picture is thrown away. Tests call this before they read the rectangles of buttons,
    // headings or the file name, and again after a resize.
    void paint() { panel->render(); }

    // Press and release points are separate so a test can drag off a target. The queue runs last,
    // so calls put off by the release are recorded before the caller checks them.
    void click(const QPoint &press, const QPoint &release)
    {
        QTest::mousePress(panel, Qt::LeftButton, {}, press);
        QTest::mouseRelease(panel, Qt::LeftButton, {}, release);
        run_queued_calls();
    }

    void use_outline()
    {
        // The panel takes its outline from these lines, not from the stored text. The tests expect
        // the marks to be stripped, leaving "Chapter one", and "### Detail" to get level 3.
        list.heading_lines = {"# Chapter **one**", "## Section", "### Detail"};
        list.heading_positions = {3, 17, 42};
    }

    void screenshot(const QString &name)
    {
        const QString folder = QStringLiteral(NIVRA_LIBRARY_VIEWS_OUT_DIR) + "/screenshots";
        QDir().mkpath(folder);
        for (const char *theme : {"light", "dark"}) {
            colors().set_theme_silently(QString::fromLatin1(theme));
            // The theme is set silently, so the panel is told of the change by hand, both for each
            // picture and after light is restored.
            panel->theme_changed();
            EXPECT_TRUE(panel->render().save(folder + "/" + name + "_" + theme + ".png"));
        }
        colors().set_theme_silently("light");
        panel->theme_changed();
    }

    QWidget host;
    TkqSheetInfoPanel *panel = nullptr;
    FakeList list;
};

struct DateCase {
    const char *language;
    const char *utc;
    const char *shanghai;
};

TEST_F(SheetInfoPanel, LoadInfoFormatsDatesByLanguageAndCountsTheSheet)
{
    // 2023-11-14 22:13:20 UTC is 2023-11-15 06:13:20 in Shanghai.
    const QString guid = stored_sheet(QStringList(1234, QStringLiteral("word")).join(' '), 1600000000, 1700000000);
    // Expected texts exist for two zones only: any system zone other than Asia/Shanghai is
    // compared with the UTC text.
    const bool shanghai = QTimeZone::systemTimeZoneId() == "Asia/Shanghai";
    const DateCase cases[] = {
        {"en_us", "Nov 14, 2023 10:13 PM", "Nov 15, 2023 6:13 AM"},
        {"zh_cn", "2023\u5E7411\u670814\u65E5 22:13", "2023\u5E7411\u670815\u65E5 06:13"},
    };
    for (const DateCase &c : cases) {
        SCOPED_TRACE(c.language);
        const QString language = QString::fromLatin1(c.language);
        set_language_reader([language] { return language; });
        lang_res().apply_lang();
        panel->load_info(guid);
        EXPECT_EQ(panel->update_time(), QString::fromUtf8(shanghai ? c.shanghai : c.utc));
        EXPECT_FALSE(panel->create_time().isEmpty());
        EXPECT_EQ(panel->word_count(), "1,234");
        EXPECT_EQ(panel->reading_time(), "04:21");
        EXPECT_TRUE(panel->external_filename().isEmpty());
        EXPECT_TRUE(panel->shows_history());
    }
}

TEST_F(SheetInfoPanel, AnUnknownGuidShowsEmptyValuesAndStillPaints)
{
    // A known sheet is loaded first, so the empty values below show that the second load cleared
    // them and not that they were never set.
    panel->load_info(stored_sheet("one two", 1000, 2000));
    panel->load_info("no-such-sheet");
    EXPECT_TRUE(panel->update_time().isEmpty());
    EXPECT_TRUE(panel->create_time().isEmpty());
    EXPECT_TRUE(panel->word_count().isEmpty());
    EXPECT_TRUE(panel->char_count().isEmpty());
    EXPECT_TRUE(panel->reading_time().isEmpty());
    paint();
    EXPECT_FALSE(panel->back_rect().isEmpty());
    EXPECT_FALSE(panel->export_rect(4).isEmpty());
}

TEST_F(SheetInfoPanel, EveryExportPictureLiesWithinTheCardOfANarrowList)
{
    panel->load_info(stored_sheet("one two", 1000, 2000));
    for (const int width : {320, 260, 200, 150}) {
        SCOPED_TRACE(width);
        panel->setGeometry(0, 0, width, 760);
        paint();
        for (int i = 0; i < 5; ++i) {
            const QRect r = panel->export_rect(i);
            EXPECT_FALSE(r.isEmpty()) << i;
            // Within the text column, 30 from either side.
            EXPECT_GE(r.left(), 30) << i;
            // QRect::right() is the last pixel inside the rectangle. That is why the gap below
            // takes off 1: a right edge of 59 and a next left edge of 77 leave 17 pixels between.
            EXPECT_LE(r.right(), width - 30) << i;
        }
        // The designed width keeps the designed gaps of 17.
        if (width == 320)
            EXPECT_EQ(panel->export_rect(1).left() - panel->export_rect(0).right() - 1, 17);
    }
}

TEST_F(SheetInfoPanel, ALocalSheetShowsItsFileWithoutHistoryAndOpensTheFileManager)
{
    const QString root = folder("notes");
    const QString name = "a very long file name: with a colon\\ and a backslash, kept whole on disk.md";
    write_text("notes/" + name, "# Local\nSome words here\n");
    external_folders().add_folder(root);
    // The folder has to be scanned and opened before the sheet can be found by its guid, which is
    // "ext:" followed by the full path.
    ASSERT_TRUE(settle_folders());
    open_local(root);
    const QString guid = "ext:" + root + name;
    ASSERT_TRUE(sheets().sheet_by_guid(guid));

    TkqTestClock clock;
    use_outline();
    panel->show_with_sheet(guid);
    EXPECT_EQ(panel->external_filename(), name);
    EXPECT_FALSE(panel->shows_history());
    paint();
    EXPECT_TRUE(panel->history_rect().isEmpty());
    EXPECT_TRUE(panel->external_display_filename().endsWith(".md"));
    // Only the drawn name is shortened. The full one stays in external_filename(), and the
    // extension survives the cut.
    EXPECT_NE(panel->external_display_filename(), name);
    ASSERT_FALSE(panel->external_file_rect().isEmpty());
    screenshot("sheet_info_local");

    click(panel->external_file_rect().center(), panel->external_file_rect().center());
    // Filtered because running the queue in click() also lets the slide-in finish, which records
    // "shown" in the same list.
    EXPECT_EQ(list.calls.filter("explorer:"), QStringList{"explorer:" + guid});
}

TEST_F(SheetInfoPanel, AHeadingActsOnlyWhenPressAndReleaseMeetOnIt)
{
    use_outline();
    panel->load_info(stored_sheet("# Chapter one\ntext", 1690000000, 1700000000));
    ASSERT_EQ(panel->headings().size(), 3);
    EXPECT_EQ(panel->headings().at(0)->text, "Chapter one");
    EXPECT_EQ(panel->headings().at(2)->level, 3);
    paint();
    const QPoint first = panel->headings().at(0)->rect.center();
    const QPoint third = panel->headings().at(2)->rect.center();
    ASSERT_FALSE(panel->headings().at(0)->rect.isEmpty());
    screenshot("sheet_info_outline");

    // Released on another heading, then on no heading at all. Neither may navigate, so the list is
    // still empty before the matching click.
    click(first, third);
    click(first, QPoint(5, 5));
    EXPECT_TRUE(list.calls.isEmpty());
    click(third, third);
    // The third heading has the third position, 42, from use_outline().
    EXPECT_EQ(list.calls, QStringList{"nav:42"});
}

TEST_F(SheetInfoPanel, ExportAndHistoryButtonsAskTheList)
{
    TkqTestClock clock;
    panel->load_info(stored_sheet("text", 1000, 2000));
    paint();
    // The order must match the button indexes, so export_rect(2) is expected to ask for "docx".
    const char *formats[] = {"jpg", "pdf", "docx", "md", "nivra"};
    for (int i = 0; i < 5; ++i) {
        const QPoint at = panel->export_rect(i).center();
        click(at, at);
        EXPECT_EQ(list.calls.last(), QStringLiteral("export:") + formats[i]);
    }
    // A press elsewhere then a release on a button does nothing.
    const int before = int(list.calls.size());
    click(QPoint(2, 2), panel->export_rect(1).center());
    EXPECT_EQ(list.calls.size(), before);
    ASSERT_FALSE(panel->history_rect().isEmpty());
    click(panel->history_rect().center(), panel->history_rect().center());
    EXPECT_TRUE(list.calls.contains("history"));
}

TEST_F(SheetInfoPanel, SlidesCallTheListAfterTheyEndAndCrossedRequestsEndAsLastAsked)
{
    TkqTestClock clock;
    const QString guid = stored_sheet("text", 1000, 2000);
    // Starts just past the right edge, at x 320, which is also where a finished slide-out leaves
    // the panel.
    panel->move(panel->width(), 0);
    panel->show_with_sheet(guid);
    // Showing only queues the slide, so nothing is reported until the queue runs. Hiding below
    // runs to its end within the call and needs no queue.
    EXPECT_TRUE(list.calls.isEmpty());
    run_queued_calls();
    EXPECT_EQ(list.calls, QStringList{"shown"});
    EXPECT_EQ(list.shown_at_x, 0);
    EXPECT_FALSE(panel->isHidden());
    EXPECT_FALSE(panel->moving());

    panel->hide_me();
    EXPECT_EQ(list.calls, QStringList({"shown", "hidden"}));
    EXPECT_FALSE(list.hidden_visible);
    EXPECT_EQ(panel->x(), panel->width());
    EXPECT_TRUE(panel->headings().isEmpty());

    // A hide queued behind the slide-in runs while it pumps events.
    list.calls.clear();
    panel->show_with_sheet(guid);
    // Queued after the slide-in, so it arrives while that slide is under way. The list must still
    // hear "shown" before "hidden", and the later request decides the final state.
    TkqThread::dispatch_to_main_thread([this] { panel->hide_me(); });
    run_queued_calls();
    EXPECT_EQ(list.calls, QStringList({"shown", "hidden"}));
    EXPECT_TRUE(panel->isHidden());
    EXPECT_FALSE(panel->moving());

    // A show asked for during the slide-out comes back in after it.
    list.calls.clear();
    panel->show_with_sheet(guid);
    run_queued_calls();
    // Queued before the direct hide_me() call, so the show is waiting when the slide-out starts.
    // The guid is captured by value because the lambda runs later.
    TkqThread::dispatch_to_main_thread([this, guid] { panel->show_with_sheet(guid); });
    panel->hide_me();
    run_queued_calls();
    EXPECT_EQ(list.calls, QStringList({"shown", "hidden", "shown"}));
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->x(), 0);
}

} // namespace sheet_info_panel_test
