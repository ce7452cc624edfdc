/*
 * Builds one sheet's chat pane from the database and sends what the user asks through the owner's
 * delegate. reload() is the centre: it reads the stored record and pending key and sets m_cur_mode
 * to "new", "with_contexts" or, for a locked, hinted or missing sheet, nothing; layout, painting
 * and mouse handling then branch on that mode. Typed input, menu commands, history and preset
 * pills lead to send_request(), which either adds the message with its key or reports a refusal.
 * While m_ai_key is set the input box stays disabled, until an ai_* call with a matching key
 * triggers the next reload.
 */
#include "ai/views/ai_chat_view.h"

#include "ai/views/chat_selection_menu.h"
#include "ai/views/messages_view.h"
#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/threads.h"
#include "editor_views/round_rect_tiny_editor.h"
#include "library/ai_messages.h"
#include "library/database.h"
#include "library/markdown_utils.h"
#include "library/navi_mgr.h"
#include "library/sheet.h"
#include "library/sheets.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/menus.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

#include <algorithm>

namespace {

// Names this pane as the origin of a request. The commit calls and the lookup of where the result
// goes must pass the same value.
const QString kChatFrom = QStringLiteral("chat");
const QString kChatTavlo = QStringLiteral("tavlo");

// The brainstorm word in the interface language. Parser, prefilled input and cancel check all take
// it from here, so they agree on the same text.
QString chat_brainstorm_text()
{
    return lang_res().get(QStringLiteral("brainstorm"));
}

TkqDictArray::value_type chat_record(const QString &role, const QString &content)
{
    auto rec = std::make_shared<TkqDict>();
    rec->insert(QStringLiteral("role"), role);
    rec->insert(QStringLiteral("content"), content);
    return rec;
}

// The open sheet's text is in the model already: reading its row again took
// as long as the open itself for a long sheet. A sheet the model does not
// list is read from its row.
QString chat_sheet_text(const QString &guid)
{
    bool from_db = false;
    const TkqSheetPtr sheet = sheets().sheet_by_guid(guid, from_db, true);
    // A sheet that cannot be found counts as empty text, so reload() then picks the menu and
    // presets for an empty sheet.
    return sheet ? sheet->content() : QString();
}

} // namespace

// Tries the brainstorm command first, then the other slash commands, then falls back to a plain
// question. With "brainstorm" as the command word, "/Brainstorm Cat names " gives feature
// ai_brainstorm, shown "/brainstorm" and text "Cat names".
TkqChatInputRequest parse_chat_input(const QString &input)
{
    QString text = input;
    // Only trailing white space goes. A leading space stays, so input such as " /word" does not
    // start with a slash and is sent as a question.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    TkqChatInputRequest out;
    if (text.startsWith(QLatin1Char('/'))) {
        // Lower case is for matching only; the topic below is cut from the text as typed and keeps
        // its capitals.
        const QString cmd = text.mid(1).toLower();
        const QString brainstorm = chat_brainstorm_text().toLower();
        // Every string starts with an empty one: without the first test a missing translation
        // would turn each slash command into a brainstorm.
        if (!brainstorm.isEmpty() && cmd.startsWith(brainstorm)) {
            out.feature_id = QStringLiteral("ai_brainstorm");
            out.shown = QLatin1Char('/') + brainstorm;
            out.text = text.mid(1 + brainstorm.size()).trimmed();
            return out;
        }
        // Here everything after the slash has to name the command. An unknown one falls through
        // and goes out as a plain question, slash included.
        const QString feature = get_ai().get_feature_id_by_command(cmd);
        if (!feature.isEmpty()) {
            out.feature_id = feature;
            out.shown = QLatin1Char('/') + get_ai().get_command_by_feature_id(feature);
            return out;
        }
    }
    out.text = text;
    return out;
}

TkqAIChatView::TkqAIChatView(QWidget *owner, QWidget *form) : TkqBaseView(owner, form) {}

TkqAIChatView::~TkqAIChatView()
{
    // Called in this destructor, while virtual calls still reach this class's overrides such as
    // done_view(); in the base destructor they no longer would.
    uninit_view();
}

QFont TkqAIChatView::ui_font(int points) const
{
    QFont f(default_ui_font_name());
    f.setPointSizeF(scale_float_to_form(form(), float(points)));
    return f;
}

