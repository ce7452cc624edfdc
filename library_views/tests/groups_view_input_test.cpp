#include "library_views/tests/groups_view_fixture.h"

#include "library/external_folders.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "library_views/edit_group_form.h"
#include "library_views/groups_dialogs.h"
#include "library_views/sheets_view.h"

#include <QtCore/QUrl>

#include <unistd.h>

namespace groups_view_input_test {

using GroupsViewInput = GroupsViewTest;
namespace gvgeo = groups_view_geometry;

// Rows as the tree paints them at 96 PPI: search 80, all 110, tavlo 140,
// Trash 170; then the Inbox 220, A 250, B 280, B1 310 (level 1), B1a 340
// (level 2), C 370.
QList<gvgeo::DropRow> drop_table()
{
    QList<gvgeo::DropRow> rows;
    const auto add = [&rows](const QString &key, int top, int level, int section, int parent) {
        gvgeo::DropRow r;
        r.key = key;
        r.top = top;
        r.bottom = top + 28;
        r.level = level;
        r.section = section;
        r.parent = parent;
        rows.append(r);
    };
    add("search", 80, 0, 1, -1);
    add("all", 110, 0, 1, -1);
    add("tavlo", 140, 0, 1, -1);
    add("1", 170, 0, 1, -1);
    add("0", 220, 0, 2, -1);
    add("A", 250, 0, 2, -1);
    add("B", 280, 0, 2, -1);
    add("B1", 310, 1, 2, 6);
    add("B1a", 340, 2, 2, 7);
    add("C", 370, 0, 2, -1);
    return rows;
}

TEST(GroupsViewDropPlace, PointerPlacesTheDropIntoOrBetweenRows)
{
    const QList<gvgeo::DropRow> rows = drop_table();
    const auto key = [&rows](int i) { return i < 0 ? QString("-") : rows.at(i).key; };
    struct Case {
        int x, y;
        const char *into;
        bool valid;
        const char *parent, *predecessor;
        int level, line_y;
    } cases[] = {
        {100, 264, "A", true, "-", "-", -1, -1},      // onto a folder
        {100, 252, "A", true, "-", "-", -1, -1},      // 2 px inside the top
        {100, 184, "1", true, "-", "-", -1, -1},      // onto Trash
        {100, 234, "0", false, "-", "-", -1, -1},     // onto the Inbox
        {100, 154, "tavlo", false, "-", "-", -1, -1}, // onto Tavlo
        {100, 139, "-", false, "-", "-", -1, -1},     // between All and Tavlo
        {100, 219, "-", false, "-", "-", -1, -1},     // just above the Inbox
        {100, 249, "-", true, "-", "0", 0, 248},      // below the Inbox: after it at top level
        {100, 309, "-", true, "B", "-", 1, 308},      // below an expanded folder: its first child
        {30, 369, "-", true, "-", "B", 0, 368},       // below a deep row, pointer far left
        {50, 369, "-", true, "B", "B1", 1, 368},      // ... at level 1
        {100, 369, "-", true, "B1", "B1a", 2, 368},   // ... at level 2
        {100, 399, "-", true, "-", "C", 0, 398},      // below the last row
    };
    for (const Case &c : cases) {
        const gvgeo::DropPlace p = gvgeo::folder_drop_place(rows, c.x, c.y, [](int v) { return v; });
        SCOPED_TRACE(QString("x %1 y %2").arg(c.x).arg(c.y).toStdString());
        EXPECT_EQ(key(p.into), c.into);
        EXPECT_EQ(p.valid, c.valid);
        if (p.into < 0 && c.valid) {
            EXPECT_EQ(key(p.parent), c.parent);
            EXPECT_EQ(key(p.predecessor), c.predecessor);
            EXPECT_EQ(p.level, c.level);
            EXPECT_EQ(p.line_y, c.line_y);
        }
    }
}

TEST(GroupsViewDropPlace, LineLevelFollowsTheRowsAndThePointer)
{
    const auto id = [](int v) { return v; };
    EXPECT_EQ(gvgeo::drop_line_level(0, 1, 0, id), 1);
    EXPECT_EQ(gvgeo::drop_line_level(1, 1, 500, id), 1);
    // From level 3 down to 0: the first level whose mark lies right of x.
    EXPECT_EQ(gvgeo::drop_line_level(3, 0, 40, id), 0);
    EXPECT_EQ(gvgeo::drop_line_level(3, 0, 41, id), 1);
    EXPECT_EQ(gvgeo::drop_line_level(3, 0, 70, id), 2);
    EXPECT_EQ(gvgeo::drop_line_level(3, 0, 500, id), 3);
}

class GroupsViewDrag : public GroupsViewTest
{
protected:
    // Presses on the row's title and moves by dx with the left button
    // held; true when a drag began.
    bool press_and_move(const QString &key, int dx)
    {
        const QPoint at = title_point(key);
        QTest::mousePress(view, Qt::LeftButton, {}, at);
        const int before = view->drags;
        move_to(at + QPoint(dx, 0), Qt::LeftButton);
        return view->drags > before;
    }

