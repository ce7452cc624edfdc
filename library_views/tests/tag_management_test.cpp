/*
 * Tests the merge plan by itself and then works the tag dialog through real mouse and key events.
 * The fixture writes tags and sheets into the database, reloads the tag model and opens the
 * dialog; part_point turns a row and one of its parts into the place to click. Message boxes are
 * answered by a handler that records the prompt and returns box_answer, so a test sets the answer
 * before the click that asks. Results are read back from the database, which shows what was
 * stored, and from the view, which shows what stays open, checked or listed.
 */
#include "library_views/tag_management.h"

#include "core/msg_box.h"
#include "library/tests/sheet_list_fixture.h"
#include "library_views/tag_management_view.h"
#include "library_views/tag_popups.h"
#include "ui/colors.h"

#include <QtCore/QDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtTest/QTest>

namespace tag_management_test {

using View = TkqTagManagementView;

TEST(TagMergePlan, TheMostUsedTagSurvivesTheEarliestOnATie)
{
    struct Case {
        QList<int> counts;
        int survivor, sum;
    } cases[] = {
        {{5, 9, 9}, 1, 23},
        {{9, 5, 9}, 0, 23},
        {{0, 0}, 0, 0},
        {{1, 2, 3}, 2, 6},
        {{}, -1, 0},
    };
    for (const Case &c : cases) {
        const TkqTagMergePlan plan = plan_tag_merge(c.counts);
        EXPECT_EQ(plan.survivor, c.survivor);
        EXPECT_EQ(plan.sum, c.sum);
    }
}

class TagManagementTest : public SheetListTest
{
protected:
    void SetUp() override
    {
        SheetListTest::SetUp();
        add_folder("0", "", 0);
        add_folder("1", "", 0);
        add_folder("F", "", 0, 1, "Folder");
        // Answers in place of a real box, which would wait for a user, and keeps the prompts in
        // the order they were asked.
        set_msg_box_handler([this](const TkqMsgBoxRequest &request, bool &) {
            boxes << request.prompt;
            return box_answer;
        });
    }
    void TearDown() override
    {
        // The dialog goes first, while the handler and the model it may still use are in place.
        // The handler refers to this fixture and must not outlive it.
        delete form;
        form = nullptr;
        set_msg_box_handler(nullptr);
        finalize_tag_popups();
        // The theme is shared by the whole program, so a test that leaves it dark would change the
        // ones after it.
        colors().set_theme_silently("light");
        SheetListTest::TearDown();
    }

    // Tags in rank order, each with that many sheets of its own.
    void tags_with_sheets(const QList<QPair<QString, int>> &specs)
    {
        // The number runs on across the tags, so no sheet gets two of them: counts of 1 and 2 give
        // s0 to t1, and s1 and s2 to t2.
        int sheet = 0;
        for (int i = 0; i < specs.size(); ++i) {
            const QString guid = "t" + QString::number(i + 1);
            add_tag_row(guid, specs.at(i).first, 0, i, 0, 0, TkqTags::color_palette().value(i));
            for (int n = 0; n < specs.at(i).second; ++n) {
                const QString s = "s" + QString::number(sheet++);
                put_sheet(s, "F", sheet, "# " + s);
                add_relation(s, guid, 0);
            }
        }
        // The rows were written past the model, which has to read them before the dialog opens.
        tags().reload(false, false);
    }

    void open_dialog()
    {
        // The dialog has no parent, so the fixture owns it and deletes it in TearDown.
        form = TkqBaseForm::Create<TTagManagementForm>(nullptr);
        form->show();
        view = form->view();
    }

    // The offsets repeat the layout of the view's rows and have to follow it when it changes.
    // Handle, check box, colour and title are measured from the left of the row, the delete button
    // from the right edge of the view.
    QPoint part_point(int row, int part) const
    {
        const QRect r = view->row_rect(row);
        const int l = r.left();
        int x = 0;
        switch (part) {
        case View::kHandle:
            x = l + view->scale(10);
            break;
        case View::kCheck:
            x = l + view->scale(32);
            break;
        case View::kColor:
            x = l + view->scale(56);
            break;
        case View::kDelete:
            x = view->width() - view->scale(40);
            break;
        default:
            x = l + view->scale(100);
            break;
        }
        return QPoint(x, r.center().y());
    }