void TkqAIChatView::init_view(QWidget *form)
{
    setMouseTracking(true);
    // Placeholder until the owner calls set_sheet(). A real guid differs from it, so the first
    // call gets past the same-sheet test.
    m_sheet_guid = QStringLiteral("INIT_SHEET");
    m_menu = new QMenu(this);
    menu_utils().init_menu(m_menu);
    m_input_editor = TkqBaseView::Create<TkqRoundRectTinyEditor>(this, form);
    // Stays disabled and hidden until layout_content() shows it for one of the two pages.
    m_input_editor->setEnabled(false);
    m_input_editor->hide();
    m_input_editor->set_menu(m_menu);
    // For the deferred history call, which can run after the pane is deleted. The direct callbacks
    // capture this, as they belong to children that done_view() deletes.
    QPointer<TkqAIChatView> self(this);
    m_input_editor->on_send = [this](QObject *) { parse_input(); };
    m_input_editor->on_cancel = [this](QObject *) { on_input_cancel(); };
    m_input_editor->on_needs_place_controls = [this](QObject *) { place_controls(); };
    m_input_editor->on_history = [self](QObject *, const QString &feature_id) {
        // After the click's own handling: the pane may be gone by then.
        TkqThread::dispatch_to_main_thread([self, feature_id] {
            if (self)
                self->exec_ai(feature_id);
        });
    };
    m_tip_font = ui_font(13);
    m_preset_font = ui_font(12);
    // The size is missing here on purpose of order: layout_content() sets it from the form's scale
    // before anything is painted.
    m_arrow_font = QFont(QStringLiteral("Source Code Pro"));
    m_messages_view = TkqBaseView::Create<TkqMessagesView>(this, form);
    m_messages_view->hide();
    m_messages_view->m_on_clear_chat = [this](QObject *) {
        // The record is cleared before the reload, because reload() rebuilds the page from the
        // database.
        db().clear_chat_for_sheet(m_sheet_guid);
        reload();
    };
    m_messages_view->m_on_send_text = [this](QObject *, const QString &text) {
        if (m_delegate)
            m_delegate->aichat_view_send_text(text);
    };
    m_messages_view->m_on_pointer_move = [this](int x, int y) {
        // The list reports points in its own coordinates; mouse_move() expects those of the pane.
        const QPoint p = m_messages_view->mapTo(this, QPoint(x, y));
        mouse_move(p.x(), p.y());
    };
    // Comes last, as it passes the language on to both children created above and starts the first
    // layout.
    lang_changed();
}

// The pointers are set to null because the guards in parse_input(), exec_ai(), layout_content()
// and the edit commands test them. The input box goes before the menu it was given.
void TkqAIChatView::done_view()
{
    m_messages.clear();
    m_presets.clear();
    m_mouse_hover_preset.reset();
    m_mouse_down_preset.reset();
    delete m_messages_view;
    m_messages_view = nullptr;
    delete m_input_editor;
    m_input_editor = nullptr;
    delete m_menu;
    m_menu = nullptr;
}

void TkqAIChatView::lang_changed()
{
    // Commands are refreshed first, since the menu and the reload below are built from them.
    get_ai().update_commands();
    m_new_tip = lang_res().get(QStringLiteral("ai_assistant_do"));
    if (m_input_editor)
        m_input_editor->lang_changed();
    if (m_messages_view)
        m_messages_view->lang_changed();
    if (!m_menu_items.isEmpty())
        load_menu(m_using_menu_for_empty);
    // layout_content() sets the loaded state, so before the first layout there is no page to
    // rebuild and only the placing is requested.
    if (control_loaded())
        reload();
    else
        place_controls();
}

// ---- Owner calls ----

void TkqAIChatView::set_sheet(const QString &sheet_guid, const QString &hint, bool locked)
{
    // A repeated call for the sheet on show keeps its page, tips and scroll position. Hint and
    // lock therefore take effect only with a different or an empty guid.
    if (!m_sheet_guid.isEmpty() && !sheet_guid.isEmpty() && m_sheet_guid == sheet_guid)
        return;
    m_sheet_guid = sheet_guid;
    m_hint = hint;
    m_locked = locked;
    reload();
}

// The two texts are not used: reload() reads the stored record instead. Keys of other requests are
// ignored.
void TkqAIChatView::ai_got_result(const QString &key, const QString &, const QString &)
{
    // The test for an empty key matters: an idle pane has an empty m_ai_key, which would match it.
    if (!key.isEmpty() && (key == m_ai_key || m_editor_keys.contains(key)))
        reload();
}

void TkqAIChatView::ai_err(const QString &key)
{
    if (!key.isEmpty() && (key == m_ai_key || m_editor_keys.contains(key)))
        reload();
}

