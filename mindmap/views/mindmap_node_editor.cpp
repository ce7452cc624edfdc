/*
 * Edits the text of one mind-map node in a frameless tool window placed at the rectangle it is
 * given. One shared window serves every node: install_mindmap_node_editor registers a function
 * that positions, fills and shows it, and another that cancels an open edit. Return or a loss of
 * activation commits, while Escape, a close or the shutdown message cancels. Both ways end in
 * close_editor, which detaches the delegate, hides the window and clears the node, so the next
 * edit has to start with set_node.
 */
#include "mindmap/views/mindmap_node_editor.h"

#include "core/display_utils.h"
#include "core/messages.h"
#include "core/options.h"
#include "library/markdown_utils.h"
#include "mindmap/mindmap_node.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/single_line_editor.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

TEditMindmapNodeForm::TEditMindmapNodeForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

TEditMindmapNodeForm::~TEditMindmapNodeForm() = default;

void TEditMindmapNodeForm::do_init()
{
    close_button()->hide();
    caption_label()->hide();
    m_editor = new TkqRVSingleLineEditor(this, this, false);
    QObject::connect(m_editor, &TkqRVSingleLineEditor::key_down, this, [this](QKeyEvent *event, bool *handled) {
        field_key(event, handled);
    });
}

void TEditMindmapNodeForm::do_theme_changed()
{
    const TColor back = colors().editor_background();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kit_qcolor(back));
    setPalette(pal);
    if (m_editor) {
        m_editor->set_color(kit_qcolor(back));
        m_editor->reset_rvs(m_cur_fontsize);
        m_editor->format();
    }
}

// Below two line heights the field is one unwrapped line, centred vertically: with a line height
// of 20 and a window 30 high it sits at y = 5. From a height of 40 it wraps and scrolls, filling
// the window less a scaled margin of 5.
void TEditMindmapNodeForm::place_field()
{
    const int h = TkqRVSingleLineEditor::text_height(option().font_name(), scale_to_form(m_cur_fontsize, this));
    if (height() < 2 * h) {
        m_editor->set_word_wrap(false);
        m_editor->set_scrollable(false);
        m_editor->setGeometry(scale(5), (height() - h) / 2, width() - scale(10), h);
    } else {
        // Still one paragraph, wrapped at the field's width.
        m_editor->set_word_wrap(true);
        m_editor->set_scrollable(true);
        m_editor->setGeometry(scale(5), scale(5), width() - scale(10), height() - scale(10));
    }
}

void TEditMindmapNodeForm::set_node(const TkqMindmapNodeRec *node, int fontsize, bool sel_all)
{
    // Stored before place_field runs, which measures the line height with it.
    m_cur_fontsize = fontsize;
    m_para_id = node ? node->para_id : QString();
    m_item_no = node ? node->item_no : -1;
    m_loaded = node != nullptr;
    // A flag left over from an earlier key would swallow this edit's first deactivation and leave
    // the text uncommitted.
    m_keydone = false;
    place_field();
    QString flag;
    // The paragraph's markup is split off into flag, so that only the bare text is edited; commit
    // puts it back in front. Without a node the text is empty and m_loaded is false, which makes
    // commit do nothing.
    const QString text = node ? TkqMarkdownUtils::text_without_para_markup(node->origial_text, false, flag) : QString();
    m_para_flag = flag;
    m_editor->reset_rvs(fontsize);
    m_editor->begin_update();
    m_editor->clear_all();
    m_editor->load_content(text);
    m_editor->end_update();
    m_editor->format();
    if (sel_all)
        m_editor->select_all();
    else {
        // Equal bounds put the caret at the end with nothing selected.
        const int last = m_editor->get_last_pos();
        m_editor->set_sel_bounds(last, last, false);
    }
}

void TEditMindmapNodeForm::field_key(QKeyEvent *event, bool *handled)
{
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        *handled = true;
        // Set before closing, since hiding the window can deactivate it; event() then uses up the
        // flag instead of ending the edit again.
        m_keydone = true;
        close_editor(true);
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // With or without Ctrl (the line feed): one commit.
        *handled = true;
        m_keydone = true;
        commit();
    } else if (key == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
        *handled = true;
        m_editor->select_all();
    }
}

void TEditMindmapNodeForm::commit()
{
    if (!m_loaded)
        return;
    // These are copied first because close_editor clears them. The delegate is called last, once
    // the form is reset, so nothing here touches the form after the callback.
    const QString text = m_para_flag + m_editor->get_content();
    const QString para_id = m_para_id;
    const int item_no = m_item_no;
    IkqEditMindmapNodeFormDelegate *delegate = m_delegate;
    close_editor(false);
    if (delegate)
        delegate->edit_mindmap_node_form_done(para_id, text, item_no);
}

void TEditMindmapNodeForm::close_editor(bool cancel)
{
    IkqEditMindmapNodeFormDelegate *delegate = m_delegate;
    // Detached before hide(), so a deactivation raised by hiding finds no delegate to report to.
    m_delegate = nullptr;
    hide();
    if (cancel && delegate)
        delegate->edit_mindmap_node_form_cancelled();
    m_loaded = false;
    m_para_id.clear();
    m_item_no = -1;
    m_para_flag.clear();
    m_editor->begin_update();
    m_editor->clear_all();
    m_editor->end_update();
}

bool TEditMindmapNodeForm::event(QEvent *event)
{
    if (event->type() == TkqMessageEvent::event_type() &&
        static_cast<TkqMessageEvent *>(event)->msg() == MSG_SHUTTING_DOWN) {
        if (isVisible())
            close_editor(true);
        return true;
    }
    if (event->type() == QEvent::WindowDeactivate) {
        // A key already ended the edit; a click elsewhere keeps the text.
        if (m_keydone)
            m_keydone = false;
        else if (isVisible() && m_loaded)
            commit();
    }
    return TkqBaseForm::event(event);
}

void TEditMindmapNodeForm::closeEvent(QCloseEvent *event)
{
    // The close is refused and turned into a cancel, which keeps the shared window for the next
    // edit.
    event->ignore();
    if (isVisible())
        close_editor(true);
}

TEditMindmapNodeForm *edit_mindmap_node_form()
{
    // The pointer turns null when the form is destroyed, so a later call builds a new one.
    static QPointer<TEditMindmapNodeForm> instance;
    if (!instance) {
        instance = TkqBaseForm::Create<TEditMindmapNodeForm>(nullptr);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, instance.data(), &QObject::deleteLater);
    }
    return instance;
}

void install_mindmap_node_editor()
{
    register_edit_mindmap_node_form(
        [](const TkqMindmapNodeRec *node,
           const QRect &rect,
           int font_size,
           IkqEditMindmapNodeFormDelegate *delegate,
           bool select_all) {
            TEditMindmapNodeForm *form = edit_mindmap_node_form();
            // The geometry comes first, because set_node lays out the field from the window's
            // size.
            form->setGeometry(rect);
            form->set_delegate(delegate);
            form->set_node(node, font_size, select_all);
            form->show();
            form->raise();
            form->activateWindow();
            form->editor()->setFocus();
        },
        [] {
            // This creates the form if there is none yet; a hidden form is left alone.
            TEditMindmapNodeForm *form = edit_mindmap_node_form();
            if (form->isVisible())
                form->close_editor(true);
        });
}
