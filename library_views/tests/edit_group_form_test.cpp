/*
 * Drives the group editor popup and its icon picker with simulated keys, clicks and window
 * changes, and checks what reaches the delegate. Each edit starts with a neutral window active and
 * ends by Return or Enter, Escape, a window change, a shutdown message or an explicit hide; the
 * recorded commits and cancels show which way it ended. The editor is one shared instance that
 * successive edits reuse, so the fixture frees it after each test. Activation and some reactions
 * to it arrive through the event loop, which is why most steps wait or run queued calls before
 * they check anything.
 */
#include "core/messages.h"
#include "core/tests/event_loop_wait.h"
#include "library/external_folders.h"
#include "library/group.h"
#include "library_views/edit_group_form.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include <memory>

// Its own namespace: the tests of a folder share translation units.
namespace edit_group_form_test {

namespace {

// Keeps a commit and a cancel apart and counts them, so a test can show that an edit ended exactly
// once and in the right way.
class RecordingTree : public IkqEditGroupFormDelegate
{
public:
    int get_bottom_limit() override { return bottom_limit; }
    void group_edited(const QString &group_guid, const QString &name, const QString &icon_name) override
    {
        edited.append(QStringList{group_guid, name, icon_name});
    }
    void edit_cancelled() override { ++cancelled; }

    // Far below the rows used here, so the editor is not pushed up unless a test lowers it.
    int bottom_limit = 100000;
    // One entry per commit: group guid, name, icon name.
    QList<QStringList> edited;
    int cancelled = 0;
};

// The guid, the name and the default icon come back in the expected commits, so changing one here
// means changing those lists too.
TkqGroup folder_group(const QString &icon = QStringLiteral("icon-03"))
{
    return TkqGroup(QStringLiteral("guid-1"),
                    QStringLiteral("Travel"),
                    QString(),
                    QString(),
                    0,
                    0,
                    0,
                    true,
                    false,
                    false,
                    false,
                    icon,
                    QString());
}

class EditGroupForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        register_image_resources();
        // A second top-level window gives the focus somewhere to go. At x 600 it lies clear of the
        // editor and the picker, which open at x 40 or 100.
        other = std::make_unique<QWidget>();
        other->setGeometry(600, 20, 100, 100);
        other->show();
    }
    void TearDown() override
    {
        // The editor goes first, while the tree it may still point to and the other window exist.
        // The queued calls run last, so that none is left over for the next test.
        free_edit_group_form();
        other.reset();
        run_queued_calls();
    }

    // Makes w the active window, as a click on it does.
    static void activate(QWidget *w)
    {
        // This only asks for activation; the window system answers later, so the state is polled
        // before going on.
        w->activateWindow();
        EXPECT_TRUE(run_events_until([w] { return QApplication::activeWindow() == w; }))
            << "window never became active";
        // Reactions to the change may be queued as well. Running them here lets a caller check the
        // delegate right after activate().
        run_queued_calls();
    }
    TEditGroupForm &start(const QRect &row = QRect(100, 100, 220, 24))
    {
        // The focus goes back to the tree between edits. (The offscreen
        // platform keeps a hidden window as its focus window, and would
        // not activate it again when it is shown.)
        if (QApplication::activeWindow() != other.get())
            activate(other.get());
        // The editor gets a plain pointer to the tree, which therefore has to outlive the edit; as
        // a fixture member it lasts beyond TearDown.
        edit_group(folder_group(), row, &tree);
        TEditGroupForm &form = edit_group_form();
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(run_events_until([&] { return QApplication::activeWindow() == &form; }));
        return form;
    }
    // Opens the picker with the icon button and waits until it is active.
    TGroupIconSelectForm *open_picker(TEditGroupForm &form)
    {
        form.icon_button()->click();
        TGroupIconSelectForm *picker = form.icon_select_form();
        // Clicking an icon or pressing Escape before the picker is active would test a different
        // order of focus changes than a user produces.
        EXPECT_TRUE(run_events_until([picker] { return QApplication::activeWindow() == picker; }));
        run_queued_calls();
        return picker;
    }

    RecordingTree tree;
    std::unique_ptr<QWidget> other;
};

} // namespace