void TkqAIChatView::ai_not_exists(const QString &key)
{
    if (!key.isEmpty() && (key == m_ai_key || m_editor_keys.contains(key)))
        reload();
}

void TkqAIChatView::ai_rate_limit(const QString &key)
{
    // Only the chat's own request counts here; keys of requests answered in the editor are not
    // looked up.
    if (key.isEmpty() || key != m_ai_key)
        return;
    // Set before the reload, which wipes the messages and then turns this flag into a tip.
    m_add_rate_limit_tip = true;
    reload();
}

void TkqAIChatView::update_ai_presets()
{
    if (m_cur_mode == QLatin1String("new"))
        reload();
}

int TkqAIChatView::count_words(const QString &text) const
{
    quint32 chars = 0, words = 0;
    TkqMarkdownUtils::statistics(text, 0, 11, chars, words);
    return int(words);
}

// Called as the sheet's text changes in size; it rebuilds only when a limit is crossed. Going from
// 10 words to 11 on the new page makes words < 11 false while m_using_presets_for_empty is true,
// so the page reloads. Growing from 1 character to 2 swaps just the menu.
void TkqAIChatView::update_statistics()
{
    bool from_db = false;
    const TkqSheetPtr sheet = sheets().sheet_by_guid(m_sheet_guid, from_db, true);
    if (!sheet)
        return;
    const QString text = sheet->content();
    const int words = count_words(text);
    if (m_cur_mode == QLatin1String("new") && (words < 11) != m_using_presets_for_empty) {
        // The reload picks the menu too, so the menu test below is not needed after it.
        reload();
        return;
    }
    if ((m_cur_mode == QLatin1String("new") || m_cur_mode == QLatin1String("with_contexts")) &&
        (text.size() < 2) != m_using_menu_for_empty)
        load_menu(text.size() < 2);
}

void TkqAIChatView::load_menu(bool for_empty)
{
    // Remembered so that update_statistics() can tell when the other menu is due and
    // lang_changed() can rebuild the same one.
    m_using_menu_for_empty = for_empty;
    m_menu_items.clear();
    get_ai().load_menu_items(for_empty, m_menu_items);
    m_menu->clear();
    QPointer<TkqAIChatView> self(this);
    get_ai().create_ai_menu_items(m_menu, m_menu_items, [self](QObject *sender) {
        if (auto *item = dynamic_cast<TkqAIMenuItem *>(sender); item && self)
            self->exec_ai(item->feature_id());
    });
    menu_utils().init_menu(m_menu);
}

void TkqAIChatView::check_pending_key()
{
    if (!m_ai_key.isEmpty())
        get_ai().check_ai_thinking(m_ai_key);
}

// Drops all page state, then rebuilds it from the sheet's record. Stored messages or a pending key
// lead to the conversation, neither to the new page. Tips added since the last reload are lost, as
// they live only in m_messages and the list.
void TkqAIChatView::reload()
{
    m_messages.clear();
    if (m_messages_view)
        m_messages_view->clear();
    m_presets.clear();
    m_menu_items.clear();
    // The hovered and pressed records belong to the list just cleared; kept, they would be
    // compared with pills that are no longer shown.
    m_mouse_hover_preset.reset();
    m_mouse_down_preset.reset();
    m_ai_key.clear();
    // The tips and commands of editor requests are not stored: they go.
    m_editor_keys.clear();
    m_messages_view->hide();
    m_input_editor->hide();
    if (m_locked || !m_hint.isEmpty() || m_sheet_guid.isEmpty()) {
        m_cur_mode.clear();
    } else {
        QString packed, key;
        db().get_aichat_for_sheet(m_sheet_guid, packed, key);
        if (!packed.isEmpty())
            messages_list_from_compressed_base64_jason_str(packed, m_messages);
        // Taking the key from the record lets a pane that returns to a sheet with a pending
        // request go on waiting for it.
        m_ai_key = key;
        const QString text = chat_sheet_text(m_sheet_guid);
        const int words = count_words(text);
        load_menu(text.size() < 2);
        check_pending_key();
        // The tip makes the list non-empty, so a refused first question opens the conversation
        // page instead of the new one. Clearing the flag here keeps the branch below from adding
        // the tip again.
        if (m_messages.isEmpty() && m_add_rate_limit_tip) {
            m_messages.append(chat_record(QStringLiteral("tip"), lang_res().get(QStringLiteral("try_freq"))));
            m_add_rate_limit_tip = false;
        }
        if (!m_messages.isEmpty() || !m_ai_key.isEmpty()) {
            m_cur_mode = QStringLiteral("with_contexts");
            m_messages_view->set_messages(m_messages, m_sheet_guid == kChatTavlo);
            m_should_be_bottom = true;
            if (m_add_rate_limit_tip) {
                m_add_rate_limit_tip = false;
                // Must follow the mode change and set_messages(): add_tip() does nothing without a
                // page and appends to what the list holds.
                add_tip(lang_res().get(QStringLiteral("try_freq")));
            }
        } else {
            m_cur_mode = QStringLiteral("new");
            // The same limit as in update_statistics(); if the two differed, that method would
            // reload again and again.
            m_using_presets_for_empty = words < 11;
            get_ai().load_presets(m_using_presets_for_empty, m_presets);
        }
    }
    m_input_editor->update_history();
    place_controls();
}

