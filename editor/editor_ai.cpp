// The inline AI flow, first half: requests. A request is checked, queued
// with the AI assistant and marked in the sheet by a thinking control where
// its answer will go.

#include "editor/ai_block_items.h"
#include "editor/image_item.h"
#include "editor/rv_editor.h"

#include "core/lang_res.h"
#include "export/export_markdown.h"
#include "library/ai_messages.h"
#include "library/ai_objects.h"
#include "library/markdown_utils.h"

namespace editor_ai {

// These limits count words, not characters. The first holds for every request, the second is a
// tighter one for "expand", and the third is the least that the types in needs_long_text accept.
constexpr quint32 WORD_LIMIT = 12600;
constexpr quint32 EXPAND_WORD_LIMIT = 10000;
constexpr quint32 SHORT_WORDS = 63;
const QString EDITOR_PLACE = QStringLiteral("editor");

// Types that work on a longer text: ai_input_ok turns them down below SHORT_WORDS with the same
// message as for an empty text.
bool needs_long_text(const QString &ai_type)
{
    return ai_type == QLatin1String("ai_review") || ai_type == QLatin1String("shorten") ||
           ai_type == QLatin1String("summary");
}

// A picture counts while its upload is still running or has failed, not just when it is ready.
// Null and controls of another class give false, because qobject_cast yields null for both.
bool usable_image(const TkqAttachmentItem *c)
{
    const auto *image = qobject_cast<const TkqImageItem *>(c);
    return image && (image->status() == IMAGE_STATUS_READY || image->status() == IMAGE_STATUS_UPLOADING ||
                     image->status() == IMAGE_STATUS_UPLOAD_FAILED);
}

} // namespace editor_ai

// ---- Checks ----

bool TkqRVEditor::ai_input_ok(const QString &text, const QString &ai_type)
{
    IkqAIServices *services = ai_services_link();
    // Without a delegate the message is dropped, but the request is refused all the same.
    const auto refuse = [this](const char *message) {
        if (m_delegate)
            m_delegate->show_message(lang_res().get(QLatin1String(message)));
        return false;
    };
    // Blank text passes just for types the services name as allowing it. Without services, it is
    // refused for every type.
    if (!(services && services->get_ai_type_allows_empty(ai_type)) && text.trimmed().isEmpty())
        return refuse("ai_text_empty");
    quint32 chars = 0, words = 0;
    TkqMarkdownUtils::statistics(text, 0, editor_ai::WORD_LIMIT + 1, chars, words);
    // A summary of 62 words is refused and one of 63 goes through; types outside needs_long_text
    // have no such lower bound.
    if (words < editor_ai::SHORT_WORDS && editor_ai::needs_long_text(ai_type))
        return refuse("ai_text_empty");
    // Both limits are inclusive: "expand" takes 10,000 words and refuses 10,001, while other types
    // go up to 12,600.
    if (words > editor_ai::WORD_LIMIT || (words > editor_ai::EXPAND_WORD_LIMIT && ai_type == QLatin1String("expand")))
        return refuse("ai_text_too_large");
    return true;
}

QString TkqRVEditor::in_ai_confirm(int start_pos, int end_pos) const
{
    // A negative start or a reversed range lies in no answer.
    if (start_pos < 0 || end_pos < start_pos)
        return QString();
    // An answer fills the stretch that ends at flag_pos and is as long as cur_msg, both ends
    // included. With flag_pos 50 and 20 characters it spans 30 to 50: the range 30 to 50 gives the
    // key, 29 to 35 does not, as the range must lie wholly inside.
    for (const TkqAIConfirmRec &rec : m_ai_confirms)
        if (rec.flag_pos - int(rec.cur_msg.size()) <= start_pos && end_pos <= rec.flag_pos)
            return rec.key;
    return QString();
}

QString TkqRVEditor::in_ai_confirm() const
{
    // The recorded positions count in the sheet's own document, so a caret in another document,
    // such as a table cell's, cannot be compared with them.
    if (caret_item() < 0 || &caret_data() != &document())
        return QString();
    RtPosition a, b;
    bool inverted = false;
    selection_bounds(a, b, inverted);
    // With no selection to go by, the caret serves as both ends of the range.
    if (a.item < 0)
        a = b = caret_position();
    return in_ai_confirm(item_to_pos(a.item, a.offset), item_to_pos(b.item, b.offset));
}

