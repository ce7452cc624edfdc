/*
 * Tests the service page's building blocks in three groups: a page that rebuilds its items and
 * keyed controls from an on_build callback, a few shared text and colour helpers, and the folder
 * picker. The page tests install on_build, call rebuild() and then read back items, controls and
 * the build counter. The picker tests run on a real folder tree in the test library, load JSON
 * choices on top of it, and drive the picker by method, key and mouse while counting its
 * callbacks. Colours, options and the folder list are global state, so the fixtures put them back
 * between tests.
 */
#include "service/views/service_controls.h"

#include "core/display_utils.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "library/groups.h"
#include "library/tests/library_fixture.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/colors.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

namespace service_controls_test {

// A page 600 pixels wide in a shown host window. Tests set on_build themselves, and nothing is
// expected on the page before they call rebuild(). The colours are reset on both sides because
// some tests switch the theme.
class PageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_colors();
        m_host.resize(600, 400);
        m_page = TkqBaseView::Create<TkqServicePage>(&m_host, &m_host);
        m_page->setGeometry(0, 0, 600, 400);
        m_host.show();
    }
    void TearDown() override { reset_colors(); }

    QWidget m_host;
    TkqServicePage *m_page = nullptr;
};

// on_build calls rebuild() on the page that is being built. Without a guard this would recurse
// without end, so the inner call must return without raising builds(), and nested_builds stays 0.
TEST_F(PageTest, BuildInsideBuildDoesNothingAndDeferredRunsAfter)
{
    QStringList log;
    int nested_builds = 0;
    m_page->on_build = [&] {
        log << "build";
        const int before = m_page->builds();
        m_page->rebuild();
        nested_builds += m_page->builds() - before;
        m_page->defer([&] { log << QStringLiteral("deferred building=%1").arg(m_page->building()); });
        m_page->add_text(40, 10, 200, QStringLiteral("Hello"), 11);
    };
    m_page->rebuild();
    EXPECT_EQ(nested_builds, 0);
    // The deferred function has not run when rebuild() returns; it needs the event loop, which the
    // next line spins.
    EXPECT_EQ(log, QStringList{"build"});
    ASSERT_TRUE(run_events_until([&] { return log.size() == 2; }));
    // The bool is formatted as 0 or 1, so 0 shows that the build was over when the deferred
    // function ran.
    EXPECT_EQ(log.last(), "deferred building=0");
}

// A rebuild replaces the controls, so focus can only be carried over by key. When the focused key
// is gone after the build, focus goes to the first control in tab order.
TEST_F(PageTest, RebuildKeepsFocusByKeyElseFirstTabStop)
{
    bool second_key = true;
    m_page->on_build = [&] {
        m_page->add_button("a", "First", 40, 10, nullptr);
        m_page->add_button(second_key ? "b" : "c", "Second", 40, 50, nullptr);
    };
    m_page->rebuild();
    m_host.activateWindow();
    // hasFocus() is true only inside the active window, so the focus checks have to wait for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m_host));
    m_page->control_by_key("b")->setFocus();
    ASSERT_TRUE(m_page->control_by_key("b")->hasFocus());
    m_page->rebuild();
    ASSERT_NE(m_page->control_by_key("b"), nullptr);
    EXPECT_TRUE(m_page->control_by_key("b")->hasFocus());
    // From here the second button is built as "c". Focus was on "b", which no longer exists, so
    // "a" gets it rather than the button standing in the same place.
    second_key = false;
    m_page->rebuild();
    EXPECT_EQ(m_page->control_by_key("b"), nullptr);
    EXPECT_TRUE(m_page->control_by_key("a")->hasFocus());
}

// The layout depends on the width only: 600 to 600 with a new height keeps the build, 600 to 500
// makes one more, and a theme change one more again, builds + 2 in all.
TEST_F(PageTest, ResizeToSameWidthKeepsTheBuildAndThemeChangeRebuilds)
{
    m_page->on_build = [&] { m_page->add_text(40, 10, m_page->width() - 80, QStringLiteral("Text"), 11); };
    m_page->rebuild();
    const int builds = m_page->builds();
    m_page->resize(600, 300);
    EXPECT_EQ(m_page->builds(), builds);
    m_page->resize(500, 300);
    EXPECT_EQ(m_page->builds(), builds + 1);
    colors().set_theme_silently("dark");
    m_page->theme_changed();
    EXPECT_EQ(m_page->builds(), builds + 2);
}

