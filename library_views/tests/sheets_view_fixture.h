/*
 * Builds the bed on which the sheet list is tested. SetUp puts the recording scheduler and tag
 * pop-up in place as globals, then creates the list inside a plain host widget. A test writes rows
 * to the database, calls open_and_reload to carry them through the model into the list, and paints
 * before it reads card rectangles. Input goes in as synthetic events; results are read from the
 * view, from the database, or from the call lists of the pane, pop-up and scheduler.
 */
#pragma once
// The sheet list over a real keyed library, with a recording library pane,
// the pop-ups and the drag loop replaced so that nothing blocks, and a
// test clock for the animations.

#include "core/threads.h"
#include "library/tests/local_folder_fixture.h"
#include "library_views/sheets_view.h"
#include "testing/recording_api_scheduler.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"
#include "library_views/tests/view_screenshots.h"

#include <QtCore/QDir>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtTest/QTest>

// Most accessors hand out references into the view itself, so a test can overwrite the state as
// well as read it. A reference is good only while the view lives.
class TkqSheetsViewTestAccess
{
public:
    static PTkqSheetsViewSheet &mouseover(TkqSheetsView &v) { return v.m_mouseover_sheet; }
    static PTkqSheetsViewSheet &mousedown(TkqSheetsView &v) { return v.m_mousedown_sheet; }
    static PTkqSheetsViewSheet &hover_tag(TkqSheetsView &v) { return v.m_hover_tag_sheet; }
    static PTkqSheetsViewSheet &last_ctrl(TkqSheetsView &v) { return v.m_last_sel_sheet_with_ctrl; }
    static PTkqSheetsViewSheet &right_clicked(TkqSheetsView &v) { return v.m_right_clicked_sheet; }
    static QHash<QString, PTkqSheetsViewSheet> &selection(TkqSheetsView &v) { return v.m_selected_sheets; }
    static void start_hover(TkqSheetsView &v, PTkqSheetsViewSheet n, PTkqSheetsViewSheet o)
    {
        v.start_hover_animation(n, o);
    }
    static bool &in_placeholder(TkqSheetsView &v) { return v.m_in_placehoder; }
    static bool &dragging_started(TkqSheetsView &v) { return v.m_dragging_started; }
    static bool &mouse_in_fav(TkqSheetsView &v) { return v.m_mouse_in_fav; }
    // Sets the drop position with no drag running, so that the drop line can be drawn alone. -1
    // stands for no position.
    static void set_dragging_over(TkqSheetsView &v, int y) { v.m_dragging_over_y = y; }
};

// The library pane's side, recorded.
class SheetsViewPane : public IkqSheetsViewDelegate
{
public:
    // Logs the question, then answers with allow_change; a test sets that to false to have the
    // pane refuse the change.
    bool sheets_view_prepare_to_set_sheet() override
    {
        calls << "prepare";
        return allow_change;
    }
    void sheets_view_focus_editor() override { calls << "focus_editor"; }
    // The coordinates are part of the logged text, so look for these calls by the "mouse_move:"
    // prefix and not with count.
    void sheets_view_mouse_move(int x, int y) override { calls << QStringLiteral("mouse_move:%1,%2").arg(x).arg(y); }
    void sheets_view_dragend() override { calls << "dragend"; }
    void sheets_view_loaded() override { calls << "loaded"; }
    void sheets_view_cancel_dimming() override { calls << "cancel_dimming"; }
    void sheets_view_focus_changed() override { calls << "focus_changed"; }
    void sheets_view_add_publishing_account() override { calls << "add_publishing_account"; }
    void sheets_view_unlock_group() override { calls << "unlock_group"; }
    void sheets_view_no_publishing_account() override { calls << "no_publishing_account"; }
    void sheets_view_get_selected_text(QString &text) override { text.clear(); }
    // Answers that there are no headings: the lines are emptied and the result is 0, while the
    // integer array stays as the caller passed it.
    int sheets_view_get_headings(TkqStringArray &lines, TkqIntegerArray &) override
    {
        lines.clear();
        return 0;
    }
    void sheets_view_nav_heading(qint32 heading) override { calls << "nav:" + QString::number(heading); }
    bool sheets_view_editor_loading() override { return false; }
    bool sheets_view_global_search_shown() override { return search_shown; }
    void sheets_view_format_sheet(const QString &guid) override { calls << "format:" + guid; }
    qint32 sheets_view_editor_width() override { return 600; }

    // Compares whole strings, so count("nav") does not find "nav:2".
    int count(const QString &call) const { return int(calls.count(call)); }

    QStringList calls;
    bool allow_change = true;
    bool search_shown = false;
};