    // Drags the folder from its title to the point and drops it there.
    bool drag_folder(const QString &key, const QPoint &to)
    {
        if (!press_and_move(key, 12))
            return false;
        GroupsScriptedDrag drag{view, view->last_drag->mimeData()};
        drag.move_to(to);
        const bool dropped = drag.drop_at(to);
        view->end_folder_drag();
        EXPECT_TRUE(settle());
        view->reload_groups(false);
        paint();
        return dropped;
    }

    // The point between two rows (just below the upper one) at x.
    QPoint below(const QString &key, int x = 100) const
    {
        const QRect r = view->row(key)->rect;
        return QPoint(x, r.top() + r.height() + 1);
    }

    static TkqStringArray child_keys(const QString &parent)
    {
        TkqStringArray keys;
        const QList<TkqGroup *> *list =
            parent.isEmpty() ? &groups().get_groups() : groups().get_group_by_guid(parent)->children();
        for (TkqGroup *g : list ? *list : QList<TkqGroup *>()) {
            if (g->guid() == "0" || g->guid() == "1" || g->guid().at(0).isUpper())
                keys << g->guid();
        }
        return keys;
    }
};

TEST_F(GroupsViewDrag, NinePixelsStartNoDragTenDoAndTheDataNamesThisProcess)
{
    standard_library();
    build();
    EXPECT_FALSE(press_and_move("A", 9));
    move_to(title_point("A") + QPoint(10, 0), Qt::LeftButton);
    ASSERT_EQ(view->drags, 1);
    EXPECT_EQ(view->dragging_groups(), QStringList{"A"});
    EXPECT_TRUE(view->dragging_started());
    EXPECT_EQ(view->last_drag->mimeData()->data(TkqGroupsView::groups_mime_type()),
              QByteArray::number(qint64(::getpid())));
}

TEST_F(GroupsViewDrag, BuiltInRowsNeverDragForTheRestOfThePress)
{
    standard_library();
    add_tag_row("t1", "Red", 0, 1, 0, 0, "#FF3B30");
    exec("INSERT OR REPLACE INTO info (key, value) VALUES ('exp_tags_root', '1')");
    build();
    for (const QString key : {"all", "0", "1", "tag:t1", "tavlo"}) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(press_and_move(key, 15));
        // Later moves of the same press over a folder start nothing either.
        move_to(title_point("A"), Qt::LeftButton);
        move_to(title_point("C"), Qt::LeftButton);
        EXPECT_EQ(view->drags, 0);
        QTest::mouseRelease(view, Qt::LeftButton, {}, title_point("C"));
        run_queued_calls();
        paint();
    }
    // Esc forgets the press: no later move of it starts a drag.
    QTest::mousePress(view, Qt::LeftButton, {}, title_point("A"));
    view->escape();
    move_to(title_point("A") + QPoint(30, 0), Qt::LeftButton);
    EXPECT_EQ(view->drags, 0);
    QTest::mouseRelease(view, Qt::LeftButton, {}, title_point("A") + QPoint(30, 0));
    run_queued_calls();
    paint();