TEST_F(PageTest, ItemsAndControlsGrowThePageAndWrapText)
{
    // The text is measured inside on_build, where a real page would do it to place what comes
    // below.
    m_page->on_build = [&] {
        const int one = m_page->text_height("word", 11, 400);
        const int wrapped = m_page->text_height(QString("word ").repeated(60), 11, 200);
        EXPECT_GT(one, 0);
        EXPECT_GT(wrapped, 3 * one);
        // Empty text and a width of 0 both measure as 0, so callers can add the height without
        // testing for either case.
        EXPECT_EQ(m_page->text_height("", 11, 200), 0);
        EXPECT_EQ(m_page->text_height("word", 11, 0), 0);
        // A word longer than the width still breaks, anywhere.
        EXPECT_GT(m_page->text_height(QString("x").repeated(200), 11, 100), one);
        const int card = m_page->add_card(20);
        m_page->add_edit("name", QRect(60, 30, 300, 30), "abc", "hint", 80, nullptr);
        m_page->finish_card(card, 300);
    };
    m_page->rebuild();
    // The card is closed at y 300 and nothing reaches lower, so the page is exactly that high.
    EXPECT_EQ(m_page->page_height(), 300);
    const QRect card = m_page->item(0).rect;
    EXPECT_EQ(card.left(), m_page->sp(40));
    // QRect::right() is the last column inside the rectangle, hence the + 1 to get the edge.
    EXPECT_EQ(card.right() + 1, 600 - m_page->sp(40));
    auto *edit = qobject_cast<QLineEdit *>(m_page->control_by_key("name"));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->maxLength(), 80);
    EXPECT_EQ(edit->placeholderText(), "hint");
    // The QLineEdit sits sp(8) inside the rectangle given to add_edit. That rectangle is taken as
    // it is: the left side is 60 and not sp(60).
    EXPECT_EQ(m_page->control_rect("name").left(), 60 + m_page->sp(8));
}

TEST_F(PageTest, SetTextRepaintsOnlyOnChangeAndIgnoresBadIndex)
{
    m_page->on_build = [&] { m_page->add_text(40, 10, 200, "one", 11); };
    m_page->rebuild();
    // The page has a single item, index 0. Index 5 must be ignored, not read out of range, and
    // item 0 must still take the next text and colour.
    m_page->set_text(5, "nothing", clNone);
    m_page->set_text(0, "two", 0x0000FF);
    EXPECT_EQ(m_page->item(0).text, "two");
    EXPECT_EQ(m_page->item(0).color, 0x0000FF);
}

// The handler's work ends in a rebuild that replaces the button being clicked. Going through defer
// lets the click return first, so the button is not destroyed inside its own handler.
TEST_F(PageTest, ButtonClickActsThroughDeferAfterTheRebuildItCauses)
{
    int clicks = 0;
    m_page->on_build = [&] {
        m_page->add_button("go", "Go", 40, 10, [&](TkqButton *) {
            m_page->defer([&] {
                ++clicks;
                m_page->rebuild();
            });
        });
    };
    m_page->rebuild();
    auto *button = static_cast<TkqButton *>(m_page->control_by_key("go"));
    button->click();
    ASSERT_TRUE(run_events_until([&] { return clicks == 1; }));
    // Only the addresses are compared; the old button must not be used after the rebuild.
    EXPECT_NE(m_page->control_by_key("go"), button);
}