// The list with its pop-ups and drag loop recorded instead of run.
class RecordingSheetsView : public TkqSheetsView
{
public:
    using TkqSheetsView::TkqSheetsView;
    QList<QPoint> menus;
    int drags = 0;
    // The menu as the program pops it up.
    void real_popup(const QPoint &screen_pos) { TkqSheetsView::popup_context_menu(screen_pos); }
    // The answer given for the window state, since the host is a plain widget that no test
    // maximizes.
    bool maximized = false;
    // Keeps the drag's mime data readable after the mouse move that made it has returned. The next
    // drag deletes this one.
    std::unique_ptr<QDrag> last_drag;

protected:
    void popup_context_menu(const QPoint &screen_pos) override { menus << screen_pos; }
    // Takes ownership and returns at once, so the mouse move handler ends while the drag is still
    // open. The test has to send the drop events and call end_drag itself.
    void run_row_drag(QDrag *drag) override
    {
        ++drags;
        last_drag.reset(drag);
    }
    bool form_maximized_or_fullscreen() const override { return maximized; }
};

class RecordingTagPopup : public IkqTagHoverPopup
{
public:
    // Logs the tags in the order given, for example "show:t0,t1", and drops the owner and the
    // rectangle.
    void show_for_owner(const void *, const QRect &, const TkqStringArray &tag_guids) override
    {
        calls << "show:" + tag_guids.join(',');
    }
    void hide_for_owner(const void *) override { calls << "hide"; }
    QStringList calls;
};

class SheetsViewTest : public LocalFolderModel
{
protected:
    // The list's width in the pane: the card and 10 px on either side.
    static constexpr int kListWidth = 263;

    // The globals are set before the view is created and TearDown undoes the steps in reverse, so
    // the view does not outlive the recorders it reports to.
    void SetUp() override
    {
        LocalFolderModel::SetUp();
        register_image_resources();
        set_api_scheduler(&scheduler);
        set_tag_hover_popup(&popup);
        host.resize(kListWidth, 700);
        view = TkqBaseView::Create<RecordingSheetsView>(&host, &host);
        view->set_delegate(&pane);
        view->setGeometry(0, 0, kListWidth, 700);
        // Qt holds back the resize event of a widget that is not shown, so the controls are placed
        // by a direct call.
        view->place_controls();
    }
    void TearDown() override
    {
        // Left to its parent, the view would go only with host, which is destroyed after pane and
        // popup because it is declared before them.
        delete view;
        view = nullptr;
        set_tag_hover_popup(nullptr);
        set_api_scheduler(nullptr);
        // The palette is shared by the whole process, so a theme chosen in one test is put back
        // for the next.
        colors().set_theme_silently("light");
        LocalFolderModel::TearDown();
    }

    // Folder F (manual order) with sheets a..e, the inbox and the Trash.
    void standard_library(int count = 5)
    {
        add_folder("0", "", 0);
        add_folder("1", "", 0);
        add_folder("F", "", 0, 1, "Folder");
        // Guids are single letters and ranks start at 1: i = 2 gives sheet "c" with rank 3 and the
        // times 1002 and 2002. More than 26 sheets would run past "z".
        for (int i = 0; i < count; ++i) {
            const QString guid = QString(QChar('a' + i));
            put_sheet(
                guid, "F", i + 1, "# Sheet " + guid.toUpper() + "\nSome words of sheet " + guid, 1000 + i, 2000 + i);
        }
        // The tree is read after the rows are written, so the model knows the new folders.
        load_tree();
    }

    // The pane's answer to a list reload of the model: the list reloads.
    void open_and_reload(const TkqStringArray &nodes, const QString &select = QString(), bool animation = false)
    {
        open(nodes);
        // Several rows can be selected at once by joining their guids with a line break, as in
        // "a\nb".
        view->reload_sheets(select, false, false, false, animation);
    }

    TkqStringArray row_guids() const
    {
        TkqStringArray guids;
        for (PTkqSheetsViewSheet r : view->rows())
            guids << r->guid;
        return guids;
    }

    // Draws into an image and drops it; tests call this for the layout that drawing brings up to
    // date.
    void paint() { view->render(); }

    // The pointer moves over the list (sent directly: the list is never
    // shown, so moving the cursor would reach nothing).
    void move_to(const QPoint &at)
    {
        // The buttons are those Qt holds as pressed. A move after QTest::mousePress therefore
        // carries the left button and can start a drag, while one without a press is a plain
        // hover.
        QMouseEvent move(QEvent::MouseMove,
                         QPointF(at),
                         QPointF(view->mapToGlobal(at)),
                         Qt::NoButton,
                         QGuiApplication::mouseButtons(),
                         Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    }

    void click(const QPoint &at, Qt::KeyboardModifiers mods = {}, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(view, button, mods, at);
        QTest::mouseRelease(view, button, mods, at);
        // Part of what a click does is queued. Tests that press and release by hand must run the
        // queue themselves before they check.
        run_queued_calls();
    }

    // Gives (-1, -1), a point outside the view, when the guid has no row.
    QPoint card_center(const QString &guid) const
    {
        PTkqSheetsViewSheet r = view->row(guid);
        return r ? r->rect.center() : QPoint(-1, -1);
    }

    void screenshot(const QString &name) { save_view_screenshots(view, name); }

    QWidget host;
    RecordingSheetsView *view = nullptr;
    SheetsViewPane pane;
    RecordingAPIScheduler scheduler;
    RecordingTagPopup popup;
};
