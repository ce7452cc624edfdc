/*
 * Moves a sheet's text between its database row, memory and the editor. A listing may leave just
 * the start of a text in m_content; content() reads the rest on first use, while the summary
 * settles for a longer start. An edit replaces m_content and restarts a delayed save, which passes
 * the text on with m_base_content, the stored text it grew from, so that a row changed meanwhile
 * gives a conflict copy. m_modified marks an edit awaiting storage; a failed write keeps it and
 * schedules a retry. Sheets reach the sheet list through one shared pointer, which may be null.
 */
#include "library/sheet.h"

#include "core/api_scheduler.h"
#include "core/delay.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/text_segmentation.h"
#include "library/database.h"
#include "library/markdown_utils.h"
#include "library/sheet_list_link.h"
#include "library/sheet_text.h"

#include <algorithm>

namespace {

// Not owned. While it is null, unlisted() answers false, so sheets behave as listed ones and skip
// the calls to the list.
IkqSheetListLink *g_sheet_list_link = nullptr;

// Both delays start anew with each edit that concerns them: edits at 0 and 500 ms lead to one save
// at 1100 ms.
constexpr qint32 kSaveDelayMs = 600;
constexpr qint32 kSummaryDelayMs = 300;
// Only the beginning of a text feeds the summary; edits further down leave
// it alone.
constexpr qint32 kSummaryChars = 6000;
// Headings after the second go into the summary as plain text.
constexpr qint32 kMaxSummaryHeadings = 2;
constexpr qint32 kMaxSaveRetryCount = 5;
constexpr qint32 kMaxSaveRetryDelayMs = 30000;

// Expects a line already trimmed. Trimming takes the blank off a bare "%% ", which is why "%%"
// alone is tested separately below.
bool is_title_candidate(const QString &trimmed)
{
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("%% ")))
        return false;
    if (trimmed == QLatin1String("%%") || trimmed == QLatin1String("*") || trimmed == QLatin1String("-") ||
        trimmed == QLatin1String("+"))
        return false;
    return !TkqMarkdownUtils::is_separator(trimmed);
}

} // namespace

bool is_guide_sheet_guid(const QString &guid)
{
    if (guid.startsWith(QLatin1String("introduction-")))
        return true;
    for (const char *known : GUIDE_SHEET_GUIDS) {
        if (guid == QLatin1String(known))
            return true;
    }
    return false;
}

IkqSheetListLink *sheet_list_link()
{
    return g_sheet_list_link;
}

// Keeps the bare pointer, so the list must be replaced by null here before it is destroyed; sheets
// call through it without further checks.
void set_sheet_list_link(IkqSheetListLink *link)
{
    g_sheet_list_link = link;
}

// The object starts without text and with m_content_ready false; until that flag is set,
// real_edited and restore_content ignore what they are given.
TkqSheet::TkqSheet(const QString &guid, const QString &group, const QString &original_group, qint32 rank,
                   qint32 original_rank, qint32 pos, qint32 scroll_pos, qint32 version, TDateTime update_time,
                   TDateTime create_time, bool used_ai, bool fav, bool pin)
    : m_guid(guid), m_group(group), m_original_group(original_group), m_rank(rank), m_original_rank(original_rank),
      m_pos(pos), m_scroll_pos(scroll_pos), m_update_time(update_time), m_create_time(create_time), m_version(version),
      m_used_ai(used_ai), m_fav(fav), m_pin(pin)
{
}

TkqSheet::~TkqSheet()
{
    // Objects that never scheduled anything (those a loader built and freed
    // on a worker) leave the main thread's scheduler alone.
    if (!m_has_delayed_calls)
        return;
    // The scheduled calls point at this object and would otherwise run on freed memory.
    delay().cancel(this, &TkqSheet::refresh_summary);
    delay().cancel(this, &TkqSheet::save_content);
}

const QString &TkqSheet::content() const
{
    // On a failed read m_content keeps its start and stays marked as a prefix, so the caller gets
    // a separate empty string. Otherwise the reference is to m_content itself and shows later
    // edits; copy it to keep a version.
    if (m_content_is_prefix && !load_whole_content()) {
        static const QString unread;
        return unread;
    }
    return m_content;
}

bool TkqSheet::load_whole_content() const
{
    const std::optional<QString> whole = read_stored_text(m_guid);
    if (!whole)
        return false;
    take_row_text(*whole, false);
    return true;
}

std::optional<QString> TkqSheet::read_stored_text(const QString &guid)
{
    // A database exception becomes "none", which callers can tell from a stored text that is
    // empty: that one comes back as an empty string.
    std::optional<QByteArray> bytes;
    try {
        bytes = db().get_content_bytes_of_sheet(guid);
    } catch (...) {
        bytes.reset();
    }
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes);
}

