#pragma once
// The folder tree over a real keyed library and real local folders, with a
// recording library pane, the menu and the drag loop replaced so that
// nothing blocks, and a test clock for the animation.

#include "core/tests/event_loop_wait.h"
#include "library/tests/local_folder_fixture.h"
#include "library_views/groups_view.h"
#include "testing/recording_api_scheduler.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"
#include "library_views/tests/view_screenshots.h"

#include <QtCore/QDir>
#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtGui/QDropEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtTest/QTest>

class TkqGroupsViewTestAccess
{
public:
    static PTkqGroupsViewGroup &last_sel(TkqGroupsView &v) { return v.m_last_sel_group; }
    static PTkqGroupsViewGroup &mousedown(TkqGroupsView &v) { return v.m_mousedown_group; }
    static PTkqGroupsViewGroup &mouseover(TkqGroupsView &v) { return v.m_mouseover_group; }
    static PTkqGroupsViewGroup &drop_row(TkqGroupsView &v) { return v.m_dragging_over_group; }
    static PTkqGroupsViewGroup &right_click(TkqGroupsView &v) { return v.m_right_click_group; }
    static int &drop_y(TkqGroupsView &v) { return v.m_dragging_over_y; }
    static int &drop_level(TkqGroupsView &v) { return v.m_dragging_over_level; }
    static QHash<QString, PTkqGroupsViewGroup> &selection(TkqGroupsView &v) { return v.m_selected_groups; }
    static void select(TkqGroupsView &v, const QStringList &keys)
    {
        v.m_selected_groups.clear();
        for (const QString &key : keys)
            v.m_selected_groups.insert(key, v.row(key));
    }
    static void set_dragging(TkqGroupsView &v, const QStringList &keys)
    {
        v.m_dragging_groups.clear();
        for (const QString &key : keys)
            v.m_dragging_groups.insert(key, 1);
        v.m_dragging_started = !keys.isEmpty();
    }
};

// The library pane's side, recorded.
class GroupsViewPane : public IkqGroupsViewDelegate
{
public:
    void groups_view_open_global_search() override { calls << "open_search"; }
    bool groups_view_prepare_to_set_sheet() override
    {
        calls << "prepare";
        return allow_change;
    }
    void groups_view_mouse_move(int x, int y) override { calls << QStringLiteral("mouse_move:%1,%2").arg(x).arg(y); }
    void groups_view_new_sheet() override { calls << "new_sheet"; }
    void groups_view_import_nivra_files(const TkqStringArray &files, const QString &to_group) override
    {
        calls << "import:" + to_group + ":" + files.join('|');
    }
    bool groups_view_dragging_sheets_can_be_moved() override { return sheets_movable; }
    void groups_view_dropping_sheets(TkqStringArray &guids) override { guids = dropping; }
    void groups_view_focus_changed() override { calls << "focus_changed"; }
    void groups_view_loaded() override { calls << "loaded"; }
    void groups_view_escape() override { calls << "escape"; }
    void groups_view_export_groups(const TkqStringArray &groups, bool with_subgroups, const QString &target_root,
                                   const QString &format) override
    {
        calls << "export";
        exports << QStringLiteral("%1|%2|%3|%4")
                       .arg(groups.join(','), with_subgroups ? "sub" : "flat", target_root, format);
    }

    int count(const QString &call) const { return int(calls.count(call)); }

    QStringList calls;
    QStringList exports;
    bool allow_change = true;
    bool sheets_movable = true;
    TkqStringArray dropping;
};

// The tree with its menu and drag loop recorded instead of run.
class RecordingGroupsView : public TkqGroupsView
{
public:
    using TkqGroupsView::TkqGroupsView;
    QList<QPoint> menus;
    int drags = 0;
    // The menu as the program pops it up.
    void real_popup(const QPoint &screen_pos) { TkqGroupsView::popup_context_menu(screen_pos); }
    std::unique_ptr<QDrag> last_drag;

protected:
    void popup_context_menu(const QPoint &screen_pos) override { menus << screen_pos; }
    void run_folder_drag(QDrag *drag) override
    {
        ++drags;
        last_drag.reset(drag);
    }
};

// A synthetic drag over the tree. Its source is null, as in any synthetic
// event: the tree recognises its own drags by the data.
struct GroupsScriptedDrag {
    QWidget *target;
    QMimeData *data;
    bool entered = false;