QString TkqRVEditor::ai_confirm_at_caret() const
{
    const QString inside = in_ai_confirm();
    // The scan below is for a plain caret outside any answer; with a selection or a caret in
    // another document, the result of the first check stands.
    if (!inside.isEmpty() || caret_item() < 0 || &caret_data() != &document() || selection_exists())
        return inside;
    const RtPosition c = caret_position();
    const int caret = item_to_pos(c.item, c.offset);
    const RtDocument &doc = document();
    for (int i = 0; i < doc.item_count(); ++i) {
        auto *confirm = qobject_cast<TkqAIConfirmItem *>(doc.item_control(i));
        if (!confirm)
            continue;
        // Just after the bar on its line, or at the start of the next line.
        const int after = item_to_pos(i, 0) + 1;
        // A control takes up one position and a paragraph break another. For a bar at 40, a caret
        // at 41 is right behind it, and 42 counts only if the next item begins a new paragraph.
        const bool next_line = i + 1 < doc.item_count() && doc.is_para_start(i + 1);
        if (caret == after || (next_line && caret == after + 1))
            return confirm->key();
    }
    return QString();
}

TkqAttachmentItem *TkqRVEditor::ai_control_by_key(int kind, const QString &key) const
{
    // Looks through the sheet's own items, not those inside table cells, and returns the first
    // control that fits. A negative kind accepts both AI controls, for callers that don't know
    // whether a request is still running or already answered.
    const RtDocument &doc = document();
    for (int i = 0; i < doc.item_count(); ++i) {
        if (doc.item_style(i) != rt_item_control)
            continue;
        auto *c = qobject_cast<TkqAttachmentItem *>(doc.item_control(i));
        if (c && (kind < 0 ? (c->kind() == OBJECT_AI_THINKING || c->kind() == OBJECT_AI_CONFIRM) : c->kind() == kind) &&
            c->key() == key)
            return c;
    }
    return nullptr;
}

// ---- Starting requests ----

QString TkqRVEditor::ai_commit_ai(const QString &feature_id, const QString &from)
{
    IkqAIServices *services = ai_services_link();
    if (!services)
        return QString();
    const QString ai_type = services->get_ai_type_by_feature_id(feature_id);
    // The type is tested first, so the privacy check is not reached for an unknown feature. The
    // empty key returned here tells the caller that no request was started.
    if (ai_type.isEmpty() || !services->check_ai_privacy())
        return QString();

    QString input;
    int insert_pos = 0;
    // For picture requests the input is the picture's key and not text. The selected picture is
    // preferred; failing that, the first usable one in the sheet is taken.
    if (ai_type.startsWith(QLatin1String("img2txt"))) {
        TkqAttachmentItem *image = selected_control();
        if (!editor_ai::usable_image(image)) {
            // A selected control that is no usable picture has to be cleared, since the loop runs
            // only while image is null.
            image = nullptr;
            const RtDocument &doc = document();
            for (int i = 0; i < doc.item_count() && !image; ++i) {
                auto *c = qobject_cast<TkqAttachmentItem *>(doc.item_control(i));
                if (editor_ai::usable_image(c))
                    image = c;
            }
        }
        if (!image) {
            if (m_delegate)
                m_delegate->show_message(lang_res().get(QStringLiteral("ai_need_image")));
            return QString();
        }
        input = image->key();
        // Offset 1 is the place right behind the picture, so the answer will follow it.
        insert_pos = item_to_pos(control_item(image), 1);
    } else {
        int s, e;
        bool inverted;
        get_sel_bounds(s, e, inverted);
        QString range;
        // A caret in a cell, or a selection of fewer than two positions, means the whole sheet is
        // sent and the answer goes to its end. A real selection leaves insert_pos at 0, which
        // below stands for "use the selection".
        if (&caret_data() != &document() || e - s < 2) {
            range = get_content();
            insert_pos = get_last_pos();
        } else {
            range = range_text(s, e, true);
        }
        TkqExportMarkdownCopy writer;
        writer.export_to_copy(range, true, input);
        // The writer ends every paragraph with a blank line.
        while (!input.isEmpty() && input.back().isSpace())
            input.chop(1);
        if (!ai_input_ok(input, ai_type))
            return QString();
    }

    const QString result_at = services->get_result_at_by_ai_type(ai_type, from);
    // The caret is moved only if the answer goes into the sheet; for any other place the user's
    // selection is left alone here.
    if (result_at == editor_ai::EDITOR_PLACE) {
        // In typewriter mode the caret line keeps its place on the screen.
        begin_sliding();
        const RtDocument &doc = document();
        // A picture made from text goes to the start of the paragraph below the first heading,
        // overriding the place chosen above. A heading in the last paragraph is passed over
        // because nothing follows it.
        if (ai_type.startsWith(QLatin1String("txt2img"))) {
            for (int p = 0; p + 1 < doc.para_count(); ++p) {
                const int style = doc.item_style(doc.para_first_item(p));
                if (style >= STYLE_HEADING_FLAG_1 && style < STYLE_HEADING_FLAG_1 + 6) {
                    insert_pos = para_start_pos(p + 1);
                    break;
                }
            }
        }
        if (insert_pos == 0) {
            int s, e;
            bool inverted;
            get_sel_bounds(s, e, inverted);
            // The caret goes to the selection's end unless that lies in an unconfirmed answer. If
            // the selection is 10 to 35 and an answer spans 30 to 50, it goes to 10, so the new
            // request doesn't split the answer.
            const int at = in_ai_confirm(e, e).isEmpty() ? e : s;
            set_sel_bounds(at, at);
        } else {
            set_sel_bounds(insert_pos, insert_pos);
        }
        end_sliding();
    }
    return ai_prepare(input, ai_type, QString(), QString(), result_at);
}