// ---- Sending ----

void TkqAIChatView::parse_input()
{
    const TkqChatInputRequest req = parse_chat_input(m_input_editor->get_content());
    // Empty input, or white space alone, sends nothing and leaves the box as it is.
    if (req.feature_id.isEmpty() && req.text.isEmpty())
        return;
    // A question passes no shown text, because send_request() shows the question itself.
    const bool sent = req.feature_id.isEmpty() ? send_request(QStringLiteral("ask_ai"), req.text, QString())
                                               : send_request(req.feature_id, req.text, req.shown);
    if (!m_input_editor)
        return;
    if (sent) {
        // Through load_content: the box shrinks back with its text.
        m_input_editor->load_content(QString());
    } else {
        // Focus first: the box drops its selection when it gains the focus.
        m_input_editor->set_focus();
        m_input_editor->select_all();
    }
}

// Returns true only if the owner handed back a key. The message is added after that, so a request
// that was not sent leaves no user message behind.
bool TkqAIChatView::send_request(const QString &feature_id, const QString &text, const QString &shown)
{
    // Asked before the delegate, so a refused request never reaches the owner.
    if (!navi_mgr().will_commit_ai_request()) {
        const QString refusal = lang_res().get(QStringLiteral("try_freq"));
        add_tip(refusal);
        // A tip nobody sees would leave the menu command without a word.
        if (m_delegate && (!isVisible() || m_cur_mode != QLatin1String("with_contexts")))
            m_delegate->aichat_view_show_message(refusal);
        return false;
    }
    QString key;
    QString shown_text = shown;
    QPointer<TkqAIChatView> self(this);
    if (m_delegate) {
        if (feature_id == QLatin1String("ask_ai")) {
            shown_text = text;
            // The conversation before this question: the question itself joins m_messages only
            // after the commit and travels as text.
            const TkqDictArray contexts = get_ai().clone_messages_list(m_messages);
            key = m_delegate->aichat_view_commit_chat(text, kChatFrom, contexts);
        } else if (feature_id == QLatin1String("ai_brainstorm")) {
            key = m_delegate->aichat_view_commit_brainstorm(text, kChatFrom);
        } else {
            // These features send no text; the text argument is ignored here.
            key = m_delegate->aichat_view_commit_ai(feature_id, kChatFrom);
        }
    }
    // The owner may have freed the pane while it asked (sign-out).
    if (!self || key.isEmpty())
        return false;
    const QString place = get_ai().get_result_at_by_ai_type(get_ai().get_ai_type_by_feature_id(feature_id), kChatFrom);
    if (place == QLatin1String("chat")) {
        // Registered before the message is added, because add_user_message() checks this key and,
        // without a page, reloads the record.
        get_ai().ai_thinking_in_sheet(m_sheet_guid, key, shown_text);
        add_user_message(shown_text, key);
    } else if (place == QLatin1String("editor")) {
        // Passes the current m_ai_key back in, so a request answered in the editor does not make
        // the chat itself wait.
        add_user_message(QLatin1Char('/') + get_ai().get_command_by_feature_id(feature_id), m_ai_key);
        add_tip(lang_res().get(QStringLiteral("ai_in_editor")));
        // Appended last: add_user_message() may reload, which empties this list. With the key in
        // it, the end of the request reloads the pane and removes the tip.
        m_editor_keys.append(key);
    }
    return true;
}

void TkqAIChatView::add_user_message(const QString &shown, const QString &key)
{
    // A locked or hinted pane has no page to append to, so its state is read afresh instead.
    if (m_cur_mode != QLatin1String("new") && m_cur_mode != QLatin1String("with_contexts")) {
        reload();
        return;
    }
    m_cur_mode = QStringLiteral("with_contexts");
    m_messages.append(chat_record(QStringLiteral("user"), shown));
    m_menu_items.clear();
    // Hidden while its content changes; layout_content() shows it again once it is placed.
    m_messages_view->hide();
    m_ai_key = key;
    load_menu(chat_sheet_text(m_sheet_guid).size() < 2);
    check_pending_key();
    m_messages_view->add_message(QStringLiteral("user"), shown, m_sheet_guid == kChatTavlo);
    m_input_editor->update_history();
    m_should_be_bottom = true;
    place_controls();
}