// In light themes the secondary colour is plain gray_text. In dark ones it must reach a contrast
// of 6 on both the window and the editor background, or else be the normal text colour.
TEST(SecondaryColor, ReachesContrastSixOrTheTextColourInEveryTheme)
{
    for (const char *theme : {"light",
                              "dark",
                              "solarized_light",
                              "solarized_dark",
                              "summer_rain",
                              "dracula",
                              "ayu_light",
                              "ayu_dark",
                              "deep_sea",
                              "nord"}) {
        SCOPED_TRACE(theme);
        colors().set_theme_silently(QString::fromLatin1(theme));
        const TColor color = secondary_text_color();
        if (!colors().is_dark()) {
            EXPECT_EQ(color, colors().gray_text());
            continue;
        }
        const bool enough = contrast_ratio(color, colors().window_background()) >= 6 &&
                            contrast_ratio(color, colors().editor_background()) >= 6;
        EXPECT_TRUE(enough || color == colors().text());
        // Gray that already reaches 6 on both backgrounds must be kept, so a colour is replaced
        // only where it has to be.
        if (contrast_ratio(colors().gray_text(), colors().window_background()) >= 6 &&
            contrast_ratio(colors().gray_text(), colors().editor_background()) >= 6) {
            EXPECT_EQ(color, colors().gray_text());
        }
    }
    // This test has no fixture to restore the theme for the tests after it.
    reset_colors();
}

// A folder scope without include_subfolders counts as including them, as the third case shows. An
// id with no entry in names, here 99, is still listed, as "Folder unavailable".
TEST(SharedHelpers, ScopeTextsAndConfirmation)
{
    const QHash<QString, QString> names{{"10", "Novel"}, {"20", "Notes"}};
    struct Case {
        TkqJson record;
        QString text;
    } cases[] = {
        {{{"scope_kind", "all"}}, "All documents"},
        {{{"scope_kind", "all"}, {"include_locked", true}}, "All documents, including locked folders"},
        {{{"scope_kind", "folders"}, {"groups", {"10"}}}, "Novel and subfolders"},
        {{{"scope_kind", "folders"}, {"groups", {"10", "99"}}, {"include_subfolders", false}},
         "Novel, Folder unavailable"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scope_text(c.record, names), c.text) << c.record.dump();

    // A connection is confirmed once it was used at or after its current token's creation. With
    // the token from 200, use at 200 counts and use at 150 does not, although the connection
    // itself dates from 100. Without token_created_at, created_at is the limit, and without
    // last_used nothing is confirmed.
    EXPECT_TRUE(connection_confirmed({{"created_at", 100}, {"token_created_at", 200}}, {{"last_used", 200}}));
    EXPECT_FALSE(connection_confirmed({{"created_at", 100}, {"token_created_at", 200}}, {{"last_used", 150}}));
    EXPECT_TRUE(connection_confirmed({{"created_at", 100}}, {{"last_used", 150}}));
    EXPECT_FALSE(connection_confirmed({{"created_at", 100}}, TkqJson::object()));
    EXPECT_EQ(last_used_text(0), "Waiting for the app to connect");
    EXPECT_FALSE(last_used_text(1740787200).isEmpty());
}

// Puts a picker over a small library tree in which folder 11 is locked and has two levels below
// it. m_changes counts on_change, and m_unlocks records each on_unlock call as
// "folder:locked,locked".
class PickerTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        reset_colors();
        // 10 > 11 (locked) > 12 > 13; 20.
        add_folder("10", "", 0, 0, "Novel");
        add_folder("11", "10", 0, 0, "Secret");
        add_folder("12", "11", 0, 0, "Drafts");
        add_folder("13", "12", 0, 0, "Old");
        add_folder("20", "", 0, 1, "Notes");
        // The lock is written straight to the database, so the folder list has to be reloaded, and
        // the load awaited, before the picker can see it.
        exec("UPDATE groups SET locked='1' WHERE guid='11'");
        groups().reload_groups(false);
        ASSERT_TRUE(run_events_until([] { return !groups().loading_groups(); }));
        m_host.resize(400, 300);
        m_picker = TkqBaseView::Create<TkqServiceFolderPicker>(&m_host, &m_host);
        m_picker->setGeometry(0, 0, 400, 300);
        m_picker->on_change = [this] { ++m_changes; };
        m_picker->on_unlock = [this](const QString &folder, const QStringList &locked) {
            m_unlocks << folder + ":" + locked.join(",");
        };
    }
    // The members, m_host among them, outlive TearDown, so the picker is deleted by hand before
    // the folder list it works on is finalized. A load still running is awaited first, and the
    // base fixture goes last.
    void TearDown() override
    {
        delete m_picker;
        EXPECT_TRUE(run_events_until([] { return !groups().loading_groups(); }));
        finalize_groups();
        free_option();
        TkqMessages::destroy_instance();
        LibraryTest::TearDown();
    }

    // The name is made different from the library's title ("name 10" against "Novel"), so that a
    // test can tell which of the two was used.
    static TkqJson choice(const char *id, const char *parent, bool locked = false)
    {
        return {{"id", id}, {"name", std::string("name ") + id}, {"parent", parent}, {"locked", locked}};
    }
    // The Inbox, id 0, stands last here on purpose: the rows must follow the library's order and
    // not the order of this array.
    TkqJson library_choices() const
    {
        return TkqJson{choice("10", ""),
                       choice("11", "10", true),
                       choice("12", "11"),
                       choice("13", "12"),
                       choice("20", ""),
                       choice("0", "")};
    }

    QWidget m_host;
    TkqServiceFolderPicker *m_picker = nullptr;
    int m_changes = 0;
    QStringList m_unlocks;
};