QString TkqRVEditor::ai_commit_brainstorm(const QString &text, const QString &from)
{
    IkqAIServices *services = ai_services_link();
    if (!services || !services->check_ai_privacy())
        return QString();
    const QString ai_type = QStringLiteral("brainstorm");
    // The text goes out as typed, without the sheet's content. If the answer belongs in the sheet,
    // ai_prepare picks the place from the current selection.
    return ai_prepare(text, ai_type, QString(), QString(), services->get_result_at_by_ai_type(ai_type, from));
}

QString TkqRVEditor::ai_commit_chat(const QString &text, const QString &from, const TkqDictArray &contexts)
{
    IkqAIServices *services = ai_services_link();
    if (!services || !services->check_ai_privacy())
        return QString();
    int s, e;
    bool inverted;
    get_sel_bounds(s, e, inverted);
    const QString range = (&caret_data() != &document() || e - s < 2) ? get_content() : range_text(s, e, true);
    QString markdown;
    TkqExportMarkdownCopy writer;
    writer.export_to_copy(range, true, markdown);
    markdown = markdown.trimmed();
    // The selection, or the whole sheet, follows the question after a separator line: "Why?" with
    // "abc" becomes "Why?", ">>>>" and "abc" on three lines. When there is no such text, the
    // question goes alone.
    const QString question = markdown.trimmed().isEmpty() ? text : text + QStringLiteral("\n>>>>\n") + markdown;
    const QString ai_type = QStringLiteral("chat");
    // Calls ai_commit directly, so the caller's contexts are used and ai_prepare's moving of the
    // caret is left out. The length check in ai_commit sees question and sheet text together.
    return ai_commit(question, ai_type, QString(), &contexts, services->get_result_at_by_ai_type(ai_type, from));
}