void TkqAIChatView::add_tip(const QString &text)
{
    // On the new page a tip alone is enough to open the conversation page. With no page at all the
    // tip is dropped.
    if (m_cur_mode == QLatin1String("new"))
        m_cur_mode = QStringLiteral("with_contexts");
    if (m_cur_mode != QLatin1String("with_contexts"))
        return;
    m_messages.append(chat_record(QStringLiteral("tip"), text));
    m_menu_items.clear();
    m_messages_view->hide();
    m_messages_view->add_tip(text);
    m_input_editor->update_history();
    m_should_be_bottom = true;
    place_controls();
}

// Entry for menu, history and owner. A question or brainstorm still needs words, so it only
// prepares the input box; the other features are sent at once.
void TkqAIChatView::exec_ai(const QString &feature_id)
{
    if (!m_input_editor)
        return;
    if (feature_id == QLatin1String("ask_ai")) {
        // The box is disabled while an answer is pending, and then the command does nothing.
        if (m_input_editor->isEnabled())
            m_input_editor->set_focus();
    } else if (feature_id == QLatin1String("ai_brainstorm")) {
        if (m_input_editor->isEnabled()) {
            // The trailing space lets the topic follow directly. on_input_cancel() compares with
            // exactly this string.
            m_input_editor->load_content(QLatin1Char('/') + chat_brainstorm_text() + QLatin1Char(' '));
            m_input_editor->set_focus();
        }
    } else {
        // Menu texts write an ampersand as "&&", which the chat must show as one: "Check && fix"
        // becomes "/Check & fix".
        send_request(feature_id,
                     QString(),
                     QLatin1Char('/') + lang_res().get(feature_id).replace(QStringLiteral("&&"), QStringLiteral("&")));
    }
}

void TkqAIChatView::on_input_cancel()
{
    // Only the untouched prefilled command is removed; once a topic has been typed, cancelling
    // keeps it.
    if (m_input_editor->get_content() == QLatin1Char('/') + chat_brainstorm_text() + QLatin1Char(' '))
        m_input_editor->load_content(QString());
}

void TkqAIChatView::do_preset(const PTkqAIPresetRec &preset)
{
    if (!preset)
        return;
    // The record goes with the next reload: keep its two texts only.
    const QString ai_type = preset->ai_type;
    const QString command = preset->command;
    QPointer<TkqAIChatView> self(this);
    // Runs after the mouse handling that called it, since sending can reload the pane and drop the
    // presets.
    TkqThread::dispatch_to_main_thread([self, ai_type, command] {
        if (self)
            self->send_request(ai_type, QString(), QLatin1Char('/') + command);
    });
}

// ---- Layout and painting ----

void TkqAIChatView::set_left_margin_dec(int value)
{
    m_left_margin_dec = value;
    if (m_messages_view)
        m_messages_view->set_left_margin_dec(value);
    place_controls();
}