TEST_F(EditGroupForm, ThePickersButtonsGiveTheStoredIconNames)
{
    struct Case {
        int number;
        const char *name;
    };
    // Number 5 is padded to two digits, 91 and 179 stay as they are, and 66 has a name outside the
    // number pattern. Each round starts again from icon-03, so a name left over from the round
    // before cannot pass.
    for (const Case c : {Case{66, "iocn-Introduce"},
                         Case{91, "icon-91"},
                         Case{5, "icon-05"},
                         Case{10, "icon-10"},
                         Case{179, "icon-179"}}) {
        TEditGroupForm &form = start();
        TGroupIconSelectForm *picker = open_picker(form);
        ASSERT_TRUE(picker->isVisible());
        EXPECT_TRUE(form.showing_icon_select());
        picker->icon_button(c.number)->click();
        run_queued_calls();
        EXPECT_FALSE(picker->isVisible());
        EXPECT_FALSE(form.showing_icon_select());
        EXPECT_TRUE(form.icon_changed());
        EXPECT_EQ(form.icon_name(), c.name);
        // The icon button shows the chosen picture.
        EXPECT_EQ(form.icon_button()->image().cacheKey(), picker->icon_button(c.number)->image().cacheKey()) << c.name;
        QTest::keyClick(form.edt_name(), Qt::Key_Return);
        // last() on an empty list is undefined, so the test stops here if Return committed
        // nothing.
        ASSERT_FALSE(tree.edited.isEmpty());
        EXPECT_EQ(tree.edited.last(), (QStringList{"guid-1", "Travel", c.name}));
    }
    EXPECT_EQ(tree.cancelled, 0);
}

TEST_F(EditGroupForm, ThePickerShowsEveryIconInItsOrder)
{
    TEditGroupForm &form = start();
    TGroupIconSelectForm *picker = open_picker(form);
    // Ten columns and seventeen rows at a pitch of 30 with a margin of 5: 10 * 30 + 5 = 305 wide
    // and 17 * 30 + 5 = 515 high.
    EXPECT_EQ(picker->size(), QSize(305, 515));
    const QList<int> &order = group_icon_picker_order();
    ASSERT_EQ(order.size(), 165);
    ASSERT_EQ(picker->icon_buttons().size(), 165);
    // 1-20, 91-101, 21-66, 81-90, 102-179, ten to a row.
    const int firsts[][2] = {
        {0, 1}, {19, 20}, {20, 91}, {30, 101}, {31, 21}, {76, 66}, {77, 81}, {86, 90}, {87, 102}, {164, 179}};
    // Each pair is a position and the number expected there, taken at the ends of the runs. The
    // runs hold 20, 11, 46, 10 and 78 icons, 165 in all; so 91-101 fill positions 20-30 and 21
    // follows at 31.
    for (const auto &f : firsts)
        EXPECT_EQ(order[f[0]], f[1]) << f[0];
    for (int i = 0; i < order.size(); ++i) {
        TkqButton *button = picker->icon_button(order[i]);
        // Position 20, which is icon 91, falls in column 0 of row 2 and so lies at (5, 65).
        EXPECT_EQ(button->geometry(), QRect(5 + (i % 10) * 30, 5 + (i / 10) * 30, 25, 25)) << order[i];
        EXPECT_FALSE(button->image().isNull()) << order[i];
    }
}