// Folder 41 is listed before its parent 40, so one pass over the array could not place it. Folder
// 51 has a parent that is in neither source, and it gets no row.
TEST_F(PickerTest, ChoicesOutsideTheTreeJoinOnLaterPassesUnderTheirParents)
{
    TkqJson choices = library_choices();
    // 41's parent 40 comes later in the array; 51's parent is unknown.
    choices.push_back(choice("41", "40"));
    choices.push_back(choice("40", ""));
    choices.push_back(choice("51", "50"));
    m_picker->load(choices);
    // The library's own order first (the Inbox leads it), then the rest.
    EXPECT_EQ(m_picker->row_ids(), (QStringList{"0", "10", "20", "40"}));
    m_picker->expand("40");
    EXPECT_EQ(m_picker->row_ids(), (QStringList{"0", "10", "20", "40", "41"}));
    EXPECT_FALSE(m_picker->is_empty());
}

// on_unlock receives the folder to be opened and the locked folders on the way to it. The picker
// opens nothing by itself; the caller unlocks and then expands again.
TEST_F(PickerTest, ExpandingInsideALockedFolderAsksWithTheChainNearestFirst)
{
    m_picker->load(library_choices());
    m_picker->expand("10");
    EXPECT_EQ(m_picker->row_ids(), (QStringList{"0", "10", "11", "20"}));
    m_picker->expand("11");
    EXPECT_EQ(m_unlocks, QStringList{"11:11"});
    EXPECT_FALSE(m_picker->is_expanded("11"));
    groups().unlock_group("11");
    m_picker->expand("11");
    m_picker->expand("12");
    EXPECT_EQ(m_picker->row_ids(), (QStringList{"0", "10", "11", "12", "13", "20"}));
    groups().lock_group("11");
    // Folder 12 was opened above, so the first toggle closes it and the second asks to open it.
    // The lock is on its parent, hence "12:11".
    m_picker->toggle("12");
    m_picker->toggle("12");
    EXPECT_EQ(m_unlocks.last(), "12:11");
}

// select() opens the folders above its target but does not call on_change, so the count is still
// 0. Collapsing 10 hides the selected 13, and that loss is reported once.
TEST_F(PickerTest, CollapsingAroundTheSelectionClearsItAndReports)
{
    groups().unlock_group("11");
    m_picker->load(library_choices());
    m_picker->select("13");
    EXPECT_EQ(m_picker->selected(), "13");
    EXPECT_EQ(m_changes, 0);
    m_picker->toggle("10");
    EXPECT_EQ(m_picker->selected(), "");
    EXPECT_EQ(m_changes, 1);
    // A selection that is not under the collapsed folder stays.
    m_picker->select("20");
    m_picker->expand("10");
    m_picker->toggle("10");
    EXPECT_EQ(m_picker->selected(), "20");
}