// Places the children for the current mode and sets the content height and footer. All sizes are
// computed anew, so it can run after any change of size, scale, scroll or mode.
void TkqAIChatView::layout_content()
{
    if (!m_input_editor || !m_messages_view)
        return;
    m_preset_font = ui_font(12);
    m_arrow_font.setPointSizeF(scale_float_to_form(form(), 12));
    m_margin = scale(20);
    m_content_height = 0;
    const int w = width();
    const int h = height();
    const bool tavlo = m_sheet_guid == kChatTavlo;
    // The hidden list of a pane that shows no conversation (a chat cleared
    // while it waited) would animate on for ever.
    if (m_cur_mode != QLatin1String("with_contexts"))
        m_messages_view->stop_thinking();
    if (m_cur_mode == QLatin1String("new")) {
        set_fixed_footer(0);
        // The starting height is set once per page kind; afterwards the box keeps the height that
        // auto_height() gave it.
        if (!m_new_input_sized) {
            m_new_input_sized = true;
            m_input_editor->resize(m_input_editor->width(), scale(130));
        }
        m_tip_font = ui_font(13);
        // QRect takes its second corner as inclusive, hence the - 1. At scale 1 with width 400,
        // margin 20 and no decrease, x runs from 20 to 379, which is 360 wide. The height is only
        // provisional until the text is measured.
        m_new_tip_rect = QRect(QPoint(m_margin - m_left_margin_dec, scale(200)), QPoint(w - m_margin - 1, scale(250)));
        QSize size;
        if (measure_text(m_new_tip, m_tip_font, m_new_tip_rect, true, true, size))
            m_new_tip_rect.setHeight(size.height());
        else
            m_new_tip_rect = QRect();
        m_input_editor->set_menu_pos(TkqRoundRectTinyEditorMenuPos::mpBottom);
        m_input_editor->set_height_range(scale(500), scale(130));
        // The box is a child widget, so the page position is reduced by the scroll offset. At
        // scale 1 a tip 20 high ends at 219; the box sits at 250 on the page, and at y 150 when
        // scrolled by 100.
        m_input_editor->setGeometry(m_new_tip_rect.left(),
                                    m_new_tip_rect.bottom() + 1 + scale(30) - top_offset(),
                                    std::max(1, m_new_tip_rect.width()),
                                    m_input_editor->height());
        m_input_editor->auto_height(false);
        m_input_editor->set_round_corner(scale(10));
        m_input_editor->set_box_font(ui_font(12));
        m_input_editor->setEnabled(m_ai_key.isEmpty());
        m_input_editor->show();
        const int n = int(m_presets.size());
        // Must match the positions used in painting. At scale 1 with a tip of 20, a box of 130 and
        // three presets: 10 + 200 + 20 + 30 + 130 + 10 + 140 + 40 = 580. The pills run from 400 to
        // 540, leaving 40 below.
        m_content_height = scale(10) + scale(200) + m_new_tip_rect.height() + scale(30) + m_input_editor->height() +
                           scale(10) + (n > 0 ? n * scale(40) + (n - 1) * scale(10) : 0) + scale(40);
    } else if (m_cur_mode == QLatin1String("with_contexts")) {
        if (!m_chat_input_sized) {
            m_chat_input_sized = true;
            m_input_editor->resize(m_input_editor->width(), scale(92));
        }
        m_input_editor->set_menu_pos(TkqRoundRectTinyEditorMenuPos::mpTop);
        m_input_editor->set_height_range(scale(500), scale(92));
        m_input_editor->auto_height(false);
        // Read after auto_height(), because the box hangs from the bottom and its top depends on
        // its height.
        const int ih = m_input_editor->height();
        // The decrease moves the left edge only. At scale 1 with w 400 and a decrease of 6, the
        // box starts at 4 and is 386 wide, ending at 390 as it would without it.
        m_input_editor->setGeometry(
            scale(10) - m_left_margin_dec, h - ih - scale(10), std::max(1, w + m_left_margin_dec - scale(20)), ih);
        m_input_editor->set_round_corner(scale(10));
        m_input_editor->set_box_font(ui_font(12));
        m_input_editor->setEnabled(m_ai_key.isEmpty());
        m_input_editor->show();
        set_fixed_footer(ih + scale(10));
        m_messages_view->setUpdatesEnabled(false);
        // The list ends above the box. At scale 1 with h 600 and a box of 92, the footer is 102
        // and the list 488 high, while the box starts at 498.
        m_messages_view->setGeometry(0, 0, std::max(1, w - 1), std::max(1, h - fixed_footer() - scale(10)));
        if (!m_ai_key.isEmpty())
            m_messages_view->start_thinking();
        else
            m_messages_view->stop_thinking();
        m_messages_view->place_controls();
        // Used once per new message, reload or scale change; other layouts keep the reader's
        // place.
        if (m_should_be_bottom) {
            m_should_be_bottom = false;
            m_messages_view->go_bottom();
        } else {
            m_messages_view->set_top_offset(m_messages_view->top_offset());
        }
        m_messages_view->setUpdatesEnabled(true);
        m_messages_view->show();
    } else {
        set_fixed_footer(0);
    }
    m_input_editor->set_menu_disabled(tavlo);
    m_input_editor->set_history_disabled(tavlo);
    set_loaded(true);
    update();
}

void TkqAIChatView::apply_ppi()
{
    // A new scale changes the height of the messages, so the old offset would point at other text.
    if (m_cur_mode == QLatin1String("with_contexts"))
        m_should_be_bottom = true;
    place_controls();
}

void TkqAIChatView::view_scrolled()
{
    // Painted content follows the scroll offset by itself, but the input box is a widget and has
    // to be moved.
    if (m_cur_mode == QLatin1String("new"))
        place_controls();
}