    // A folder dragged along with a selected built-in row travels alone.
    TkqGroupsViewTestAccess::select(*view, {"0", "A"});
    EXPECT_TRUE(press_and_move("A", 12));
    EXPECT_EQ(view->dragging_groups(), QStringList{"A"});
}

TEST_F(GroupsViewDrag, FoldersMoveIntoAndBetweenRowsAndTheTableFollows)
{
    standard_library();
    exec("UPDATE groups SET expanded = 1 WHERE guid = 'B1'");
    build();
    // Into another folder.
    EXPECT_TRUE(drag_folder("A", center("C")));
    EXPECT_EQ(folder_state("A").section(',', 2, 2), "C");
    EXPECT_EQ(scheduler.count("set_need_sync_groups_and_sheets"), 1);
    // Between a folder and its first child: first among its children.
    EXPECT_TRUE(drag_folder("A", below("B")));
    EXPECT_EQ(child_keys("B"), TkqStringArray({"A", "B1", "B2"}));
    // Below a deep row, pointer at level 1: after B1 under B.
    EXPECT_TRUE(drag_folder("C", below("B1a", 50)));
    EXPECT_EQ(child_keys("B"), TkqStringArray({"A", "B1", "C", "B2"}));
    // A shallower level: back to the top, right after the Inbox.
    EXPECT_TRUE(drag_folder("C", below("0")));
    EXPECT_EQ(folder_state("C").section(',', 2, 2), "");
    EXPECT_EQ(child_keys(""), TkqStringArray({"1", "0", "C", "B"}));
    // Onto Trash: moved there.
    EXPECT_TRUE(drag_folder("C", center("1")));
    EXPECT_TRUE(groups().is_trash_group("C"));
    EXPECT_EQ(folder_state("C").section(',', 2, 2), "1");
}

TEST_F(GroupsViewDrag, TheInboxOwnDescendantsAndForeignDataAreRefused)
{
    standard_library();
    exec("UPDATE groups SET expanded = 1 WHERE guid = 'B1'");
    build();
    const QString before = folder_state("B") + folder_state("A");
    EXPECT_FALSE(drag_folder("A", center("0")));
    EXPECT_FALSE(drag_folder("B", center("B1a")));
    EXPECT_FALSE(drag_folder("B", below("B1")));
    EXPECT_EQ(folder_state("B") + folder_state("A"), before);

    // The folder type from another process moves nothing.
    ASSERT_TRUE(press_and_move("A", 12));
    QMimeData foreign;
    foreign.setData(TkqGroupsView::groups_mime_type(), QByteArray::number(qint64(::getpid()) + 1));
    GroupsScriptedDrag drag{view, &foreign};
    EXPECT_FALSE(drag.move_to(center("C")));
    EXPECT_FALSE(drag.drop_at(center("C")));
    view->end_folder_drag();
    ASSERT_TRUE(settle());
    EXPECT_EQ(folder_state("A").section(',', 2, 2), "");
    EXPECT_EQ(scheduler.count("set_need_sync_groups_and_sheets"), 0);
}

