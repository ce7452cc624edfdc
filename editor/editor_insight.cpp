// The slash-command palette: opened by a typed slash, fed the navigation
// keys while it shows, and the command it returns run on the sheet.

#include "editor/rv_editor.h"

#include "core/delay.h"
#include "core/options.h"
#include "core/threads.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>

#include <cmath>

namespace editor_insight {

// Measured from the tick show_insight stores. Until it has passed, showing_insight stays true and
// hide_insight leaves the palette open.
constexpr int SHOWING_MS = 400;
constexpr int LEFT_SHIFT = 10; // design pixels left of the caret

using FormatCommand = void (TkqRVEditor::*)();

// A row acts in one of two ways: a heading above 0 calls heading() with that level and run stays
// null; with heading 0, run must be set, because insightform_done calls it without a null test.
struct FormatRow {
    const char *command;
    FormatCommand run;
    int heading = 0;
};

// The commands the editor carries out itself. One that is not listed here still removes the slash,
// then goes through the deferred half of insightform_done.
const FormatRow FORMAT_ROWS[] = {
    {"kb_heading1", nullptr, 1},
    {"kb_heading2", nullptr, 2},
    {"kb_heading3", nullptr, 3},
    {"kb_heading4", nullptr, 4},
    {"kb_unordered_list", &TkqRVEditor::ulist},
    {"kb_ordered_list", &TkqRVEditor::olist},
    {"kb_bold", &TkqRVEditor::strong},
    {"kb_emphasis", &TkqRVEditor::emphasis},
    {"kb_delete", &TkqRVEditor::markup_delete},
    {"kb_marked", &TkqRVEditor::marked},
    {"kb_comment", &TkqRVEditor::comment},
    {"kb_code", &TkqRVEditor::code},
    {"kb_quote_block", &TkqRVEditor::quoteblock},
    {"kb_comment_block", &TkqRVEditor::commentblock},
    {"kb_code_block", &TkqRVEditor::codeblock},
    {"kb_sep", &TkqRVEditor::divider},
    {"kb_escape", &TkqRVEditor::escape},
};

const FormatRow *format_row(const QString &command)
{
    for (const FormatRow &row : FORMAT_ROWS)
        if (command == QLatin1String(row.command))
            return &row;
    return nullptr;
}

// The ideographic comma counts as well, since Chinese input methods can yield it for the slash
// key.
bool slash_char(const QString &text)
{
    return text == QLatin1String("/") || text == QStringLiteral("、");
}

} // namespace editor_insight

// Made on first use. Without AI services, or when they make no form, the result is null and the
// next call tries again, so callers have to test it.
IkqInsightForm *TkqRVEditor::insight_form()
{
    if (!m_insight_form)
        if (IkqAIServices *services = ai_services_link()) {
            m_insight_form = services->make_insight_form(this, this);
            if (m_insight_form)
                m_insight_form->set_hide_ai(m_hide_ai_in_insight);
        }
    return m_insight_form.get();
}

void TkqRVEditor::create_insight_form()
{
    insight_form();
}

bool TkqRVEditor::insight_visible() const
{
    return m_insight_form && m_insight_form->visible();
}

// The flag is stored even with no form yet; insight_form passes it on when it makes one.
void TkqRVEditor::set_hide_ai_in_insight(bool hide)
{
    m_hide_ai_in_insight = hide;
    if (m_insight_form)
        m_insight_form->set_hide_ai(hide);
}

// Whatever is not a movement key or Escape confirms, so the caller must pass on only keys meant
// for the palette. The member is read directly, which keeps a key press from creating the form.
void TkqRVEditor::insight_key(QKeyEvent *event)
{
    IkqInsightForm *form = m_insight_form.get();
    if (!form)
        return;
    switch (event->key()) {
    case Qt::Key_Up:
        form->key_up();
        break;
    case Qt::Key_Down:
        form->key_down();
        break;
    case Qt::Key_Right:
        form->key_right();
        break;
    case Qt::Key_Left:
        form->key_left();
        break;
    case Qt::Key_Home:
        form->key_home();
        break;
    case Qt::Key_End:
        form->key_end();
        break;
    case Qt::Key_Escape:
        form->key_cancel();
        break;
    default:
        form->key_confirm();
        break;
    }
}

// Does nothing while showing_insight holds, so focus or window events that come with the opening
// do not close the palette at once.
void TkqRVEditor::hide_insight()
{
    if (insight_visible() && !showing_insight()) {
        m_showing_insight = false;
        m_insight_form->hide();
    }
}

void TkqRVEditor::hide_insight_and_ai()
{
    hide_insight();
    hide_ai();
}