void TkqAIChatView::apply_theme()
{
    if (m_input_editor) {
        m_input_editor->set_blurred(blurred());
        m_input_editor->theme_changed();
    }
    if (m_messages_view) {
        // The list covers the pane: one backdrop behind the conversation
        // and the input box below it.
        m_messages_view->set_color(Color());
        m_messages_view->set_blurred(blurred());
        m_messages_view->theme_changed();
    }
    update();
}

void TkqAIChatView::paint_preset(const PTkqAIPresetRec &preset, int top)
{
    const int x = m_margin - m_left_margin_dec;
    const int limit = std::max(0, width() - m_margin - scale(15));
    // Text and arrow are each cut to the limit, so a long preset is shortened with an ellipsis
    // rather than stretching the pill.
    const int tw = std::min(text_width(preset->text, m_preset_font), limit);
    const int aw = std::min(text_width(QStringLiteral("→"), m_arrow_font), limit);
    const QRect pill(x, top, tw + aw + scale(30), scale(40));
    // A pressed pill loses its hover colour, which is the visible sign of the press.
    const bool hot = preset == m_mouse_hover_preset && preset != m_mouse_down_preset;
    fill_round_rect(pill,
                    hot ? colors().ai_chat_preset_hover_background() : colors().ai_chat_preset_background(),
                    255,
                    scale(10),
                    false,
                    false);
    const QString text = ellipsize_text(preset->text, m_preset_font, tw + 1);
    int out_h = 0;
    draw_scrolled_text_aligned(text,
                               m_preset_font,
                               colors().ai_chat_preset_text(),
                               255,
                               QRect(x + scale(15), top, tw + 1, scale(40)),
                               0,
                               0,
                               false,
                               false,
                               false);
    draw_scrolled_text_aligned(QStringLiteral("→"),
                               m_arrow_font,
                               colors().ai_chat_preset_text(),
                               255,
                               QRect(x + scale(15) + tw, top, aw + scale(2), scale(40)),
                               0,
                               0,
                               false,
                               false,
                               false);
    (void)out_h;
    // Stored in widget coordinates for preset_at(), which gets mouse points: a pill at 400 on the
    // page is hit at 300 when scrolled by 100. Painting is what keeps these areas current.
    preset->paint_rect = pill.translated(0, -top_offset());
}

// The lock hides the hint, and the hint hides the page. Returns the page height, or 0 where the
// pane itself has nothing to scroll.
int TkqAIChatView::paint_content()
{
    clear_rect(rect());
    if (m_locked) {
        const QPixmap lock = TkqImages::load_image(
            colors().is_dark() ? QStringLiteral("lockbig_w") : QStringLiteral("lockbig"), form(), true);
        // Converts device pixels to logical ones for centring: 128 pixels at a ratio of 2 count as
        // 64.
        const QSize s = lock.size() / std::max(1.0, lock.devicePixelRatio());
        draw_graphic(lock, (width() - s.width()) / 2, (height() - s.height()) / 2, 0, 0, true, false);
        return 0;
    }
    if (!m_hint.isEmpty()) {
        draw_text(m_hint, ui_font(12), colors().gray_text(), 255, rect(), true, true);
        return 0;
    }
    if (m_sheet_guid.isEmpty() || m_cur_mode != QLatin1String("new"))
        return 0;
    if (!m_new_tip_rect.isEmpty())
        draw_scrolled_text_aligned(
            m_new_tip, m_tip_font, colors().editor_text(), 255, m_new_tip_rect, 0, 0, false, false, true);
    // Adding the scroll offset turns the box's widget position back into a page position: 150 +
    // 100 + 130 + 20 puts the first pill at 400 at scale 1.
    int top = m_input_editor->y() + top_offset() + m_input_editor->height() + scale(20);
    for (const PTkqAIPresetRec &p : m_presets) {
        paint_preset(p, top);
        top += scale(40) + scale(10);
    }
    return m_content_height;
}

// Returns null between the pills. QRect's right() is left + width - 1, so the + 1 takes in one
// more pixel; the gap between pills keeps them from overlapping.
PTkqAIPresetRec TkqAIChatView::preset_at(int x, int y) const
{
    for (const PTkqAIPresetRec &p : m_presets)
        if (x >= p->paint_rect.left() && x <= p->paint_rect.right() + 1 && y >= p->paint_rect.top() &&
            y <= p->paint_rect.bottom() + 1)
            return p;
    return nullptr;
}

// ---- Pointer ----

bool TkqAIChatView::transparent_at(QPoint p) const
{
    const int edge = scale(5);
    // The left edge is not included, so presses there stay with the pane.
    return p.y() < edge || p.x() >= width() - edge || p.y() >= height() - edge;
}