TEST_F(GroupsViewDrag, TheDropLineShowsWhileDraggingAndClearsAtTheEnd)
{
    standard_library();
    build();
    ASSERT_TRUE(press_and_move("A", 12));
    GroupsScriptedDrag drag{view, view->last_drag->mimeData()};
    EXPECT_TRUE(drag.move_to(below("0")));
    EXPECT_EQ(view->dragging_over_y(), view->row("0")->rect.top() + 28);
    EXPECT_EQ(view->dragging_over_level(), 0);
    EXPECT_TRUE(drag.move_to(center("C")));
    EXPECT_EQ(view->dragging_over_group(), view->row("C"));
    EXPECT_EQ(view->dragging_over_y(), -1);
    view->end_folder_drag();
    EXPECT_FALSE(view->dragging_over_group());
    EXPECT_TRUE(view->dragging_groups().isEmpty());
    // The press ended with the drag: a plain move starts nothing.
    move_to(title_point("C"), Qt::NoButton);
    EXPECT_EQ(view->drags, 1);
}

TEST_F(GroupsViewDrag, DraggingNearTheBottomScrollsOneStepPerTick)
{
    standard_library();
    extra_folders();
    build();
    view->resize(kTreeWidth, 400);
    paint();
    TkqTestClock clock;
    ASSERT_TRUE(press_and_move("A", 12));
    GroupsScriptedDrag drag{view, view->last_drag->mimeData()};
    drag.move_to(QPoint(100, 390));
    clock.advance(100);
    EXPECT_EQ(view->top_offset(), 90);
    clock.advance(100);
    EXPECT_EQ(view->top_offset(), 180);
    drag.move_to(QPoint(100, 200));
    clock.advance(100);
    EXPECT_EQ(view->top_offset(), 180);
    drag.move_to(QPoint(100, 100));
    clock.advance(100);
    EXPECT_EQ(view->top_offset(), 90);
    view->end_folder_drag();
}

TEST_F(GroupsViewInput, SheetsMoveOnlyOntoFoldersTheInboxAndTrash)
{
    standard_library();
    add_tag_row("t1", "Red", 0, 1, 0, 0, "#FF3B30");
    exec("INSERT OR REPLACE INTO info (key, value) VALUES ('exp_tags_root', '1')");
    const QString notes = folder("notes");
    external_folders().add_folder(notes);
    ASSERT_TRUE(settle_folders());
    build();
    pane.dropping = {"s1"};
    QMimeData rows;
    rows.setData(TkqSheetsView::sheets_mime_type(), QByteArray::number(qint64(::getpid())));
    struct Case {
        QString row;
        bool moves;
    } cases[] = {{"tavlo", false},
                 {"all", false},
                 {"tag:t1", false},
                 {"ext:" + notes, false},
                 {"search", false},
                 {"0", true},
                 {"C", true},
                 {"1", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row.toStdString());
        paint();
        GroupsScriptedDrag drag{view, &rows};
        EXPECT_EQ(drag.move_to(center(c.row)), c.moves);
        EXPECT_EQ(view->dragging_over_group(), c.moves ? view->row(c.row) : nullptr);
        EXPECT_EQ(drag.drop_at(center(c.row)), c.moves);
        ASSERT_TRUE(settle());
        if (c.moves)
            EXPECT_EQ(field("s1", "folder"), c.row);
        else
            EXPECT_NE(field("s1", "folder"), c.row);
    }
    // The pane keeps the sheet: nothing moves.
    pane.allow_change = false;
    paint();
    GroupsScriptedDrag drag{view, &rows};
    EXPECT_FALSE(drag.drop_at(center("A")));
    ASSERT_TRUE(settle());
    EXPECT_EQ(field("s1", "folder"), "1");
    // Rows the list cannot move now are refused.
    pane.allow_change = true;
    pane.sheets_movable = false;
    GroupsScriptedDrag again{view, &rows};
    EXPECT_FALSE(again.move_to(center("A")));
    view->sheets_dragend();
    EXPECT_FALSE(view->dragging_over_group());
}