void TkqSheet::take_stored_text(const QString &text)
{
    // The read may have run on a worker. If an edit or another read has made the text whole
    // meanwhile, the late result is dropped, or it would overwrite the edit.
    if (m_content_is_prefix)
        take_row_text(text, false);
}

bool TkqSheet::load_content_start(qsizetype chars) const
{
    std::optional<QString> start;
    // Set by the database call when the row goes on past the characters returned; it becomes the
    // new prefix flag.
    bool cut = false;
    try {
        start = db().get_content_start_of_sheet(m_guid, chars, cut);
    } catch (...) {
        start.reset();
    }
    if (!start)
        return false;
    take_row_text(*start, cut);
    return true;
}

// Const because content() is: it changes only mutable fields. The base moves together with the
// text, so a later save compares the row with what was really read.
void TkqSheet::take_row_text(const QString &text, bool is_prefix) const
{
    // The row changed since the listing: the summary follows the text read.
    if (!text.startsWith(m_content))
        m_summary.reset();
    m_content = text;
    m_empty = m_content.isEmpty();
    m_content_is_prefix = is_prefix;
    m_base_content = m_content;
}

int TkqSheet::compare_contents(const TkqSheet &a, const TkqSheet &b)
{
    // Works on the held parts first, without touching the rows. "abc" against "abd" is decided at
    // the third character even if both go on.
    const QStringView x = a.m_content;
    const QStringView y = b.m_content;
    const qsizetype common = std::min(x.size(), y.size());
    const int order = QtPrivate::compareStrings(x.left(common), y.left(common), Qt::CaseSensitive);
    if (order != 0)
        return order;
    // One text ends where the other's known start goes on.
    if (x.size() < y.size() && !a.m_content_is_prefix)
        return -1;
    // A shorter text decides only if it is whole: "ab" complete sorts before "abc" whether or not
    // the latter goes on, but "ab" as a mere start might continue with anything.
    if (y.size() < x.size() && !b.m_content_is_prefix)
        return 1;
    if (x.size() == y.size() && !a.m_content_is_prefix && !b.m_content_is_prefix)
        return 0;
    // The known parts agree and at least one open end matters, so both whole texts are needed;
    // each is read from its row if still a prefix.
    return QString::compare(a.content(), b.content(), Qt::CaseSensitive);
}

// Leaves m_modified and m_base_content alone and schedules nothing, so this by itself does not
// lead to a save.
void TkqSheet::set_content(const QString &content)
{
    m_content = content;
    m_content_is_prefix = false;
    m_empty = content.isEmpty();
    clear_summary();
}

void TkqSheet::set_listed_content(const QString &start, bool is_prefix, qint64 row_bytes)
{
    // Has to come first, because set_content clears the prefix flag that the next line sets.
    set_content(start);
    m_content_is_prefix = is_prefix;
    m_listed_row_bytes = row_bytes;
    m_base_content = start;
}

void TkqSheet::set_loaded_content(const QString &content)
{
    set_content(content);
    m_base_content = content;
}

void TkqSheet::set_used_ai(bool)
{
    // Only the first call reaches write_used_ai; later ones return here.
    if (m_used_ai)
        return;
    m_used_ai = true;
    write_used_ai();
}

void TkqSheet::set_fav(bool value)
{
    // The member is set before the write because write_fav takes its value from there.
    m_fav = value;
    write_fav();
}

void TkqSheet::set_pin(bool value)
{
    m_pin = value;
    write_pin();
}

bool TkqSheet::display_pin() const
{
    if (!m_pin)
        return false;
    // Without a list the node is empty, and the pin shows.
    const QString node = g_sheet_list_link ? g_sheet_list_link->cur_single_group_guid() : QString();
    return node != QLatin1String("all") && node != QLatin1String("search");
}

const TkqSheetSummary &TkqSheet::summary()
{
    if (!m_summary)
        build_summary();
    return *m_summary;
}

void TkqSheet::update_content_from(const TkqSheet &sheet)
{
    // Copies the held part directly rather than through content(), so a prefix stays a prefix and
    // no row is read. The flag follows afterwards because set_content clears it.
    set_content(sheet.m_content);
    m_content_is_prefix = sheet.m_content_is_prefix;
    m_listed_row_bytes = sheet.m_listed_row_bytes;
    m_update_time = sheet.m_update_time;
    m_modified = sheet.m_modified;
    m_base_content = sheet.m_base_content;
}

