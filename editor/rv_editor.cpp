// The editor control itself: construction and destruction in order, the
// platform options it depends on, and its two small operations.

#include "editor/rv_editor.h"
#include "platform/richview/spelling.h"

#include "editor/image_loader.h"

#include "core/delay.h"
#include "core/lang_res.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>

TkqRVEditor::TkqRVEditor(QWidget *owner, QWidget *form) : RtView(owner)
{
    // The picture controls need no registration for streaming here: the
    // document is never streamed, only read back as sheet text.
    m_form = form;
    create_insight_form();
    create_ai_form();
    create_date_menu();
    build_flag_fonts();
    m_ulist_paras.clear();
    m_ulist_paras_level.clear();
    m_olist_paras.clear();
    m_nd_pos = -1;
    m_nd_len = 0;
    m_last_pos = quint32(-1);
    m_last_scan_pos = -1;
    m_newly_created_para_for_mindmap = -1;
    m_newly_edited_para_for_mindmap = -1;
    create_spelling();
    // The style table becomes the editor's; its paint hooks belong to the
    // margin painter. The styles themselves are built by theme_changed.
    set_style_table(&m_rvs);
    bind_paint_hooks();
    // Options: Tab is kept (see event), Shift+Enter refused, no dragging of
    // the selection, a right click deselects, wrapping at the client width.
    set_word_wrap(true);
    set_read_only(false);
    setFocusPolicy(Qt::StrongFocus);
    bind_events();
    lang_changed();
    start_image_loading_thread();
}

TkqRVEditor::~TkqRVEditor()
{
    // The image loading thread goes before the document does.
    stop_image_loading_thread();
    delay().cancel(this, &TkqRVEditor::start_spellingcheck);
    m_delegate.reset();
}

void TkqRVEditor::set_delegate(std::shared_ptr<IkqEditorDelegate> delegate)
{
    // The image loading thread takes the same reference; once it has let
    // go of the former one, that host is no longer called from there.
    m_delegate = delegate;
    if (m_image_loader)
        m_image_loader->set_delegate(std::move(delegate));
}

void TkqRVEditor::lang_changed()
{
    m_spelling_ui_language = lang_res().get(QStringLiteral("lang")) == QLatin1String("zh")
                                 ? QStringLiteral("简体中文")
                                 : QStringLiteral("English (US)");
}

void TkqRVEditor::set_locked(quint8 value)
{
    m_locked = value;
    update();
}

bool TkqRVEditor::event(QEvent *e)
{
    // Qt moves the focus on Tab before keyPressEvent sees it; the editor
    // keeps Tab for itself.
    if (e->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(e);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return RtView::event(e);
}

int TkqRVEditor::small_step() const
{
    return std::max(1, 2 * m_standard_line_height);
}

// ---- Construction steps ----

void TkqRVEditor::bind_events()
{
    // Bullets and buttons light up under the pointer.
    setMouseTracking(true);
    connect(this, &RtView::caret_moved, this, &TkqRVEditor::on_caret_moved);
    connect(this, &RtView::vscrolled, this, &TkqRVEditor::on_vscrolled);
    connect(this, &RtView::selection_changed, this, &TkqRVEditor::on_selection_changed);
    connect(this, &RtView::item_mouse_up, this, &TkqRVEditor::on_item_mouse_up);
    connect(this, &RtView::caret_get_out, this, &TkqRVEditor::on_caret_get_out);
    connect(this, &RtView::focus_entered, this, &TkqRVEditor::on_focus_entered);
    connect(this, &RtView::focus_left, this, &TkqRVEditor::on_focus_left);
    connect(this, &RtView::files_dropped, this, &TkqRVEditor::on_drop_files);
}

#include "moc_rv_editor.cpp"