TEST_F(GroupsViewInput, OnlyImportableLocalFilesOfADropAreImported)
{
    standard_library();
    build();
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/report.docx"),
                   QUrl::fromLocalFile("/tmp/Notes.MD"),
                   QUrl("https://example.com/remote.md"),
                   QUrl::fromLocalFile("/tmp/plain.txt")});
    GroupsScriptedDrag drag{view, &files};
    EXPECT_TRUE(drag.move_to(center("A")));
    EXPECT_TRUE(drag.drop_at(center("A")));
    EXPECT_EQ(pane.calls.filter("import:"), QStringList{"import:A:/tmp/Notes.MD|/tmp/plain.txt"});
    GroupsScriptedDrag onto_all{view, &files};
    EXPECT_FALSE(onto_all.move_to(center("all")));
    EXPECT_FALSE(onto_all.drop_at(center("all")));

    QMimeData docx;
    docx.setUrls({QUrl::fromLocalFile("/tmp/report.docx")});
    GroupsScriptedDrag other{view, &docx};
    EXPECT_FALSE(other.move_to(center("0")));
    EXPECT_FALSE(other.drop_at(center("0")));
    EXPECT_EQ(pane.calls.filter("import:").size(), 1);
}

TEST_F(GroupsViewInput, CtrlAndShiftClicksAndTheTableFollows)
{
    standard_library();
    add_tag_row("t1", "Red", 0, 1, 0, 0, "#FF3B30");
    exec("INSERT OR REPLACE INTO info (key, value) VALUES ('exp_tags_root', '1')");
    build();
    click(title_point("A"));
    click(title_point("C"), Qt::ControlModifier);
    EXPECT_EQ(view->selected_in_order(), TkqStringArray({"A", "C"}));
    EXPECT_EQ(folder_state("C"), "1,0,,3");
    // Ctrl on a selected row takes it out.
    click(title_point("A"), Qt::ControlModifier);
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"C"});
    EXPECT_EQ(folder_state("A"), "0,0,,1");

    // A Shift range passes only rows that can be seen: Beta deep lies in
    // the collapsed Beta one.
    click(title_point("A"));
    click(title_point("C"), Qt::ShiftModifier);
    EXPECT_EQ(view->selected_in_order(), TkqStringArray({"A", "B", "B1", "B2", "C"}));
    EXPECT_EQ(folder_state("B1a"), "0,0,B1,1");
    EXPECT_EQ(folder_state("B2"), "1,0,B,2");
    EXPECT_EQ(sheets().cur_groups().size(), 5);

    // A tag with Ctrl while folders are selected: only tags remain.
    click(title_point("tag:t1"), Qt::ControlModifier);
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"tag:t1"});
    EXPECT_EQ(folder_state("A"), "0,0,,1");
    EXPECT_EQ(scalar("SELECT value FROM info WHERE key = 'sel_tag:t1'"), "1");

    // Ctrl on a folder while the Tags row is selected selects it alone.
    click(title_point("tags_root"));
    click(title_point("A"), Qt::ControlModifier);
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"A"});

    // Shift while All is selected selects the folder alone.
    click(title_point("all"));
    click(title_point("B"), Qt::ShiftModifier);
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"B"});
    EXPECT_GE(pane.count("escape"), 6);
}

TEST_F(GroupsViewInput, CtrlOnAFolderReplacesASelectedLocalFolder)
{
    standard_library();
    const QString notes = folder("notes");
    external_folders().add_folder(notes);
    ASSERT_TRUE(settle_folders());
    build();
    ASSERT_EQ(view->selected_in_order(), TkqStringArray{"ext:" + notes});
    click(title_point("A"), Qt::ControlModifier);
    EXPECT_EQ(view->selected_in_order(), TkqStringArray{"A"});
    EXPECT_FALSE(external_folders().get_external_folder_by_key(notes)->selected());
}

