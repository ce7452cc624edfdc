/*
 * Connects an editor view to the parts that other code may supply: the idea page, and the objects
 * that answer its editor, find bar and strip. Two file-wide factories, replaced through their
 * setters, are consulted each time a page or a set of parts is made, so a later change leaves
 * existing ones alone. The delegates keep only a guarded pointer and look the view up afresh on
 * each call that needs it. From there a report goes to the view itself, or through the view to its
 * own delegate when it has one.
 */
#include "editor_views/editor_view_seams.h"

#include "editor/rv_editor.h"
#include "editor_views/editor_view.h"
#include "editor_views/editor_view_delegate.h"
#include "library/external_sheet.h"
#include "library/sheets.h"
#include "ui/colors.h"

#include <QtWidgets/QWidget>

namespace {

// An empty function selects the default; both factories start out empty and are read and written
// without a lock.
TkqTavloPageFactory g_tavlo_page_factory;
TkqEditorViewPartsFactory g_editor_view_parts_factory;

} // namespace

// ---- The idea page ----------------------------------------------------------

void set_tavlo_page_factory(TkqTavloPageFactory factory)
{
    g_tavlo_page_factory = std::move(factory);
}

std::unique_ptr<IkqTavloPage> create_tavlo_page(QWidget *parent, const QString &folder)
{
    // A registered factory has the last word: its null is passed on to the caller, not replaced by
    // the plain page.
    if (g_tavlo_page_factory)
        return g_tavlo_page_factory(parent, folder);
    return std::make_unique<TkqPlainTavloPage>(parent);
}

// The parent widget owns the new widget too and may delete it first; m_widget then turns null,
// which is why the methods below test it.
TkqPlainTavloPage::TkqPlainTavloPage(QWidget *parent) : m_widget(new QWidget(parent))
{
    // Without this a child widget would not paint the Window colour that set_page_color() puts in
    // its palette.
    m_widget->setAutoFillBackground(true);
    m_widget->hide();
}

TkqPlainTavloPage::~TkqPlainTavloPage()
{
    // If the parent has already deleted the widget this deletes null, which does nothing.
    delete m_widget.data();
}

void TkqPlainTavloPage::set_page_visible(bool visible)
{
    if (m_widget)
        m_widget->setVisible(visible);
}

bool TkqPlainTavloPage::page_visible() const
{
    // isHidden() looks at the widget's own state, so a page switched on inside a window that is
    // not on screen yet still counts as visible; isVisible() would say no.
    return m_widget && !m_widget->isHidden();
}

void TkqPlainTavloPage::set_page_enabled(bool enabled)
{
    if (m_widget)
        m_widget->setEnabled(enabled);
}

void TkqPlainTavloPage::set_page_geometry(const QRect &rect)
{
    if (m_widget)
        m_widget->setGeometry(rect);
}

QRect TkqPlainTavloPage::page_geometry() const
{
    return m_widget ? m_widget->geometry() : QRect();
}

void TkqPlainTavloPage::set_page_color(TColor color)
{
    if (!m_widget)
        return;
    // Starting from a copy of the current palette keeps its other colour roles.
    QPalette palette = m_widget->palette();
    palette.setColor(QPalette::Window, kit_qcolor(color));
    m_widget->setPalette(palette);
}

// ---- The editor's host --------------------------------------------------------

TkqEditorViewEditorDelegate::TkqEditorViewEditorDelegate(TkqEditorView *view) : m_view(view) {}

// Null once the view is gone or going.
TkqEditorView *TkqEditorViewEditorDelegate::view() const
{
    // The constructor stored a TkqEditorView, so the static cast holds. The guarded pointer may
    // still be set while the view is being torn down, hence the second test.
    auto *view = static_cast<TkqEditorView *>(m_view.data());
    return view && !view->destroying() ? view : nullptr;
}

void TkqEditorViewEditorDelegate::do_mouse_move(int screen_x, int screen_y)
{
    if (TkqEditorView *v = view())
        v->report_mouse_move(screen_x, screen_y);
}

void TkqEditorViewEditorDelegate::do_mouse_up(int, int) {}

void TkqEditorViewEditorDelegate::do_changed(const QString &content, int edited_pos)
{
    if (TkqEditorView *v = view())
        v->editor_do_changed(content, edited_pos);
}

void TkqEditorViewEditorDelegate::should_save_pos(int caret_pos, int vscroll_pos)
{
    if (TkqEditorView *v = view())
        v->editor_should_save_pos(caret_pos, vscroll_pos);
}

void TkqEditorViewEditorDelegate::do_selection_changed()
{
    if (TkqEditorView *v = view())
        v->report_selection_changed();
}