QString TkqRVEditor::ai_prepare(const QString &text, const QString &ai_type, const QString &prefix,
                                const QString &prior_key, const QString &result_at)
{
    // This comes before any change of the selection, so a refused request leaves the caret where
    // it was.
    if (!ai_input_ok(text, ai_type))
        return QString();
    TkqDictArray context;
    bool has_context = false;
    int s, e;
    bool inverted;
    get_sel_bounds(s, e, inverted);
    if (!prior_key.isEmpty()) {
        // A follow-up takes the earlier conversation from the control's original_name. If there is
        // no such control or its messages can't be read, the request is sent without context.
        if (TkqAttachmentItem *c = ai_control_by_key(-1, prior_key))
            has_context = messages_list_from_compressed_base64_jason_str(c->item_style().original_name, context);
        if (TkqAttachmentItem *confirm = ai_control_by_key(OBJECT_AI_CONFIRM, prior_key)) {
            // The next answer is placed right behind the bar of the previous one; without a bar,
            // the selection collapses to its end.
            const int after = item_to_pos(control_item(confirm), 1);
            set_sel_bounds(after, after);
        } else {
            set_sel_bounds(e, e);
        }
    } else {
        // A new request first collapses the selection, preferring its end and falling back to its
        // start when the end is in an unconfirmed answer.
        int at = s;
        if (s != e) {
            at = in_ai_confirm(e, e).isEmpty() ? e : s;
            set_sel_bounds(at, at);
        }
        // If the start is inside an answer too, as with 32 to 45 in an answer from 30 to 50, the
        // request moves to the end of the sheet, so that no answer is nested in another.
        if (!in_ai_confirm(at, at).isEmpty())
            set_sel_bounds(get_last_pos(), get_last_pos());
    }
    return ai_commit(text, ai_type, prefix, has_context ? &context : nullptr, result_at);
}

QString TkqRVEditor::ai_thinking_markup(const QString &text, const QString &ai_type) const
{
    QString content = text;
    IkqAIServices *services = ai_services_link();
    // For pictures the text is just the picture's key, so the control records the feature's
    // command as the user's message instead.
    if (services && ai_type.startsWith(QLatin1String("img2txt")))
        content = services->get_command_by_feature_id(services->get_feature_id_by_ai_type(ai_type));
    return content;
}

QString TkqRVEditor::ai_commit(const QString &text, const QString &ai_type, const QString &prefix,
                               const TkqDictArray *context, const QString &result_at)
{
    IkqAIServices *services = ai_services_link();
    // The check is repeated because ai_commit_chat comes here without passing through ai_prepare.
    // After ai_prepare it sees the same text, and a refusal there has already returned.
    if (!services || !ai_input_ok(text, ai_type))
        return QString();
    const QString key = services->add_ai(text, context, ai_type);
    if (key.isEmpty())
        return QString();
    if (m_delegate)
        m_delegate->mark_used_ai();
    // An answer meant for another place needs no control: the caller gets the key and the sheet
    // stays unchanged.
    if (result_at != editor_ai::EDITOR_PLACE)
        return key;
    // The key goes into sheet text; only the request key form may.
    if (!is_valid_ai_request_key(key))
        return QString();
    const TkqDictArray messages{
        std::make_shared<TkqDict>(TkqDict{{QStringLiteral("role"), QStringLiteral("user")},
                                          {QStringLiteral("content"), ai_thinking_markup(text, ai_type)}})};
    // The control is inserted before the services are asked about the key, so they find the
    // request already marked in the sheet.
    ai_insert_thinking(key, ai_object_markup(OBJECT_AI_THINKING, key, messages), prefix);
    services->check_ai_thinking(key);
    return key;
}