void TkqSheet::copy_editing_content_from(const TkqSheet *sheet, bool force)
{
    if (!sheet)
        return;
    // Done before the early return, so the link to the copied sheet survives even when no text is
    // taken over.
    if (m_copy_of.isEmpty())
        m_copy_of = sheet->m_copy_of;
    // Without force the text is taken in two cases: the old object has an unsaved edit, or it has
    // its text and this one does not.
    if (!force && !sheet->m_modified && !(!m_content_ready && sheet->m_content_ready))
        return;
    m_content = sheet->m_content;
    m_content_is_prefix = sheet->m_content_is_prefix;
    m_listed_row_bytes = sheet->m_listed_row_bytes;
    m_empty = sheet->m_empty;
    m_modified = sheet->m_modified;
    // Time and version take the larger value, so an older object cannot set a fresh one back.
    m_update_time = std::max(m_update_time, sheet->m_update_time);
    m_version = std::max(m_version, sheet->m_version);
    m_pos = sheet->m_pos;
    m_scroll_pos = sheet->m_scroll_pos;
    m_edit_revision = sheet->m_edit_revision;
    // The base travels with the edit; the next save then still checks the row against the text the
    // edit grew from. m_content_ready is not carried over: if it is false here, try_save_content
    // sends the edit through process_conflict.
    m_base_content = sheet->m_base_content;
    clear_summary();
}

bool TkqSheet::take_listing_from(const TkqSheet &fresh, bool text_too)
{
    // Place and flags are taken even while an edit is pending; only the text below is guarded by
    // m_modified.
    m_group = fresh.m_group;
    m_original_group = fresh.m_original_group;
    m_rank = fresh.m_rank;
    m_original_rank = fresh.m_original_rank;
    m_create_time = fresh.m_create_time;
    m_version = std::max(m_version, fresh.m_version);
    // Once set, the mark stays, even if the listing was read before it was stored.
    m_used_ai = m_used_ai || fresh.m_used_ai;
    m_fav = fresh.m_fav;
    m_pin = fresh.m_pin;
    if (!text_too || m_modified || !fresh.m_content_ready)
        return false;
    m_update_time = fresh.m_update_time;
    // Compares whole texts, which may read rows, since two equal starts can hide a change further
    // down. The update time is already taken by then, although the result is false.
    if (m_content_ready && content() == fresh.content())
        return false;
    m_content_ready = true;
    m_content = fresh.m_content;
    m_content_is_prefix = fresh.m_content_is_prefix;
    m_listed_row_bytes = fresh.m_listed_row_bytes;
    m_empty = fresh.m_empty;
    m_base_content = fresh.m_base_content;
    clear_summary();
    return true;
}

// When no line qualifies, the last one is the title line. For the lines "%% note", an empty one
// and "Plan" the result is 2.
qint32 TkqSheet::get_title_line_of_sheet_content(const QString &content)
{
    const QStringList lines = split_text_lines(content);
    if (lines.isEmpty())
        return -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (is_title_candidate(trim_blanks_and_controls(lines.at(i))))
            return static_cast<qint32>(i);
    }
    return static_cast<qint32>(lines.size() - 1);
}

QString TkqSheet::get_title_of_sheet_content(const QString &content)
{
    const qint32 index = get_title_line_of_sheet_content(content);
    const QString line = index < 0 ? QString() : trim_blanks_and_controls(split_text_lines(content).at(index));
    const QString title = TkqMarkdownUtils::text_without_markup(line, true, false, false, false);
    // A line can qualify as title line and still hold nothing but markup, so the check is repeated
    // on the stripped text.
    if (trim_blanks_and_controls(title).isEmpty())
        return lang_res().get(QStringLiteral("no_title"));
    return title;
}

void TkqSheet::real_edited(const QString &content, qint32 edited_pos)
{
    // Before the text is loaded there is nothing the edit could have grown from, so it is dropped.
    if (!m_content_ready)
        return;
    // The save compares the row with the text this edit grew from.
    if (m_content_is_prefix)
        load_whole_content();
    ++m_edit_revision;
    m_content = content;
    m_content_is_prefix = false;
    m_modified = true;
    m_update_time = now_datetime();
    m_empty = content.isEmpty();
    // An edit at position 6000 still refreshes the summary, one at 6001 does not. Cancelling
    // before running again keeps a single pending call.
    if (edited_pos <= kSummaryChars && !unlisted()) {
        delay().cancel(this, &TkqSheet::refresh_summary);
        delay().run(this, &TkqSheet::refresh_summary, kSummaryDelayMs);
        m_has_delayed_calls = true;
    }
    delay().cancel(this, &TkqSheet::save_content);
    delay().run(this, &TkqSheet::save_content, kSaveDelayMs);
    // Tells the destructor that there are calls to cancel; set it wherever something is scheduled.
    m_has_delayed_calls = true;
}