    void click(const QPoint &p) { QTest::mouseClick(view, Qt::LeftButton, {}, p); }
    void click_row(int row, int part) { click(part_point(row, part)); }

    static QStringList live_tags()
    {
        // Removed tags keep a row with a negative need_sync and are left out. The order is by
        // rank, with ties settled by creation time and guid, so comparing the list checks the
        // order too.
        return column("SELECT title FROM tags WHERE need_sync >= 0 ORDER BY rank, create_time, guid");
    }
    static QStringList carriers(const QString &tag_guid)
    {
        return column("SELECT sheet_guid FROM sheet_tags WHERE tag_guid = ? AND need_sync >= 0 ORDER BY sheet_guid",
                      {tag_guid});
    }

    TTagManagementForm *form = nullptr;
    View *view = nullptr;
    QStringList boxes;
    int box_answer = MR_OK;
};

TEST_F(TagManagementTest, AddingTakesTheNextColourAndRefusesACaseOnlyDuplicate)
{
    tags_with_sheets({{"Work", 0}});
    open_dialog();
    click(view->add_rect().center());
    ASSERT_TRUE(view->adding_tag());
    // Work was given the first palette colour, so a new tag is offered the second.
    EXPECT_EQ(view->new_color(), "#FF9500");
    // The spaces around the name are dropped before it is stored.
    QTest::keyClicks(view->new_edit(), "  Home ");
    QTest::keyClick(view->new_edit(), Qt::Key_Return);
    EXPECT_FALSE(view->adding_tag());
    EXPECT_EQ(live_tags(), (QStringList{"Work", "Home"}));
    EXPECT_EQ(scalar("SELECT color FROM tags WHERE title = 'Home'"), "#FF9500");
    EXPECT_EQ(view->rows().size(), 2);

    click(view->add_rect().center());
    QTest::keyClicks(view->new_edit(), "WORK");
    QTest::keyClick(view->new_edit(), Qt::Key_Return);
    EXPECT_EQ(boxes, QStringList{"That tag name is already in use."});
    EXPECT_TRUE(view->adding_tag());
    // After a refusal the box stays open with the typed name, ready to be corrected.
    EXPECT_EQ(view->new_edit()->text(), "WORK");
    EXPECT_EQ(live_tags(), (QStringList{"Work", "Home"}));

    // A press outside the panel closes it, as Cancel.
    click(QPoint(view->width() / 2, view->height() - 5));
    EXPECT_FALSE(view->adding_tag());
}

// Beside the fields' own keys: Tab reaches the add button, Space on it opens
// the name box, Return in the search box makes a tag of a new name (a tag's
// own name only finds it), and Escape closes the dialog once no field takes
// it.
TEST_F(TagManagementTest, TheKeyboardReachesTheAddButtonAndEscapeClosesTheDialog)
{
    tags_with_sheets({{"Work", 0}});
    open_dialog();
    // A widget has the keyboard focus only while its window is active, so the focus checks below
    // depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    view->search_edit()->setFocus();
    QTest::keyClick(view->search_edit(), Qt::Key_Tab);
    ASSERT_TRUE(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Space);
    ASSERT_TRUE(view->adding_tag());
    EXPECT_TRUE(view->new_edit()->hasFocus());
    // Escape here closes only the name box and must not reach the dialog.
    QTest::keyClick(view->new_edit(), Qt::Key_Escape);
    EXPECT_FALSE(view->adding_tag());
    EXPECT_TRUE(form->isVisible());

    view->search_edit()->setFocus();
    QTest::keyClicks(view->search_edit(), "Home");
    QTest::keyClick(view->search_edit(), Qt::Key_Return);
    EXPECT_EQ(live_tags(), (QStringList{"Work", "Home"}));
    EXPECT_EQ(view->search_edit()->text(), "");
    EXPECT_TRUE(view->search_edit()->hasFocus());
    // The name matches Work regardless of case, so Return neither makes a tag nor shows a message.
    QTest::keyClicks(view->search_edit(), "work");
    QTest::keyClick(view->search_edit(), Qt::Key_Return);
    EXPECT_EQ(live_tags(), (QStringList{"Work", "Home"}));
    EXPECT_TRUE(boxes.isEmpty());

    // The first Escape is used up by clearing the search text; only the second, in an empty field,
    // closes the dialog.
    QTest::keyClick(view->search_edit(), Qt::Key_Escape);
    EXPECT_EQ(view->search_edit()->text(), "");
    EXPECT_TRUE(form->isVisible());
    QTest::keyClick(view->search_edit(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(TagManagementTest, ARenameToAnotherLetterCaseIsAcceptedAndToAnotherTagsNameRefused)
{
    tags_with_sheets({{"Work", 0}, {"Home", 0}});
    open_dialog();
    click_row(0, View::kTitle);
    ASSERT_EQ(view->editing_guid(), "t1");
    ASSERT_TRUE(view->rename_edit()->isVisible());
    // The other tag is called Home, so the name is refused despite the different case, and the row
    // stays in editing.
    view->rename_edit()->setText("home");
    QTest::keyClick(view->rename_edit(), Qt::Key_Return);
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(view->editing_guid(), "t1");

    // The only tag this name matches is the one being renamed, which does not count as a
    // duplicate.
    view->rename_edit()->setText("WORK");
    QTest::keyClick(view->rename_edit(), Qt::Key_Return);
    EXPECT_TRUE(view->editing_guid().isEmpty());
    EXPECT_EQ(live_tags(), (QStringList{"WORK", "Home"}));
}

TEST_F(TagManagementTest, AltWithALetterTypesNothingIntoTheFields)
{
    tags_with_sheets({{"Work", 0}});
    open_dialog();
    click_row(0, View::kTitle);
    ASSERT_TRUE(view->rename_edit()->isVisible());
    view->rename_edit()->setText("Wor");
    // The cursor goes to the end so that the plain K completes Wor to Work; a letter let through
    // by Alt+F would show up between them.
    view->rename_edit()->end(false);
    QTest::keyClick(view->rename_edit(), Qt::Key_F, Qt::AltModifier);
    QTest::keyClick(view->rename_edit(), Qt::Key_K);
    EXPECT_EQ(view->rename_edit()->text(), "Work");
    // AltGr, which is Ctrl with Alt on some keyboards, still types.
    QTest::keyClick(view->rename_edit(), Qt::Key_At, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(view->rename_edit()->text(), "Work@");
}

TEST_F(TagManagementTest, ARenameWhoseRowScrollsOutCommits)
{
    QList<QPair<QString, int>> many;
    // Thirty rows make the list long enough to scroll.
    for (int i = 0; i < 30; ++i)
        many.append({"Tag " + QString::number(i), 0});
    tags_with_sheets(many);
    open_dialog();
    click_row(0, View::kTitle);
    view->rename_edit()->setText("First");
    // This scroll takes row 0 out of sight. Return was never pressed, so it is the scroll itself
    // that commits the new name.
    view->set_top_offset(view->scale(34) * 5);
    EXPECT_TRUE(view->editing_guid().isEmpty());
    EXPECT_EQ(live_tags().value(0), "First");
}

TEST_F(TagManagementTest, ThePickerRecoloursTheRowsTag)
{
    tags_with_sheets({{"Work", 0}});
    open_dialog();
    click_row(0, View::kColor);
    TkqTagColorPickerForm *picker = tag_color_picker_form();
    ASSERT_TRUE(picker && picker->isVisible());
    EXPECT_EQ(picker->callback_owner(), view);
    EXPECT_EQ(picker->selected_color(), "#FF3B30");
    // The picker's swatch size and gap are repeated here to find the swatch, and must agree with
    // how the picker lays itself out.
    const int swatch = view->scale(22), gap = view->scale(8);
    // Indexes start at 0, so this is the seventh swatch.
    QTest::mouseClick(picker, Qt::LeftButton, {}, tag_popup_geometry::picker_item_rect(6, swatch, gap).center());
    EXPECT_EQ(scalar("SELECT color FROM tags WHERE guid = 't1'"), "#5856D6");
}

TEST_F(TagManagementTest, ADragAboveTheListMovesTheTagFirstAndAFilterRefusesDrags)
{
    tags_with_sheets({{"Alpha", 0}, {"Beta", 0}, {"Gamma", 0}});
    open_dialog();
    const QPoint from = part_point(2, View::kHandle);
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    // This height lies above the first row; a drop there counts as the first place.
    QTest::mouseMove(view, QPoint(from.x(), view->scale(20)));
    EXPECT_TRUE(view->dragging());
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(from.x(), view->scale(20)));
    EXPECT_EQ(live_tags(), (QStringList{"Gamma", "Alpha", "Beta"}));

    // All three titles contain an a, so every row stays listed and the drag is refused because of
    // the filter, not for want of rows.
    QTest::keyClicks(view->search_edit(), "a");
    ASSERT_EQ(view->rows().size(), 3);
    EXPECT_FALSE(view->handles_shown());
    const QPoint again = part_point(2, View::kHandle);
    QTest::mousePress(view, Qt::LeftButton, {}, again);
    QTest::mouseMove(view, QPoint(again.x(), view->scale(20)));
    EXPECT_FALSE(view->dragging());
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(again.x(), view->scale(20)));
    EXPECT_EQ(live_tags(), (QStringList{"Gamma", "Alpha", "Beta"}));

    // The search text is now am, which only Gamma contains.
    QTest::keyClicks(view->search_edit(), "m");
    EXPECT_EQ(view->rows().size(), 1);
    EXPECT_EQ(view->rows().at(0)->title, "Gamma");
}

TEST_F(TagManagementTest, TheFirstCheckShowsTheBarWithMergeDisabledAndASecondEnablesIt)
{
    tags_with_sheets({{"Alpha", 1}, {"Beta", 2}});
    open_dialog();
    // The footer grows from 20 to 72 scaled units to make room for the bar once a row is checked,
    // and shrinks again with the last check removed.
    EXPECT_EQ(view->fixed_footer(), view->scale(20));
    click_row(0, View::kCheck);
    EXPECT_EQ(view->checked(), QStringList{"t1"});
    EXPECT_EQ(view->fixed_footer(), view->scale(72));
    ASSERT_FALSE(view->merge_rect().isEmpty());
    // One checked tag has nothing to merge with, so this click must not even ask.
    click(view->merge_rect().center());
    EXPECT_TRUE(boxes.isEmpty());
    click_row(1, View::kCheck);
    box_answer = MR_CANCEL;
    click(view->merge_rect().center());
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(live_tags().size(), 2);
    // Cancelling left both checks in place, so one more click on each row clears them.
    click_row(0, View::kCheck);
    click_row(1, View::kCheck);
    EXPECT_TRUE(view->checked().isEmpty());
    EXPECT_EQ(view->fixed_footer(), view->scale(20));
}

TEST_F(TagManagementTest, MergingFiveNineAndNineKeepsTheFirstNineAndMovesEveryRelationOnce)
{
    // Five on s0..s4, Nine A on s5..s13, Nine B on s10..s18 (four shared).
    for (int n = 0; n < 19; ++n)
        put_sheet("s" + QString::number(n), "F", n + 1, "# sheet");
    const struct {
        const char *guid, *title;
        int from, to;
    } specs[] = {{"t1", "Five", 0, 4}, {"t2", "Nine A", 5, 13}, {"t3", "Nine B", 10, 18}};
    for (int i = 0; i < 3; ++i) {
        add_tag_row(specs[i].guid, specs[i].title, 0, i);
        for (int n = specs[i].from; n <= specs[i].to; ++n)
            add_relation("s" + QString::number(n), specs[i].guid, 0);
    }
    tags().reload(false, false);
    open_dialog();
    for (int row = 0; row < 3; ++row)
        click_row(row, View::kCheck);
    // The checks have to be made before this click, because the merge takes its tags from them.
    click(view->merge_rect().center());
    ASSERT_EQ(boxes.size(), 1);
    // The 23 is the sum 5 + 9 + 9 from the merge plan, where a sheet counts once for each of its
    // tags. Nine A survives as the first of the two nines.
    EXPECT_EQ(boxes.at(0),
              "Merge selected tags?\r\n\r\nAll sheets will be tagged \"Nine A\", and 2 other tag(s) will "
              "be deleted. 23 sheets will be affected.");
    EXPECT_EQ(live_tags(), QStringList{"Nine A"});
    // Five plus nine plus nine, less the four shared sheets, leaves 19 sheets with the tag.
    EXPECT_EQ(carriers("t2").size(), 19);
    EXPECT_EQ(scalar("SELECT COUNT(DISTINCT sheet_guid) FROM sheet_tags WHERE need_sync >= 0"), "19");
    // As many relations as distinct sheets: the shared ones did not get the surviving tag twice.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sheet_tags WHERE need_sync >= 0"), "19");
    EXPECT_TRUE(view->checked().isEmpty());
    QCoreApplication::processEvents(); // the model's hub message reloads the list
    EXPECT_EQ(view->rows().size(), 1);
}

TEST_F(TagManagementTest, DeleteAsksWithTheSheetCountAndCancelKeepsTheTag)
{
    tags_with_sheets({{"Work", 5}, {"Idle", 0}});
    open_dialog();
    // The checked tag is the one deleted last, which shows that its check goes with it.
    click_row(0, View::kCheck);
    box_answer = MR_CANCEL;
    click_row(0, View::kDelete);
    EXPECT_EQ(boxes.value(0),
              "Delete tag \"Work\"?\r\n\r\nThis tag is used by 5 sheets. Deleting it will not delete "
              "those sheets.");
    EXPECT_EQ(live_tags(), (QStringList{"Work", "Idle"}));
    box_answer = MR_OK;
    click_row(1, View::kDelete);
    // A tag without sheets is asked about without the sentence on its use.
    EXPECT_EQ(boxes.value(1), "Delete tag \"Idle\"?");
    click_row(0, View::kDelete);
    EXPECT_EQ(live_tags(), QStringList{});
    EXPECT_TRUE(view->checked().isEmpty());
}

TEST_F(TagManagementTest, ChangesMadeElsewhereReloadTheListAndDropVanishedChecks)
{
    tags_with_sheets({{"Work", 0}, {"Home", 0}});
    open_dialog();
    click_row(1, View::kCheck);
    // The changes go through the model and not the dialog, which learns of them only from a
    // message delivered by the event loop.
    tags().delete_tags({"t2"});
    tags().new_tag("Later", "#34C759");
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QStringList titles;
    for (const PTkqManagedTag &row : view->rows())
        titles << row->title;
    // The check on Home has to go with its row, or a later merge could name a tag that no longer
    // exists.
    EXPECT_EQ(titles, (QStringList{"Work", "Later"}));
    EXPECT_TRUE(view->checked().isEmpty());
}

TEST_F(TagManagementTest, Screenshots)
{
    // The titles cover cases that are hard to draw: an ampersand, a count of zero and a text too
    // long for its row.
    tags_with_sheets({{"Work", 12},
                      {"R&D budget", 3},
                      {"Home", 0},
                      {"A very long tag title that will not fit in the row at all", 1},
                      {"Reading", 7}});
    open_dialog();
    click_row(0, View::kCheck);
    click_row(1, View::kCheck);
    click(view->add_rect().center());
    QTest::keyClicks(view->new_edit(), "Travel");
    // The pointer rests on the long title, so its row is drawn as hovered.
    QTest::mouseMove(view, part_point(3, View::kTitle));
    const QString folder = QStringLiteral(NIVRA_LIBRARY_VIEWS_OUT_DIR) + "/screenshots";
    QDir().mkpath(folder);
    for (const char *theme : {"light", "dark"}) {
        // The silent change notifies nobody, so the form and the view are told by hand before each
        // picture.
        colors().set_theme_silently(QString::fromLatin1(theme));
        form->theme_changed();
        view->theme_changed();
        EXPECT_TRUE(form->grab().save(folder + "/tag_management_" + theme + ".png"));
    }
    // The add button with the keyboard's focus.
    QTest::keyClick(view->new_edit(), Qt::Key_Escape);
    // Focus is given with the Tab reason, as it would arrive from the keyboard.
    view->setFocus(Qt::TabFocusReason);
    for (const char *theme : {"light", "dark"}) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        form->theme_changed();
        view->theme_changed();
        EXPECT_TRUE(form->grab().save(folder + "/tag_management_add_focus_" + theme + ".png"));
    }
}

} // namespace tag_management_test