void TkqRVEditor::ai_insert_thinking(const QString &key, const QString &markup, const QString &prefix)
{
    int s, e;
    bool inverted;
    get_sel_bounds(s, e, inverted);
    // Insertion is at the selection's end and replaces nothing, so selected text survives.
    const int at = e;
    const RtDocument &doc = document();
    // The control needs a paragraph of its own. At the start of the sheet or right after an LF it
    // already has one; elsewhere an LF goes first.
    const bool para_start = at <= 1 || range_text(at - 1, at, false) == QLatin1String("\n");
    QString text = para_start ? QString() : QStringLiteral("\n");
    text += prefix;
    // Taken before the markup is added, so it points at the control itself. At position 10 in
    // mid-line with a prefix of one tab and "- ", the added text is 1 + 3 characters and the
    // control lands at 14.
    const int control_pos = at + int(text.size());
    text += markup;
    // At the end of the sheet a further LF leaves a line below the control.
    if (at >= get_last_pos())
        text += QLatin1Char('\n');

    // Marks the edit as the AI flow's own for as long as it lasts. The flag, the update and the
    // undo group must all be closed again below, the inner ones first.
    m_ai_self_changing = true;
    begin_update();
    // The request and its answer share the key as their action id: one Undo
    // takes both back and nothing the user did just before or after.
    begin_undo_group_with_id(QStringLiteral("markup"), key);
    replace_range(at, at, text);
    // Styling starts at the beginning of the paragraph that holds the insertion point, since a
    // leading LF also changes where that paragraph ends.
    const int first = doc.item_count() ? para_start_pos(doc.para_of_item(pos_to_item(at).item)) : 1;
    restyle_range(first, at + int(text.size()), true);
    // Once styled, the markup is a single control one position wide, so the caret ends up right
    // behind it.
    set_sel_bounds(control_pos + 1, control_pos + 1);
    m_last_scan_pos = at;
    update_and_check(at);
    end_undo_group_with_id();
    end_update();
    m_ai_self_changing = false;
    m_last_edited_time = 0;
}

// ---- Outline requests ----

QString TkqRVEditor::ai_outline(int item_no, const QString &ext_para_id, int &node_level, int &insert_pos,
                                bool gen_article)
{
    // Walks down from the given paragraph and accepts one optional heading, at most one plain
    // paragraph after it, and then list items. Anything else ends the walk. The result is the
    // outline as Markdown lines, with "{**}" marking the node to extend, while node_level and
    // insert_pos tell the caller where the answer belongs.
    RtDocument &doc = document();
    node_level = -1;
    insert_pos = 0;
    QStringList lines;
    bool heading_seen = false, list_seen = false, skipped_plain = false;
    int title_at = -1;
    int node_para = -1;
    int last_para = -1;
    for (int p = doc.para_of_item(item_no); p >= 0 && p < doc.para_count(); ++p) {
        const int first = doc.para_first_item(p);
        const int style = doc.item_style(first);
        QString text = para_text(first, true);
        text.remove(QChar(0));
        const bool heading_para = style >= STYLE_HEADING_FLAG_1 && style < STYLE_HEADING_FLAG_1 + 6;
        if (heading_para) {
            // A second heading, or one after the list has begun, opens another section and ends
            // this outline.
            if (heading_seen || list_seen)
                break;
            heading_seen = true;
            const bool node = doc.item_tag(first) == ext_para_id && !gen_article;
            if (node)
                node_para = p;
            title_at = int(lines.size());
            lines << (node ? QStringLiteral("# {**} ") : QStringLiteral("# ")) + TkqMarkdownUtils::heading_text(text);
        } else if (style == STYLE_BULLET_FLAG) {
            // Folded items are opened on the way, except for an article. The loop therefore asks
            // for the paragraph count anew at every step.
            if (!gen_article)
                unfold_para_if_folded(first);
            const int level = std::max(0, unordered_level_of_tag(doc.item_tag(first)));
            const QString plain = TkqMarkdownUtils::text_without_markup(
                TkqMarkdownUtils::unorder_list_text(text), false, false, false, false);
            const bool node = doc.item_tag(first) == ext_para_id && !gen_article;
            if (node) {
                node_para = p;
                node_level = level;
            }
            // A marked item of level 2 becomes two tabs, "- {**} " and its text without markup.
            lines << QString(level, QLatin1Char('\t')) + QStringLiteral("- ") +
                         (node ? QStringLiteral("{**} ") : QString()) + plain;
            list_seen = true;
        } else if (heading_seen && !list_seen && !skipped_plain && style == STYLE_NORMAL &&
                   doc.para_end_item(first) == first) {
            // One plain paragraph between heading and list is stepped over and kept out of the
            // outline. It must consist of a single item; a second one ends the walk.
            skipped_plain = true;
        } else {
            break;
        }
        last_para = p;
    }
    // Not even the first paragraph fitted, so there is no outline, and the callers give up on the
    // empty text.
    if (last_para < 0)
        return QString();
    if (!heading_seen) {
        // A list without a heading gets the default title. The caller can name that title as the
        // node by passing this fixed id, as it has no paragraph whose tag could match.
        const bool node = ext_para_id == QLatin1String("DEFTITLE_unorderlist") && !gen_article;
        lines.prepend((node ? QStringLiteral("# {**} ") : QStringLiteral("# ")) +
                      lang_res().get(QStringLiteral("default_title")));
        title_at = 0;
    }
    (void)title_at;
    const auto para_end_pos = [&](int p) {
        const int last = doc.para_end_item(doc.para_first_item(p));
        return item_to_pos(last, doc.offset_after(last));
    };
    int end_para = last_para;
    // Applies to a list item only: a heading leaves node_level at -1, and the answer then goes
    // behind the whole outline.
    if (node_level >= 0 && node_para >= 0) {
        // The node's subtree: the lines after it of a deeper level.
        end_para = node_para;
        for (int p = node_para + 1; p <= last_para; ++p) {
            const int first = doc.para_first_item(p);
            // For a node of level 1 followed by levels 2, 3 and 1, the loop stops at the last one,
            // and the answer goes behind the line of level 3.
            if (doc.item_style(first) != STYLE_BULLET_FLAG || unordered_level_of_tag(doc.item_tag(first)) <= node_level)
                break;
            end_para = p;
        }
    }
    insert_pos = para_end_pos(end_para);
    return lines.join(QLatin1Char('\n'));
}