void TkqEditorViewEditorDelegate::do_focus_changed(bool focused)
{
    if (TkqEditorView *v = view())
        v->report_focus_changed(focused);
}

void TkqEditorViewEditorDelegate::open_mindmap(TkqMindmapParaList paras, const QString &para_id)
{
    TkqEditorView *v = view();
    if (v && v->delegate())
        v->delegate()->open_mindmap(std::move(paras), para_id);
}

void TkqEditorViewEditorDelegate::get_mindmap_para_ids(TkqStringArray &para_ids)
{
    // Cleared before the lookup, so that with no view or no host the caller gets an empty list and
    // not its old ids.
    para_ids.clear();
    TkqEditorView *v = view();
    if (v && v->delegate())
        v->delegate()->get_mindmap_para_ids(para_ids);
}

void TkqEditorViewEditorDelegate::update_mindmap(const QString &para_id, TkqMindmapParaList paras)
{
    TkqEditorView *v = view();
    if (v && v->delegate())
        v->delegate()->update_mindmap(para_id, std::move(paras));
}

void TkqEditorViewEditorDelegate::remove_mindmap(const QString &para_id)
{
    TkqEditorView *v = view();
    if (v && v->delegate())
        v->delegate()->remove_mindmap(para_id);
}

void TkqEditorViewEditorDelegate::show_insert_image()
{
    TkqEditorView *v = view();
    if (v && v->delegate())
        v->delegate()->insert_image();
}

void TkqEditorViewEditorDelegate::show_message(const QString &text)
{
    if (TkqEditorView *v = view())
        v->report_message(text);
}

void TkqEditorViewEditorDelegate::do_content_refreshed()
{
    if (TkqEditorView *v = view())
        v->report_content_refreshed();
}

void TkqEditorViewEditorDelegate::run_command(const QString &feature_id)
{
    TkqEditorView *v = view();
    if (v && v->delegate())
        v->delegate()->exec_ai(feature_id);
}

bool TkqEditorViewEditorDelegate::ai_items_disabled()
{
    TkqEditorView *v = view();
    // With no view left to ask, the AI items count as disabled.
    if (!v)
        return true;
    return v->disable_ai() || (v->delegate() && v->delegate()->is_ai_thinking());
}

// Called from the picture thread too: it touches nothing of the view.
bool TkqEditorViewEditorDelegate::load_image(const QString &, const QString &, const QString &, QImage &, int &status,
                                             int &progress)
{
    // Both outputs are set although the call fails, and the image is left as it came. Calling
    // view() here would be a race: the main thread could delete the view between the check and its
    // use.
    status = IMAGE_STATUS_MISSING;
    progress = 0;
    return false;
}

TkqExternalSheet *TkqEditorViewEditorDelegate::get_external_sheet()
{
    TkqEditorView *v = view();
    if (!v)
        return nullptr;
    // Gives null for a sheet of another kind, and also when the view has no current sheet.
    return dynamic_cast<TkqExternalSheet *>(v->current_sheet());
}

// ---- The find bar ---------------------------------------------------------------

TkqEditorViewFindDelegate::TkqEditorViewFindDelegate(TkqEditorView *view) : m_view(view) {}

TkqEditorView *TkqEditorViewFindDelegate::view() const
{
    auto *view = static_cast<TkqEditorView *>(m_view.data());
    return view && !view->destroying() ? view : nullptr;
}

void TkqEditorViewFindDelegate::panel_focus_changed()
{
    TkqEditorView *v = view();
    if (v && v->delegate())
        v->delegate()->focus_changed();
}

void TkqEditorViewFindDelegate::close_requested()
{
    if (TkqEditorView *v = view(); v && v->findpanel())
        v->findpanel()->close();
}

// ---- The parts --------------------------------------------------------------------

void set_editor_view_parts_factory(TkqEditorViewPartsFactory factory)
{
    g_editor_view_parts_factory = std::move(factory);
}

TkqEditorViewParts create_editor_view_parts(TkqEditorView *view)
{
    TkqEditorViewParts parts;
    if (g_editor_view_parts_factory)
        parts = g_editor_view_parts_factory(view);
    // Each part is checked by itself: a factory that fills in only the editor still gets the
    // default find bar and strip delegates.
    if (!parts.editor)
        parts.editor = std::make_shared<TkqEditorViewDelegate>(view);
    if (!parts.find)
        parts.find = std::make_unique<TkqEditorViewFindBarDelegate>(view);
    if (!parts.strip)
        parts.strip = std::make_unique<TkqEditorViewStripDelegate>();
    return parts;
}