TEST_F(GroupsViewInput, DoubleClicksEditUnlockOrToggle)
{
    standard_library();
    add_folder("L", "", 0, 9, "Locked");
    exec("UPDATE groups SET locked = 1 WHERE guid = 'L'");
    build();
    // Press, release, the second press as the double click, release.
    const auto double_click = [this](const QPoint &at) {
        click(at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick,
                        QPointF(at),
                        QPointF(view->mapToGlobal(at)),
                        Qt::LeftButton,
                        Qt::LeftButton,
                        Qt::NoModifier);
        QApplication::sendEvent(view, &dbl);
        QTest::mouseRelease(view, Qt::LeftButton, {}, at);
        run_queued_calls();
        paint();
    };
    int prompts = 0;
    groups_view_dialogs().input_text =
        [&prompts](const QString &, const QString &, QString &, bool, const TkqNotifyEvent &, QWidget *) {
            ++prompts;
            return false;
        };
    // The inline editor opened on A (the dialog state began).
    double_click(title_point("A"));
    EXPECT_TRUE(TkqBaseView::is_showing_dlg());
    EXPECT_EQ(prompts, 0);
    edit_group_form().close_edit(true);
    ASSERT_TRUE(run_events_until([] { return !TkqBaseView::is_showing_dlg(); }, 5000));
    double_click(title_point("L"));
    EXPECT_EQ(prompts, 1);
    TkqTestClock clock;
    PTkqGroupsViewGroup b = view->row("B");
    double_click(QPoint(b->expflag_rect.left() + 2, b->rect.center().y()));
    clock.advance(200);
    EXPECT_FALSE(view->row("B")->expanded);
    EXPECT_EQ(prompts, 1);
    reset_groups_view_dialogs();
    free_edit_group_form();
}

TEST_F(GroupsViewInput, RightClicksPopTheMenuWithItsTargets)
{
    standard_library();
    build();
    click(title_point("A"));
    click(title_point("C"), Qt::ControlModifier);
    click(title_point("C"), {}, Qt::RightButton);
    ASSERT_EQ(view->menus.size(), 1);
    EXPECT_TRUE(view->is_applied("A"));
    EXPECT_TRUE(view->is_applied("C"));
    click(title_point("B"), {}, Qt::RightButton);
    EXPECT_TRUE(view->is_applied("B"));
    EXPECT_FALSE(view->is_applied("A"));
    EXPECT_EQ(view->selected_in_order(), TkqStringArray({"A", "C"}));
    // Below the last row: the menu with no targets.
    click(QPoint(100, 650), {}, Qt::RightButton);
    EXPECT_EQ(view->menus.size(), 3);
    EXPECT_TRUE(view->selected_groups(true).isEmpty());
    // Not over the header.
    click(QPoint(100, 40), {}, Qt::RightButton);
    EXPECT_EQ(view->menus.size(), 3);
}

TEST_F(GroupsViewInput, ButtonsEdgeBandsAndThePointerNearTheTop)
{
    standard_library();
    build();
    click(center("newsheet"));
    EXPECT_EQ(pane.count("new_sheet"), 1);
    // The bands at the top, left and bottom edges belong to the window.
    for (const QPoint &at : {QPoint(100, 2), QPoint(2, 264), QPoint(100, 697)}) {
        QTest::mousePress(view, Qt::LeftButton, {}, at);
        EXPECT_FALSE(view->mousedown_group()) << at.x() << "," << at.y();
        QTest::mouseRelease(view, Qt::LeftButton, {}, at);
    }
    QTest::mousePress(view, Qt::LeftButton, {}, title_point("A"));
    EXPECT_EQ(view->mousedown_group(), view->row("A"));
    QTest::mouseRelease(view, Qt::LeftButton, {}, title_point("A"));
    pane.calls.clear();
    move_to(QPoint(100, 15));
    move_to(QPoint(100, 21));
    EXPECT_EQ(pane.calls.filter("mouse_move:").size(), 1);
    EXPECT_EQ(view->mouseover_group(), nullptr);
    move_to(title_point("A"));
    EXPECT_EQ(view->mouseover_group(), view->row("A"));
}

} // namespace groups_view_input_test