bool TkqRVEditor::ai_gen_article(const QString &para_id, int item_no)
{
    IkqAIServices *services = ai_services_link();
    const RtDocument &doc = document();
    // The item number may be out of date by the time of the call, so the paragraph's tag must
    // still equal para_id; otherwise nothing is started.
    if (!services || item_no < 0 || item_no >= doc.item_count() ||
        doc.item_tag(doc.para_start_item(item_no)) != para_id)
        return false;
    int level = -1, insert_pos = 0;
    const QString outline = ai_outline(doc.para_start_item(item_no), QString(), level, insert_pos, true);
    if (outline.isEmpty())
        return false;
    // ai_prepare reads its place from the selection, so the caret has to be set first.
    set_sel_bounds(insert_pos, insert_pos);
    return !ai_prepare(outline, QStringLiteral("gen_article"), QString(), QString(), editor_ai::EDITOR_PLACE).isEmpty();
}

bool TkqRVEditor::ai_ext_node(const QString &para_id, int item_no, const QString &ext_para_id, int ext_item_no)
{
    Q_UNUSED(ext_item_no);
    IkqAIServices *services = ai_services_link();
    const RtDocument &doc = document();
    if (!services || item_no < 0 || item_no >= doc.item_count() ||
        doc.item_tag(doc.para_start_item(item_no)) != para_id)
        return false;
    int level = -1, insert_pos = 0;
    const QString outline = ai_outline(doc.para_start_item(item_no), ext_para_id, level, insert_pos, false);
    if (outline.isEmpty())
        return false;
    set_sel_bounds(insert_pos, insert_pos);
    // The new line becomes a child of the node, one level deeper: level 1 gives two tabs. For a
    // heading the level is -1, which gives no tab and so a top-level item.
    const QString prefix = QString(level + 1, QLatin1Char('\t')) + QStringLiteral("- ");
    return !ai_prepare(outline, QStringLiteral("ext_node"), prefix, QString(), editor_ai::EDITOR_PLACE).isEmpty();
}

// ---- The prompt box ----

IkqAIForm *TkqRVEditor::ai_form()
{
    // The prompt is made at first use and then kept. While there are no services the result is
    // null, and the next call tries again.
    if (!m_ai_form)
        if (IkqAIServices *services = ai_services_link())
            m_ai_form = services->make_ai_form(this, this);
    return m_ai_form.get();
}

void TkqRVEditor::create_ai_form()
{
    ai_form();
}

bool TkqRVEditor::ai_prompt_visible() const
{
    return m_ai_form && m_ai_form->visible();
}

void TkqRVEditor::hide_ai()
{
    // While show_ai is bringing up the prompt, the editor can lose the focus to it; the flag keeps
    // that from hiding the prompt at once.
    if (ai_prompt_visible() && !m_ai_showing)
        m_ai_form->hide();
}