bool TkqAIChatView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // The edges belong to the window below (its frame handling).
        if (transparent_at(static_cast<QMouseEvent *>(event)->position().toPoint())) {
            // An ignored mouse event is passed by Qt to the parent widget.
            event->ignore();
            return false;
        }
        break;
    default:
        break;
    }
    return TkqBaseView::event(event);
}

void TkqAIChatView::mouse_down(int x, int y, bool left, bool, bool)
{
    if (!left || m_cur_mode != QLatin1String("new"))
        return;
    m_mouse_down_preset = preset_at(x, y);
    if (m_mouse_down_preset)
        update();
}

void TkqAIChatView::mouse_up(int x, int y, bool left, bool, bool)
{
    if (!left)
        return;
    // Copied and cleared before acting, so the press is over whatever the click leads to.
    PTkqAIPresetRec pressed = m_mouse_down_preset;
    m_mouse_down_preset.reset();
    // A click counts only if it ends on the pill where it began; dragging off cancels it.
    if (pressed && m_cur_mode == QLatin1String("new") && preset_at(x, y) == pressed)
        do_preset(pressed);
    update();
}

void TkqAIChatView::mouse_move(int x, int y)
{
    if (m_delegate) {
        // Reported on every page, in screen coordinates, before the hover test that concerns the
        // new page only.
        const QPoint g = mapToGlobal(QPoint(x, y));
        m_delegate->aichat_view_mouse_move(g.x(), g.y());
    }
    if (m_cur_mode != QLatin1String("new"))
        return;
    const PTkqAIPresetRec hot = preset_at(x, y);
    if (hot != m_mouse_hover_preset) {
        m_mouse_hover_preset = hot;
        update();
    }
}

void TkqAIChatView::mouse_leave()
{
    // Leaving also forgets the press, so a later release does not start the preset.
    if (m_mouse_hover_preset || m_mouse_down_preset) {
        m_mouse_hover_preset.reset();
        m_mouse_down_preset.reset();
        update();
    }
}

// ---- Edit commands of the input box ----

bool TkqAIChatView::input_focused() const
{
    return m_input_editor && m_input_editor->Focused();
}
bool TkqAIChatView::can_copy() const
{
    // One test serves both copy and cut, as the pane has no separate query for cutting.
    return m_input_editor && m_input_editor->can_cut();
}
bool TkqAIChatView::can_paste() const
{
    return m_input_editor && m_input_editor->can_paste();
}
bool TkqAIChatView::can_undo() const
{
    return m_input_editor && m_input_editor->can_undo();
}
bool TkqAIChatView::can_redo() const
{
    return m_input_editor && m_input_editor->can_redo();
}
void TkqAIChatView::copy()
{
    if (m_input_editor)
        m_input_editor->copy();
}
void TkqAIChatView::cut()
{
    if (m_input_editor)
        m_input_editor->cut();
}
void TkqAIChatView::paste()
{
    if (m_input_editor)
        m_input_editor->paste();
}
void TkqAIChatView::delete_sel()
{
    if (m_input_editor)
        m_input_editor->delete_sel();
}
void TkqAIChatView::undo()
{
    if (m_input_editor)
        m_input_editor->undo();
}
void TkqAIChatView::redo()
{
    if (m_input_editor)
        m_input_editor->redo();
}
void TkqAIChatView::sel_all()
{
    if (m_input_editor)
        m_input_editor->select_all();
}

// ---- Snapshots for the slide ----

void TkqAIChatView::get_snapshot(int splitter_width, QImage &bitmap)
{
    // The image is wider by the splitter and the pane is drawn to the right of that strip: width
    // 300 and splitter 8 give 308, with the pane starting at 8.
    bitmap = QImage(width() + splitter_width, height(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so the whole area is filled before the children are
    // drawn.
    fill_background32(bitmap);
    QWidget::render(
        &bitmap, QPoint(splitter_width, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

void TkqAIChatView::get_snapshot2(int splitter_width, QImage &bitmap)
{
    // No screen grabs offscreen or on Wayland: the widgets draw themselves.
    QWidget *parent = parentWidget();
    // Grabbing from the parent includes what really lies left of the pane. At x 600 with width 300
    // and splitter 8, it takes 308 pixels from 592. Without a parent or strip, the pane grabs
    // itself.
    if (parent && splitter_width > 0) {
        bitmap = parent->grab(QRect(x() - splitter_width, y(), width() + splitter_width, height()))
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        return;
    }
    bitmap = grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