void TkqRVEditor::open_insight_on_slash(bool slash_typed)
{
    if (!option().show_insight() || !insight_form() || !in_ai_confirm().isEmpty())
        return;
    // A slash inside a word ("http:/", "and/or") is only a slash: the
    // palette opens where a word would begin.
    int s, e;
    bool inverted;
    get_sel_bounds(s, e, inverted);
    // With the slash already in, it stands just before the caret; otherwise it will land at s.
    // After typing "and/" from position 1, s is 5 and slash_at is 4, the text from 3 to 4 is "d",
    // and the palette stays closed.
    const int slash_at = slash_typed ? s - 1 : s;
    if (slash_at > 1) {
        const QString before = range_text(slash_at - 1, slash_at, false);
        if (!before.isEmpty() && !before.at(0).isSpace())
            return;
    }
    m_showing_insight = true;
    // Zero marks a palette that is due but not yet shown: showing_insight then holds with no time
    // limit, until show_insight stores a real tick.
    m_insight_shown_tick = 0;
    // After the typed slash is in.
    QPointer<TkqRVEditor> self(this);
    TkqThread::dispatch_to_main_thread([self] {
        if (self)
            self->show_insight();
    });
}

void TkqRVEditor::show_insight()
{
    IkqInsightForm *form = insight_form();
    if (!form)
        return;
    const QRect caret = caret_rect();
    // With no caret rectangle the form is neither moved nor shown, though the tick below is still
    // stored, which ends the unlimited wait.
    if (!caret.isNull()) {
        const QPoint at = mapToGlobal(QPoint(caret.left(), std::max(0, caret.top())));
        QScreen *screen = QGuiApplication::screenAt(mapToGlobal(rect().center()));
        if (!screen)
            screen = this->screen();
        const QRect work = screen ? screen->availableGeometry() : QRect();
        const QRect size = form->geometry();
        // One and a half line heights below the caret's top: with a line height of 20, the palette
        // starts 30 pixels down and leaves the caret line readable.
        int top = at.y() + int(std::lround(1.5 * m_standard_line_height));
        // QRect::bottom() is the last row inside, hence the + 1. A palette that would pass the
        // work area's lower edge goes above the caret instead, its end at the caret's top.
        if (!work.isNull() && top + size.height() > work.bottom() + 1)
            top = at.y() - size.height();
        int left = at.x() - dscale(editor_insight::LEFT_SHIFT);
        // Pushed back to the right edge: with right() at 1919 and a width of 300, left becomes
        // 1620.
        if (!work.isNull() && left + size.width() > work.right() + 1)
            left = work.right() + 1 - size.width();
        bool caret_at_empty = false, doc_empty = false, enough = false;
        at_empty(caret_at_empty, doc_empty, enough);
        form->move_to(left, top);
        // A palette already on screen is only moved.
        if (!form->visible())
            form->show_noactive(caret_at_empty, doc_empty, enough);
    }
    // The palette stays through the keys of the next moments.
    if (m_showing_insight)
        m_insight_shown_tick = tick_count();
}

bool TkqRVEditor::showing_insight() const
{
    return m_showing_insight &&
           (m_insight_shown_tick == 0 || tick_count() < m_insight_shown_tick + editor_insight::SHOWING_MS);
}

void TkqRVEditor::insightform_done(const QString &command)
{
    // A caret inside a table cell has its own document, and there the command is dropped, as it is
    // for an empty command or an existing selection.
    if (command.isEmpty() || selection_exists() || &caret_data() != &document())
        return;
    int s, e;
    bool inverted;
    get_sel_bounds(s, e, inverted);
    bool done = false;
    begin_update();
    // The character before the caret is the slash that opened the palette,
    // unless the caret moved; only then does it go.
    if (s > 1 && editor_insight::slash_char(range_text(s - 1, s, false))) {
        // Removing the slash and applying the format form one group, so a single undo takes back
        // both.
        begin_undo_group(QStringLiteral("insight"));
        replace_range(s - 1, s, QString());
        restyle_caret_para(false);
        set_sel_bounds(s - 1, s - 1);
        if (const editor_insight::FormatRow *row = editor_insight::format_row(command)) {
            if (row->heading > 0)
                heading(row->heading);
            else
                (this->*(row->run))();
            done = true;
        }
        update_without_check();
        end_undo_group();
    }
    end_update();
    // What is left are commands without a row, and any command that found no slash before the
    // caret.
    if (done)
        return;
    QPointer<TkqRVEditor> self(this);
    // Run from the main thread's queue, after this call has returned; the editor may be gone by
    // then, hence the guarded pointer and the copied command.
    TkqThread::dispatch_to_main_thread([self, command] {
        if (!self)
            return;
        if (command == QLatin1String("insert_date")) {
            self->insert_date();
            return;
        }
        // The local shared pointer keeps the delegate alive through the call, even if the editor's
        // own is replaced meanwhile.
        const std::shared_ptr<IkqEditorDelegate> host = self->m_delegate;
        if (!host)
            return;
        if (command == QLatin1String("insert_image"))
            host->show_insert_image();
        else if (command == QLatin1String("insert_link"))
            host->show_insert_link();
        else if (command == QLatin1String("insert_table"))
            host->show_insert_table();
        else if (command == QLatin1String("insert_footnote"))
            host->show_insert_footnote();
        else
            host->run_command(command);
    });
}

bool TkqRVEditor::ai_items_disabled()
{
    return m_delegate && m_delegate->ai_items_disabled();
}
