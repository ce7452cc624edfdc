/*
 * Shows the tag list in a modal dialog and keeps it current. show_tag_management either hands over
 * to a replacement opener or creates the form, runs it and deletes it. do_init builds the list
 * view, which the form then sizes, retranslates and reloads when a tag message arrives. The view
 * exists only between do_init and do_uninit, so the handlers in between test m_view first.
 */
#include "library_views/tag_management.h"

#include "core/lang_res.h"
#include "core/messages.h"
#include "library_views/tag_management_view.h"

#include <QtGui/QKeyEvent>

namespace {
TkqTagManagementOpener g_tag_management_opener;
} // namespace

TTagManagementForm::TTagManagementForm(QWidget *owner, QWidget *parent_form) : TkqBaseForm(owner, parent_form) {}

TTagManagementForm::~TTagManagementForm()
{
    do_uninit();
}

void TTagManagementForm::do_init()
{
    set_caption(lang_res().get(QStringLiteral("tag_manage_all")));
    resize(scale(480), scale(560));
    setMinimumSize(scale(410), scale(380));
    m_view = TkqBaseView::Create<TkqTagManagementView>(this, this);
    m_view->lang_changed();
    // Texts and rows are loaded before do_place_controls, whose relayout measures the rows.
    m_view->reload_tags();
    do_place_controls();
}

void TTagManagementForm::do_uninit()
{
    delete m_view;
    // Nulled so that a second call deletes nothing and later events skip the view.
    m_view = nullptr;
}

void TTagManagementForm::do_place_controls()
{
    if (!m_view)
        return;
    // One pixel is left to the form's border.
    m_view->setGeometry(1, real_top(), width() - 2, std::max(1, height() - real_top() - 1));
    m_view->place_controls();
    m_view->relayout();
}

void TTagManagementForm::do_language_changed()
{
    set_caption(lang_res().get(QStringLiteral("tag_manage_all")));
    if (m_view) {
        m_view->lang_changed();
        m_view->reload_tags();
    }
}

bool TTagManagementForm::event(QEvent *event)
{
    if (event->type() == TkqMessageEvent::event_type() && m_view) {
        const int msg = static_cast<TkqMessageEvent *>(event)->msg();
        if (msg == MSG_TAGS_RELOADED || msg == MSG_SHEET_TAGS_CHANGED)
            m_view->reload_tags();
    }
    // The message goes on to the base form even after the list has used it.
    return TkqBaseForm::event(event);
}

// The dialog has no Cancel button: Escape closes it once no field of the
// list has taken the key (a search to clear, a name being added or
// renamed).
void TTagManagementForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        reject();
        return;
    }
    TkqBaseForm::keyPressEvent(event);
}

void show_tag_management(QWidget *parent_form)
{
    if (g_tag_management_opener) {
        g_tag_management_opener(parent_form);
        return;
    }
    TTagManagementForm *form = TkqBaseForm::CreateWithParentForm<TTagManagementForm>(parent_form);
    // exec returns only when the dialog has closed, so the form can be deleted right after it.
    form->exec();
    delete form;
}

void set_tag_management_opener(TkqTagManagementOpener opener)
{
    g_tag_management_opener = std::move(opener);
}