TEST_F(EditGroupForm, EscapeCancelsOnceAndTheDeactivationCommitsNothing)
{
    TEditGroupForm &form = start();
    form.edt_name()->setText("Renamed");
    QTest::keyClick(form.edt_name(), Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    // The closed editor now sees another window become active. That must not count as leaving it,
    // or the renamed text would be committed after the cancel.
    activate(other.get());
    run_events_for(20);
    EXPECT_EQ(tree.cancelled, 1);
    EXPECT_TRUE(tree.edited.isEmpty());
    // A finished edit lets go of its delegate, so a late event has nobody to report to.
    EXPECT_EQ(form.delegate(), nullptr);
    EXPECT_TRUE(form.edt_name()->text().isEmpty());
}

TEST_F(EditGroupForm, LeavingTheEditorCommitsTheName)
{
    TEditGroupForm &form = start();
    // The whole name is selected at the start, so the typed letters replace it; otherwise the
    // commit below would hold both words.
    EXPECT_EQ(form.edt_name()->selectedText(), "Travel");
    QTest::keyClicks(form.edt_name(), "Trips");
    activate(other.get());
    // Exactly one commit: hiding the editor as it loses the focus must not send a second.
    ASSERT_EQ(tree.edited.size(), 1);
    EXPECT_EQ(tree.edited[0], (QStringList{"guid-1", "Trips", "icon-03"}));
    EXPECT_EQ(tree.cancelled, 0);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(EditGroupForm, AnIconChosenThenAnotherWindowCommitsNameAndIcon)
{
    TEditGroupForm &form = start();
    form.edt_name()->setText("Renamed");
    TGroupIconSelectForm *picker = open_picker(form);
    // The editor lost the focus to its picker: nothing is committed.
    EXPECT_TRUE(tree.edited.isEmpty());
    EXPECT_TRUE(form.isVisible());
    picker->icon_button(12)->click();
    // Choosing an icon closes the picker and hands the activation back to the editor. The edit is
    // still open then, and only the next change of window commits it.
    EXPECT_TRUE(run_events_until([&] { return QApplication::activeWindow() == &form; }));
    run_queued_calls();
    EXPECT_TRUE(tree.edited.isEmpty());
    activate(other.get());
    ASSERT_EQ(tree.edited.size(), 1);
    EXPECT_EQ(tree.edited[0], (QStringList{"guid-1", "Renamed", "icon-12"}));
    EXPECT_EQ(tree.cancelled, 0);
}

// The counterpart of the test before: leaving from the open picker drops the edit, the new name
// included, while leaving from the editor keeps it.
TEST_F(EditGroupForm, ThePickerOpenedThenAnotherWindowCancels)
{
    TEditGroupForm &form = start();
    form.edt_name()->setText("Renamed");
    TGroupIconSelectForm *picker = open_picker(form);
    activate(other.get());
    // Time for a late commit or a second cancel to show up before the counts are checked.
    run_events_for(20);
    EXPECT_EQ(tree.cancelled, 1);
    EXPECT_TRUE(tree.edited.isEmpty());
    EXPECT_FALSE(picker->isVisible());
    EXPECT_FALSE(form.isVisible());
}

TEST_F(EditGroupForm, EscapeInThePickerReturnsToTheEditor)
{
    TEditGroupForm &form = start();
    TGroupIconSelectForm *picker = open_picker(form);
    // Escape ends only the picker. The editor has to survive the change of focus back to it
    // without a commit or a cancel.
    QTest::keyClick(picker, Qt::Key_Escape);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_TRUE(run_events_until([&] { return QApplication::activeWindow() == &form; }));
    run_events_for(20);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.icon_changed());
    EXPECT_TRUE(tree.edited.isEmpty());
    EXPECT_EQ(tree.cancelled, 0);
    // The keypad's Enter commits like Return. An edit that changed nothing is still reported, with
    // the old name and icon.
    QTest::keyClick(form.edt_name(), Qt::Key_Enter);
    ASSERT_EQ(tree.edited.size(), 1);
    EXPECT_EQ(tree.edited[0], (QStringList{"guid-1", "Travel", "icon-03"}));
}

TEST_F(EditGroupForm, ALocalFolderKeepsItsPictureAndCommitsItsKey)
{
    TkqExternalFolder folder(
        QStringLiteral("/home/u/notes/"), QStringLiteral("/home/u/notes"), QString(), 0, 0, false, false, true);
    edit_external_folder(folder, QRect(100, 100, 220, 24), &tree);
    TEditGroupForm &form = edit_group_form();
    EXPECT_EQ(form.edt_name()->text(), "notes");
    EXPECT_FALSE(form.icon_button()->isEnabled());
    // The pictures depend on the resolution of the form's screen, so the list is fetched for the
    // same value before it is compared.
    const TkqImageArray list = group_images_for_ppi(picture_ppi(&form));
    ASSERT_GT(list.size(), kExtFolderImageIndex);
    // Null images share one cache key, so without this check the comparison below could pass with
    // no picture at all.
    EXPECT_FALSE(list[kExtFolderImageIndex].isNull());
    // Equal cache keys mean that the button holds this very picture and not merely one that looks
    // like it.
    EXPECT_EQ(form.icon_button()->image().cacheKey(), list[kExtFolderImageIndex].cacheKey());
    QTest::keyClick(form.edt_name(), Qt::Key_Return);
    ASSERT_EQ(tree.edited.size(), 1);
    // The commit names the folder by "ext:" and its path with the closing slash, and gives a fixed
    // icon name.
    EXPECT_EQ(tree.edited[0], (QStringList{"ext:/home/u/notes/", "notes", "ext_folder"}));

    // The next folder gets its own picture and an enabled button back.
    TEditGroupForm &again = start();
    EXPECT_TRUE(again.icon_button()->isEnabled());
    EXPECT_EQ(again.icon_button()->image().cacheKey(),
              list[images().get_group_image_idx(QStringLiteral("group_icon_03"))].cacheKey());
}

TEST_F(EditGroupForm, TheEditorLiesOverItsRowAndAboveTheBottomLimit)
{
    struct Case {
        int row_top;
        int expected_top;
    };
    // Row 24 high; the editor 45, centred on it; the limit at 400.
    tree.bottom_limit = 400;
    // Centring gives (24 - 45) / 2, cut to -10. A row at 365 puts the editor at 355, where it ends
    // exactly at 400; a row at 366 would end it at 401, so it is held at 355.
    for (const Case c : {Case{100, 100 - 10}, Case{365, 365 - 10}, Case{366, 400 - 45}, Case{376, 400 - 45}}) {
        TEditGroupForm &form = start(QRect(40, c.row_top, 220, 24));
        EXPECT_EQ(form.geometry(), QRect(40, c.expected_top, 220, 45)) << c.row_top;
        QTest::keyClick(form.edt_name(), Qt::Key_Escape);
    }
}

TEST_F(EditGroupForm, TheEditorsLayout)
{
    TEditGroupForm &form = start(QRect(40, 100, 240, 24));
    EXPECT_EQ(form.icon_button()->geometry(), QRect(10, 10, 25, 25));
    EXPECT_EQ(form.icon_button()->round_corner(), 3);
    const QRect field = form.edt_name()->geometry();
    // The field starts 10 to the right of the button, which ends at 35, and leaves 15 free at the
    // right edge: 240 - 45 - 15 = 180 wide.
    EXPECT_EQ(field, QRect(45, 12, 240 - 45 - 15, 20));
    // The shape frames the field with 5 on each side, here (40, 7) with a size of 190 by 30.
    EXPECT_EQ(form.shape()->geometry(), field.adjusted(-5, -5, 5, 5));
    EXPECT_EQ(form.edt_name()->font().pointSize(), 10);
}

TEST_F(EditGroupForm, ThePickerOpensBelowOrAboveWithinTheWorkArea)
{
    // Screen sizes differ between platforms, so the expected places are worked out from the actual
    // work area.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_GE(work.height(), 515 + 45);
    struct Case {
        int editor_top;
        int picker_top;
    };
    // The editor's top decides the side, and the middle itself still counts as the upper half. In
    // a work area from 0 to 800, an editor at 400 gets its picker at min(447, 285) = 285 and one
    // at 401 gets it at max(0, -116) = 0.
    const int half = work.top() + work.height() / 2;
    // One past the last pixel row; QRect::bottom() would be one less.
    const int bottom = work.top() + work.height();
    const Case cases[] = {
        // Upper half: below the editor, moved up to end at the work area's
        // bottom when it would pass it.
        {work.top() + 10, std::min(work.top() + 10 + 45 + 2, bottom - 515)},
        {half, std::min(half + 45 + 2, bottom - 515)},
        // Lower half: above it, never above the work area's top.
        {half + 1, std::max(work.top(), half + 1 - 515 - 2)},
        {bottom - 45, std::max(work.top(), bottom - 45 - 515 - 2)},
    };
    for (const Case &c : cases) {
        // A row whose editor (centred on it) starts at the wanted top.
        TEditGroupForm &form = start(QRect(40, c.editor_top + 10, 220, 24));
        // The picker is placed from the editor, so a shifted editor would make the check below
        // meaningless.
        ASSERT_EQ(form.y(), c.editor_top);
        TGroupIconSelectForm *picker = open_picker(form);
        EXPECT_EQ(picker->pos(), QPoint(40, c.picker_top)) << c.editor_top;
        EXPECT_GE(picker->y(), work.top());
        EXPECT_LE(picker->geometry().bottom(), work.bottom());
        // The picker closes before the editor, and the queued calls between them give the focus
        // back, so each round ends with a plain cancel.
        QTest::keyClick(picker, Qt::Key_Escape);
        run_queued_calls();
        QTest::keyClick(form.edt_name(), Qt::Key_Escape);
    }
}

TEST_F(EditGroupForm, ShutDownAndHideEditGroup)
{
    TEditGroupForm &form = start();
    // The message is posted and handled later, so the test waits for the editor to disappear. A
    // shutdown cancels the edit, while hide_edit_group() below commits it.
    messages().post_message(MSG_SHUTTING_DOWN);
    EXPECT_TRUE(run_events_until([&] { return !form.isVisible(); }));
    run_events_for(20);
    EXPECT_EQ(tree.cancelled, 1);
    EXPECT_TRUE(tree.edited.isEmpty());

    // The same instance opens again, so the reference taken above stays valid.
    start();
    form.edt_name()->setText("Kept");
    hide_edit_group();
    ASSERT_EQ(tree.edited.size(), 1);
    EXPECT_EQ(tree.edited[0], (QStringList{"guid-1", "Kept", "icon-03"}));
    EXPECT_FALSE(form.isVisible());
    // Nothing to commit once hidden.
    hide_edit_group();
    EXPECT_EQ(tree.edited.size(), 1);
}

} // namespace edit_group_form_test