void TkqSheet::restore_content(const QString &content)
{
    if (!m_content_ready)
        return;
    // Local files keep no history in the library.
    if (!m_guid.startsWith(QLatin1String("ext:")))
        db().keep_restore_point(m_guid, this->content(), datetime_to_unix(m_update_time));
    // Position 0 makes the summary refresh as well.
    real_edited(content, 0);
}

void TkqSheet::save_content()
{
    try_save_content();
}

bool TkqSheet::try_save_content()
{
    // This attempt takes the place of the scheduled one; a failure below schedules a new one.
    delay().cancel(this, &TkqSheet::save_content);
    if (!m_modified) {
        m_save_retry_count = 0;
        return true;
    }
    QString conflict_guid;
    QString conflict_content;
    if (m_content_ready) {
        bool write_succeeded = false;
        // The return value tells only about a conflict. Success is in write_succeeded and is
        // checked first, because a failed write returns false too.
        const bool conflict = write_content(write_succeeded, conflict_guid, conflict_content);
        if (!write_succeeded) {
            schedule_save_retry();
            return false;
        }
        // Clean before the conflict is handled: a list reload asks this
        // object to save again, which must not make a second copy.
        m_modified = false;
        m_save_retry_count = 0;
        if (conflict) {
            handle_conflict(conflict_guid, conflict_content);
        } else if (!unlisted() && g_sheet_list_link && g_sheet_list_link->need_resort() > 0) {
            g_sheet_list_link->resort_sheets_with_select(m_guid, true);
        }
        if (!unlisted())
            messages().post_message(MSG_SHEET_SAVED);
        return true;
    }
    // The server replaced the text while this edit was pending: the edit
    // becomes a conflict copy and the server's text is fetched again.
    bool done = false;
    try {
        done = db().process_conflict(m_guid, m_content, conflict_guid, conflict_content);
    } catch (...) {
        done = false;
    }
    if (!done) {
        schedule_save_retry();
        return false;
    }
    // Cleared before handle_conflict for the same reason as above: the reload may ask for another
    // save.
    m_modified = false;
    m_save_retry_count = 0;
    handle_conflict(conflict_guid, conflict_content);
    return true;
}

bool TkqSheet::unlisted() const
{
    return g_sheet_list_link && !g_sheet_list_link->lists_sheet(this);
}

void TkqSheet::handle_conflict(const QString &conflict_guid, const QString &conflict_content)
{
    // An object only a sheet window holds stands for the copy from now on;
    // a listed one, which other views may show too, follows the list.
    if (unlisted())
        switch_to_conflict_copy(conflict_guid, conflict_content);
    else if (g_sheet_list_link)
        g_sheet_list_link->reload_sheets_with_select(m_guid);
}

void TkqSheet::switch_to_conflict_copy(const QString &new_guid, const QString &content)
{
    // Without a new guid there is no copy to switch to, and the sheet stays as it is.
    if (new_guid.isEmpty() || new_guid == m_guid)
        return;
    const QString old_guid = m_guid;
    m_copy_of = old_guid;
    m_guid = new_guid;
    set_loaded_content(content);
    m_content_ready = true;
    // The copy starts without a server version, so the old sheet's number must not stay with it.
    m_version = 0;
    // Posted last, when the object already stands fully for the copy, so receivers that look it up
    // see the new guid and text.
    messages().post_message(MSG_SHEET_GUID_CHANGED,
                            {{QStringLiteral("old_guid"), old_guid}, {QStringLiteral("new_guid"), new_guid}});
}

void TkqSheet::save_pos()
{
    write_pos();
}

bool TkqSheet::save_for_close(bool need_save_pos)
{
    // Read before the save, which clears the flag; otherwise no early upload would be requested.
    const bool was_modified = m_modified;
    const bool saved = try_save_content();
    if (saved && was_modified)
        api_scheduler().set_need_sync_single_sheet();
    // The position is written only after the text was stored, as a failed save means the sheet
    // stays open.
    if (saved && need_save_pos)
        save_pos();
    return saved;
}

void TkqSheet::schedule_save_retry()
{
    // The count stops at 5 and goes back to 0 with the next successful save.
    m_save_retry_count = std::min(m_save_retry_count + 1, kMaxSaveRetryCount);
    delay().cancel(this, &TkqSheet::save_content);
    delay().run(this, &TkqSheet::save_content, save_retry_delay_ms(m_save_retry_count));
    m_has_delayed_calls = true;
}