    // Leaves again: the application remembers the widget a drag entered,
    // and a later test's drag must not reach this one after it is gone.
    ~GroupsScriptedDrag()
    {
        if (entered) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(target, &leave);
        }
    }

    // The first move enters the tree (moves go to the widget entered).
    bool move_to(const QPoint &at)
    {
        if (!entered) {
            entered = true;
            QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
        }
        QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        return move.isAccepted();
    }
    bool drop_at(const QPoint &at)
    {
        if (!entered)
            move_to(at);
        QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }
};

class GroupsViewTest : public LocalFolderModel
{
protected:
    static constexpr int kTreeWidth = 220;

    void SetUp() override
    {
        LocalFolderModel::SetUp();
        register_image_resources();
        set_api_scheduler(&scheduler);
        host.resize(kTreeWidth, 700);
        view = TkqBaseView::Create<RecordingGroupsView>(&host, &host);
        view->set_delegate(&pane);
        view->setGeometry(0, 0, kTreeWidth, 700);
        view->place_controls();
    }
    void TearDown() override
    {
        delete view;
        view = nullptr;
        set_api_scheduler(nullptr);
        colors().set_theme_silently("light");
        LocalFolderModel::TearDown();
    }

    // Inbox, Trash and the folders Alpha, Beta (Beta one with Beta deep,
    // Beta two) and Cedar; Beta is expanded, Beta one is not.
    void standard_library()
    {
        add_folder("0", "", 0);
        add_folder("1", "", 0);
        add_folder("A", "", 0, 1, "Alpha");
        add_folder("B", "", 0, 2, "Beta");
        add_folder("B1", "B", 0, 1, "Beta one");
        add_folder("B1a", "B1", 0, 1, "Beta deep");
        add_folder("B2", "B", 0, 2, "Beta two");
        add_folder("C", "", 0, 3, "Cedar");
        exec("UPDATE groups SET expanded = 1 WHERE guid = 'B'");
        put_sheet("s1", "A", 1, "# One");
        put_sheet("s2", "A", 2, "# Two");
    }

    // Twenty more top-level folders, so that the tree scrolls.
    static void extra_folders()
    {
        for (int i = 0; i < 20; ++i)
            add_folder(QString("X%1").arg(i), "", 0, 10 + i, QString("Extra %1").arg(i));
    }

    // The model loads and the tree is built as at start.
    void build(bool reload_sheets = false)
    {
        load_tree();
        view->reload_groups(reload_sheets);
        ASSERT_TRUE(settle());
        paint();
    }

    // The model reloads after a change and the tree rebuilds as the pane
    // has it do for MSG_GROUPS_CHANGED.
    void rebuild()
    {
        groups().reload_groups(false);
        ASSERT_TRUE(settle());
        view->reload_groups(false);
        paint();
    }

    TkqStringArray row_keys() const
    {
        TkqStringArray keys;
        for (PTkqGroupsViewGroup r : view->rows())
            keys << r->guid;
        return keys;
    }

    void paint() { view->render(); }

    QPoint center(const QString &key) const
    {
        PTkqGroupsViewGroup r = view->row(key);
        return r && r->rect_valid ? r->rect.center() : QPoint(-1, -1);
    }

    // A point on the row's title (clear of the expander).
    QPoint title_point(const QString &key) const
    {
        PTkqGroupsViewGroup r = view->row(key);
        return r && r->rect_valid ? QPoint(r->rect.left() + 120, r->rect.center().y()) : QPoint(-1, -1);
    }

    void click(const QPoint &at, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(view, button, mods, at);
        QTest::mouseRelease(view, button, mods, at);
        run_queued_calls();
        paint();
    }

    void move_to(const QPoint &at, Qt::MouseButtons buttons = Qt::NoButton)
    {
        QMouseEvent move(
            QEvent::MouseMove, QPointF(at), QPointF(view->mapToGlobal(at)), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    }

    static QString db_value(const QString &sql, const TkqStringArray &params = {})
    {
        return column(sql, params).value(0);
    }

    // selected, expanded, parent and rank of a folder row in the table.
    static QString folder_state(const QString &guid)
    {
        const auto rows =
            db_query(conn(), "SELECT selected, expanded, parent_folder, rank FROM groups WHERE guid = ?", {guid});
        return rows.isEmpty() ? QString() : rows.first().join(',');
    }

    void screenshot(const QString &name) { save_view_screenshots(view, name); }

    QWidget host;
    RecordingGroupsView *view = nullptr;
    GroupsViewPane pane;
    RecordingAPIScheduler scheduler;
};