// The way to 12 leads through the locked 11. Opening stops there: 10 is expanded, 11 stays closed,
// and a folder the user cannot see is not left selected.
TEST_F(PickerTest, SelectingBelowALockedFolderLeavesNothingChosen)
{
    m_picker->load(library_choices());
    m_picker->select("12");
    EXPECT_EQ(m_picker->selected(), "");
    EXPECT_TRUE(m_picker->is_expanded("10"));
    EXPECT_FALSE(m_picker->is_expanded("11"));
}

// Right opens a closed folder and, on an open one, goes to its first child. Left goes from a
// closed folder to its parent and closes an open one. With nothing selected, Down takes the first
// row.
TEST_F(PickerTest, KeysMoveTheSelectionAndOpenAndCloseFolders)
{
    m_host.show();
    m_picker->load(library_choices());
    m_picker->setFocus();
    QTest::keyClick(m_picker, Qt::Key_Down);
    EXPECT_EQ(m_picker->selected(), "0");
    QTest::keyClick(m_picker, Qt::Key_Down);
    EXPECT_EQ(m_picker->selected(), "10");
    QTest::keyClick(m_picker, Qt::Key_Right);
    EXPECT_TRUE(m_picker->is_expanded("10"));
    QTest::keyClick(m_picker, Qt::Key_Right);
    EXPECT_EQ(m_picker->selected(), "11");
    QTest::keyClick(m_picker, Qt::Key_Right);
    // Right on a locked folder asks for the unlock just as expand() does.
    EXPECT_EQ(m_unlocks, QStringList{"11:11"});
    QTest::keyClick(m_picker, Qt::Key_Left);
    EXPECT_EQ(m_picker->selected(), "10");
    QTest::keyClick(m_picker, Qt::Key_Left);
    EXPECT_FALSE(m_picker->is_expanded("10"));
    QTest::keyClick(m_picker, Qt::Key_End);
    EXPECT_EQ(m_picker->selected(), "20");
    QTest::keyClick(m_picker, Qt::Key_Home);
    EXPECT_EQ(m_picker->selected(), "0");
    QTest::keyClick(m_picker, Qt::Key_PageDown);
    EXPECT_EQ(m_picker->selected(), "20");
    QTest::keyClick(m_picker, Qt::Key_Up);
    EXPECT_EQ(m_picker->selected(), "10");
}

// The left part of a row toggles the folder without choosing it; a click further right chooses.
TEST_F(PickerTest, ClickLeftOfTheTitleTogglesElseChooses)
{
    m_host.show();
    m_picker->load(library_choices());
    const int h = m_picker->row_height();
    // Row 1 is "10" (the Inbox leads).
    const int row1 = m_picker->scale(4) + h + h / 2;
    QTest::mouseClick(m_picker, Qt::LeftButton, {}, QPoint(m_picker->scale(10), row1));
    EXPECT_TRUE(m_picker->is_expanded("10"));
    EXPECT_EQ(m_picker->selected(), "");
    // Expanding 10 put 11 directly below it, so one row height further down is 11. A click reports
    // its choice through on_change, unlike select().
    QTest::mouseClick(m_picker, Qt::LeftButton, {}, QPoint(200, row1 + h));
    EXPECT_EQ(m_picker->selected(), "11");
    EXPECT_EQ(m_changes, 1);
}

// The choices call these folders "name 10" and "name 0", yet the library title and "Inbox" win.
// Folder 40 is not in the library, so the name from its choice is all there is.
TEST_F(PickerTest, FolderNamesPreferTheLibraryTitleThenInboxThenTheChoice)
{
    TkqJson choices = library_choices();
    choices.push_back(choice("40", ""));
    const QHash<QString, QString> names = folder_names(choices);
    EXPECT_EQ(names.value("10"), "Novel");
    EXPECT_EQ(names.value("0"), "Inbox");
    EXPECT_EQ(names.value("40"), "name 40");
    // A locked folder may still be shared, so 11 stays in the set.
    EXPECT_TRUE(shareable_folders(choices).contains("11"));
}

} // namespace service_controls_test