// The prompt takes the activation as it shows. Where the window system hands
// it over only after the showing has returned, the editor's focus loss and
// its window's deactivation come later, and are the prompt's own doing.
void TkqRVEditor::hide_ai_unless_active()
{
    if (!(m_ai_form && m_ai_form->active()))
        hide_ai();
}

void TkqRVEditor::show_ai(const QString &ai_type, bool for_continue, const QString &prior_key)
{
    IkqAIForm *form = ai_form();
    if (!form)
        return;
    int y = 0;
    // A follow-up prompt is lined up with the top of the answer's bar, and the caret is put before
    // the bar without scrolling. If the bar is gone, no prompt appears.
    if (for_continue) {
        TkqAttachmentItem *confirm = ai_control_by_key(OBJECT_AI_CONFIRM, prior_key);
        if (!confirm)
            return;
        const int before = item_to_pos(control_item(confirm), 0);
        begin_update();
        set_sel_bounds_no_scroll(before, before);
        end_update(false);
        y = mapToGlobal(QPoint(0, confirm->geometry().top())).y();
    } else {
        if (caret_item() < 0)
            return;
        int s, e;
        bool inverted;
        get_sel_bounds(s, e, inverted);
        begin_update();
        set_sel_bounds_no_scroll(s, e, false, inverted);
        end_update(false);
        const QRect caret = caret_rect();
        // A caret scrolled above the view would put the prompt too high, so the top margin is the
        // least value.
        int client_y = std::max(caret.top(), margins().top());
        const RtDocument &doc = document();
        const bool para_start = &caret_data() == &doc && caret_offset() == doc.offset_before(caret_item()) &&
                                doc.is_para_start(caret_item());
        // In mid-paragraph the prompt moves down by one and a half standard lines, 30 pixels for a
        // height of 20, which keeps the caret's line in view. At a paragraph's start it stays
        // level with the caret.
        if (!para_start)
            client_y += int(std::lround(1.5 * m_standard_line_height));
        y = mapToGlobal(QPoint(0, client_y)).y() - 4;
    }
    if (form->visible())
        form->hide();
    // Must be set before show, because the focus events may arrive during that call, and cleared
    // after it, or hide_ai would never work again.
    m_ai_showing = true;
    form->show(ai_type, mapToGlobal(QPoint(0, 0)).x(), y, width(), for_continue, prior_key);
    m_ai_showing = false;
}

void TkqRVEditor::ai_edit()
{
    // Does nothing unless the caret is in or right behind an unconfirmed answer, whose key then
    // links the chat to it.
    const QString key = ai_confirm_at_caret();
    if (!key.isEmpty())
        show_ai(QStringLiteral("chat"), true, key);
}

void TkqRVEditor::insert_command(const QString &command, const QString &prior_key)
{
    if (ai_prompt_visible())
        m_ai_form->hide();
    // The date needs no dialog, so it works without a delegate and also while an answer is being
    // continued.
    if (command == QLatin1String("insert_date")) {
        insert_date();
        return;
    }
    const bool insert = command == QLatin1String("insert_image") || command == QLatin1String("insert_link") ||
                        command == QLatin1String("insert_table");
    if (!insert || !m_delegate)
        return;
    // When the prompt was continuing an answer, the insert commands just show a message and open
    // no dialog.
    if (!prior_key.isEmpty()) {
        m_delegate->show_message(lang_res().get(QStringLiteral("ai_no_image")));
        return;
    }
    if (command == QLatin1String("insert_image"))
        m_delegate->show_insert_image();
    else if (command == QLatin1String("insert_link"))
        m_delegate->show_insert_link();
    else
        m_delegate->show_insert_table();
}

void TkqRVEditor::send_prompt(const QString &text, const QString &ai_type, const QString &prior_key)
{
    IkqAIServices *services = ai_services_link();
    // Handles only chat that continues an earlier answer. The privacy check comes last, so it is
    // not reached for requests that are dropped anyway.
    if (!services || ai_type != QLatin1String("chat") || prior_key.isEmpty() || !services->check_ai_privacy())
        return;
    ai_prepare(text, ai_type, QString(), prior_key, editor_ai::EDITOR_PLACE);
}