qint32 TkqSheet::save_retry_delay_ms(qint32 retry_count)
{
    // Clamping keeps the shift within 0 to 4: a count of 0 gives 1000 ms, 3 gives 1000 << 2 = 4000
    // ms, and 9 is treated as 5 and gives 16000 ms.
    const qint32 count = std::clamp(retry_count, 1, kMaxSaveRetryCount);
    return std::min<qint32>(1000 << (count - 1), kMaxSaveRetryDelayMs);
}

// The given text wins over an unsaved edit here: the edit is dropped with its pending save. The
// raised edit revision lets a running list reload notice the change, and the new base makes the
// next edit compare with this text.
void TkqSheet::accept_service_content(const QString &content, const QString &group, qint64 updated_at)
{
    delay().cancel(this, &TkqSheet::save_content);
    delay().cancel(this, &TkqSheet::refresh_summary);
    ++m_edit_revision;
    m_content = content;
    m_content_is_prefix = false;
    m_group = group;
    m_update_time = unix_to_datetime(updated_at);
    m_modified = false;
    m_content_ready = true;
    m_empty = content.isEmpty();
    m_base_content = content;
    m_save_retry_count = 0;
    clear_summary();
}

void TkqSheet::accept_service_location(const QString &group)
{
    m_group = group;
}

// A prefix of 256 characters is first extended to up to 6000. That read may reset m_summary, so
// the new summary is created after it.
void TkqSheet::build_summary()
{
    // A start that fails to read leaves the summary of the start held.
    if (m_content_is_prefix && m_content.size() < kSummaryChars)
        load_content_start(kSummaryChars);
    m_summary = std::make_unique<TkqSheetSummary>();
    if (m_content.isEmpty())
        return;
    const QStringList lines = m_content.left(kSummaryChars).split(QLatin1Char('\n'));
    int headings = 0;
    // Index of the plain paragraph that following lines join, or -1 when the next line starts one.
    // "# A", "x", "y", "## B", "z" give A in bold, "x y", B in bold, "z". Empty lines are skipped
    // without closing the paragraph.
    qsizetype open = -1;
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        const QString text = TkqMarkdownUtils::text_without_markup(line, true, true, false, false);
        if (headings < kMaxSummaryHeadings && TkqMarkdownUtils::is_heading(line) > 0) {
            m_summary->append(TkqSheetSummaryPara{text, true});
            ++headings;
            open = -1;
        } else if (open >= 0) {
            (*m_summary)[open].text += QLatin1Char(' ') + text;
        } else {
            m_summary->append(TkqSheetSummaryPara{text, false});
            open = m_summary->size() - 1;
        }
    }
}

void TkqSheet::refresh_summary()
{
    // Rebuilt before the message goes out, so receivers reading the summary get the new one.
    build_summary();
    messages().post_message(MSG_SHEET_REFRESH_LIBRARY, {{QStringLiteral("guid"), m_guid}});
}

void TkqSheet::clear_summary()
{
    m_summary.reset();
}

// ---- Storage steps ----

void TkqSheet::write_used_ai()
{
    db().update_sheet_used_ai(m_guid);
}

bool TkqSheet::write_content(bool &write_succeeded, QString &conflict_guid, QString &conflict_content)
{
    // Cleared first, so a failure leaves no guid or text of an earlier conflict behind.
    conflict_guid.clear();
    conflict_content.clear();
    write_succeeded = false;
    try {
        const bool conflict = db().update_sheet_content(m_guid,
                                                        m_content,
                                                        m_update_time,
                                                        m_pos,
                                                        m_scroll_pos,
                                                        write_succeeded,
                                                        conflict_guid,
                                                        conflict_content,
                                                        m_base_content);
        // After a conflict the row no longer holds this text: the base stays,
        // so a further edit of this object becomes a copy as well.
        if (write_succeeded && !conflict)
            m_base_content = m_content;
        return conflict;
    } catch (...) {
        // The call may have set the flag before it threw; resetting it makes the caller keep the
        // edit and retry.
        write_succeeded = false;
        return false;
    }
}

void TkqSheet::write_pos()
{
    // Writes the position alone; write_content passes it along with the text as well.
    db().update_sheet_pos(m_guid, m_pos, m_scroll_pos);
}

void TkqSheet::write_fav()
{
    db().update_sheet_fav(m_guid, m_fav);
}

void TkqSheet::write_pin()
{
    db().update_sheet_pin(m_guid, m_pin);
}
