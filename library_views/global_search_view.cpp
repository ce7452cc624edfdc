/*
 * Runs the search panel: a query field, a worker thread that looks for hits, and a painted list of
 * cards with their sentences. Typing merely sets a due time; a timer tick starts the worker,
 * collects its hits, opens a row whose delay has run out and settles follow-ups. Interactive
 * searches feed hits through m_incoming in slices, while a refresh swaps the whole list at once so
 * that selection and collapsed cards survive. m_results holds the documents, and m_rows and
 * m_widths point into them, so both must be cleared or rebuilt whenever documents go. m_generation
 * tells the answer of a superseded search from the current one.
 */
#include "library_views/global_search_view.h"

#include "core/delay.h"
#include "core/display_utils.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/text_segmentation.h"
#include "core/user_mgr.h"
#include "editor_views/type_ahead.h"
#include "library/database.h"
#include "library/external_sheet.h"
#include "library/group.h"
#include "library/groups.h"
#include "library/sheets.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"
#include "ui/single_line_editor.h"

#include <QtCore/QLocale>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QCursor>
#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {
// What the keys typed after Return wait for while the hits are on their
// way: the first hit's sheet, which takes them over once it opens.
const QString kGsvFirstHitTarget = QStringLiteral("<first search hit>");
} // namespace

namespace {

// The timer's period. The delays below are due times compared with the clock in tick(), so they
// are met up to about one period late: a search due after 250 ms starts some 250 to 300 ms after
// the last key.
constexpr int kGsvTickMs = 50;
constexpr int kGsvTypingDelayMs = 250;
// How long a due search is put off each time the input method is still composing, so that
// half-entered characters are not searched.
constexpr int kGsvImeRetryMs = 250;
// Both refresh delays restart with each request, so a burst of change messages ends in one search
// rather than one per message.
constexpr int kGsvRefreshDelayMs = 100;
constexpr int kGsvLibraryRefreshDelayMs = 1000;

// The models, the database and the options of the running program.
class GsvProgramLibrary : public IkqGlobalSearchLibrary
{
public:
    // An exception from the database becomes false with an empty map. Callers then take the same
    // path as for an ordinary failed lookup, and nothing is thrown into the timer tick or a paint.
    bool sheet_folders(const TkqStringArray &guids, TkqDict &folders) override
    {
        try {
            return db().get_sheet_folders(guids, folders);
        } catch (...) {
            folders.clear();
            return false;
        }
    }
    // Probes the lock and gives it back at once. The answer is a snapshot that may be out of date
    // when the caller acts on it; it serves to put work off to a later tick, not to reserve the
    // database.
    bool database_busy() override
    {
        TkqDBLock &lock = db().lock();
        if (!lock.try_lock())
            return true;
        lock.unlock();
        return false;
    }
    bool folder_known(const QString &guid) override { return groups().get_group_by_guid(guid) != nullptr; }
    bool folder_in_trash(const QString &guid) override { return groups().is_trash_group(guid); }
    bool folder_locked(const QString &guid) override { return groups().group_in_real_locked(guid); }
    TkqStringArray locked_folders() override
    {
        TkqStringArray locked;
        groups().get_all_real_locked_groups(locked);
        return locked;
    }
    bool show_guide() override { return option().show_introduction(); }
    bool is_guide_sheet(const QString &guid) override { return TkqSheets::is_guide_sheet(guid); }
    QString folder_title(const QString &guid) override
    {
        const TkqGroup *group = groups().get_group_by_guid(guid);
        return group ? group->title() : QString();
    }
    QString folder_icon_name(const QString &guid) override
    {
        const TkqGroup *group = groups().get_group_by_guid(guid);
        return group ? group->icon_name() : QString();
    }
    // Hands out the sheet in the editor as plain values, which start_search() stores in the
    // worker. Without an editing sheet, with content not yet ready, or for an external sheet it
    // returns false and leaves the three outputs untouched.
    bool live_sheet(QString &guid, QString &content, TDateTime &update_time) override
    {
        const TkqSheet *sheet = sheets().editing_sheet();
        if (!sheet || !sheet->content_ready() || dynamic_cast<const TkqExternalSheet *>(sheet))
            return false;
        guid = sheet->guid();
        content = sheet->content();
        update_time = sheet->update_time();
        return true;
    }
};

// Clamps the alpha because callers pass computed values; QColor accepts 0 to 255 only.
QColor gsv_color(TColor color, int alpha)
{
    QColor c = kit_qcolor(color);
    c.setAlpha(std::clamp(alpha, 0, 255));
    return c;
}

} // namespace

// Built on the first call and shared by the views that were given no library of their own.
IkqGlobalSearchLibrary &default_global_search_library()
{
    static GsvProgramLibrary library;
    return library;
}

TkqGlobalSearchView::TkqGlobalSearchView(QWidget *owner, QWidget *form) : TkqBaseView(owner, form)
{
    setFocusPolicy(Qt::StrongFocus);
}

TkqGlobalSearchView::~TkqGlobalSearchView()
{
    // Has to run here, while this class's members and overrides still exist; from the base
    // destructor a virtual call would no longer reach them.
    uninit_view();
}

IkqGlobalSearchLibrary &TkqGlobalSearchView::library() const
{
    return m_library ? *m_library : default_global_search_library();
}

// Creates the field, the clear button, the timer and the measurer before the metrics, colours and
// texts that use them. layout_content() and apply_theme() test m_edit because they can be called
// before this has run.
void TkqGlobalSearchView::init_view(QWidget *form)
{
    m_edit = new TkqRVSingleLineEditor(this, form, false);
    m_edit->set_use_system_font(true);
    m_edit->set_word_wrap(false);
    QObject::connect(m_edit, &RtView::changed, this, [this] { query_changed(); });
    QObject::connect(m_edit, &RtView::focus_entered, this, [this] {
        update();
        if (on_focus_changed)
            on_focus_changed(this);
    });
    QObject::connect(m_edit, &RtView::focus_left, this, [this] {
        update();
        if (on_focus_changed)
            on_focus_changed(this);
    });
    m_clear = new TkqClearButton(this, form);
    m_clear->hide();
    m_clear->OnClick = [this](QObject *) { clear_query(); };
    m_timer = new TkqKitTimer(
        kGsvTickMs, [this] { tick(); }, this);
    m_measurer = std::make_unique<TkqGlobalSearchFontMeasurer>(default_ui_font_name(), [this](float points) {
        return scale_float_to_form(this->form(), points);
    });
    messages().add_observer(this);
    m_observing = true;
    update_metrics();
    update_colors();
    build_menu();
    QObject::connect(m_edit, &TkqRVSingleLineEditor::key_down, this, [this](QKeyEvent *event, bool *handled) {
        field_key_down(event, handled);
    });
    lang_changed();
    set_loaded(true);
}

// Takes the view apart in an order that matters: no more hub messages, no more ticks, then the
// worker, then the data. Each step checks its own state, so a second call does nothing.
void TkqGlobalSearchView::done_view()
{
    if (m_observing) {
        messages().remove_observer(this);
        m_observing = false;
    }
    if (m_timer)
        m_timer->set_enabled(false);
    if (m_worker) {
        // stop() only asks the thread to end; wait() blocks until it has. Deleting a QThread that
        // still runs aborts the program.
        m_worker->stop();
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
    }
    // Rows and widths refer to documents by raw pointer, so they go before the results.
    m_rows.clear();
    m_widths.clear();
    m_results.clear();
    m_incoming.clear();
    m_icons.clear();
    m_icon_spans.clear();
}

// Widths taken with the old measurer are void. A layout width of -1 equals no real width, so the
// next layout or paint builds the rows again.
void TkqGlobalSearchView::set_measurer(std::unique_ptr<IkqGlobalSearchMeasurer> measurer)
{
    m_measurer = std::move(measurer);
    m_widths.clear();
    m_layout_width = -1;
}

// Calls query_changed() itself, so the view follows whatever the editor signals. A repeated call
// only notifies on_query_change again and restarts the typing delay.
void TkqGlobalSearchView::set_query_text(const QString &text)
{
    m_edit->clear_all();
    if (!text.isEmpty())
        m_edit->load_content(text);
    query_changed();
}

// ---- Public operations ------------------------------------------------------

void TkqGlobalSearchView::activate()
{
    // Shown first, because relayout(), update_hover() and the tick test isVisible() and would skip
    // their work on a hidden view.
    show();
    raise();
    m_back_hover = false;
    m_back_down = false;
    m_hover = -1;
    m_selected = -1;
    m_multi.clear();
    m_anchor.clear();
    m_follow = TkqGlobalSearchFollow::gsfNone;
    m_menu_guid.clear();
    place_controls();
    m_timer->set_enabled(true);
    m_clear->setVisible(!m_edit->get_content().isEmpty());
    m_edit->setFocus(Qt::OtherFocusReason);
    // Selects the query kept from last time, so that the next key typed replaces it.
    m_edit->set_sel_bounds(1, m_edit->get_last_pos(), false);
    // Kept results may have aged while the view was hidden: their sheets can have been deleted,
    // moved or locked. They are pruned at once, and the silent search below, which keeps selection
    // and collapsed cards, brings the rest up to date.
    drop_invalid_results();
    relayout();
    if (!m_query.isEmpty())
        schedule_search(0, true);
    update();
}

// Hides the view without waiting for the worker. Raising m_generation makes its answer stale, and
// the timer stays on just as long as a worker exists, so that tick() can free it once it has
// finished. on_query_change is called first, while the query is still in the field.
void TkqGlobalSearchView::deactivate(bool keep_query)
{
    if (on_query_change)
        on_query_change(this);
    ++m_generation;
    m_search_due = 0;
    m_open_due = 0;
    if (m_worker)
        m_worker->stop();
    hide();
    m_timer->set_enabled(m_worker != nullptr);
    m_selected = -1;
    m_hover = -1;
    drop_open_first();
    m_partly_shown = false;
    m_incoming.clear();
    m_incoming_last = false;
    m_multi.clear();
    m_anchor.clear();
    m_follow = TkqGlobalSearchFollow::gsfNone;
    m_menu_guid.clear();
    if (!keep_query) {
        // Without the blocker, emptying the field would run query_changed() and schedule a search
        // for a view that has just closed.
        const QSignalBlocker block(m_edit);
        m_edit->clear_all();
        m_clear->hide();
        m_query.clear();
        m_rows_query.clear();
        m_error = false;
        clear_results();
        set_top_offset(0);
    }
}

void TkqGlobalSearchView::refresh()
{
    if (isVisible() && !m_query.isEmpty())
        schedule_search(kGsvRefreshDelayMs, true);
}

void TkqGlobalSearchView::lang_changed()
{
    m_edit->set_text_hint(lang_res().get(QStringLiteral("global_search_placeholder")));
    menu_lang_changed();
    update();
}

// A multiple selection comes first and is returned in list order, not in the order of the clicks.
// Otherwise it is the sheet of the selected row, whether that row is a card or a sentence.
TkqStringArray TkqGlobalSearchView::selected_sheet_guids() const
{
    if (!m_multi.isEmpty())
        return ordered_guids(m_multi);
    if (m_selected >= 0 && m_selected < m_rows.size())
        return {m_rows.at(m_selected).document->guid};
    return {};
}

// Needs at least two results, and the text in the field must be the query the list was built for;
// in the pause between typing and the new hits the list is out of date.
bool TkqGlobalSearchView::can_select_all() const
{
    return isVisible() && m_results.size() > 1 && m_edit->get_content().trimmed() == m_rows_query &&
           !(on_busy && on_busy());
}

// ---- Searching ----------------------------------------------------------------

void TkqGlobalSearchView::query_changed()
{
    // Reacts to each edit of the field: cancels a delayed open and the waiting first hit, takes
    // down hits of another query, then restarts the typing delay. The search is scheduled as
    // interactive (keep is false), so its hits appear as they arrive.
    m_clear->setVisible(!m_edit->get_content().isEmpty());
    if (on_query_change)
        on_query_change(this);
    m_open_due = 0;
    drop_open_first();
    drop_other_query();
    schedule_search(kGsvTypingDelayMs, false);
}

// Compares trimmed texts, so adding a blank after "cat" leaves both the running search and the
// shown hits alone, while "cats" stops the worker and empties the list. With nothing shown and no
// query recorded there is nothing to take down.
void TkqGlobalSearchView::drop_other_query()
{
    const QString typed = m_edit->get_content().trimmed();
    // A search still running for another query answers too late: a big
    // sheet can keep it for seconds, and its hits would show under the new
    // query.
    if (m_worker && m_worker->generation == m_generation && m_worker->query != typed) {
        ++m_generation;
        m_worker->stop();
        m_incoming.clear();
        m_incoming_last = false;
        m_partly_shown = false;
    }
    if (typed == m_rows_query || (m_rows_query.isEmpty() && m_results.empty()))
        return;
    // The shown hits belong to the query that was in the field.
    if (!m_multi.isEmpty())
        follow_query(result_of(m_anchor));
    m_incoming.clear();
    m_incoming_last = false;
    m_partly_shown = false;
    m_rows_query.clear();
    m_error = false;
    // follow_query() has copied what it needs from the anchor's document; the pointer it was given
    // is dead after this line.
    clear_results();
    m_selected = -1;
    m_hover = -1;
    set_top_offset(0);
    relayout();
    update();
}

void TkqGlobalSearchView::clear_query()
{
    {
        // Keeps the editor's own change signal from running query_changed(), which is called once
        // by hand below.
        const QSignalBlocker block(m_edit);
        m_edit->clear_all();
        m_edit->update();
    }
    m_clear->hide();
    query_changed();
    // Replaces the 250 ms that query_changed() has just set, so the next tick finds an empty query
    // and shows the start page without the typing delay.
    schedule_search(0, false);
    m_edit->setFocus(Qt::OtherFocusReason);
}

// An interactive search that is pending is never downgraded: keep=true counts only when nothing is
// due, keep=false always wins. The due time is replaced in either case. After typing (due in 250
// ms, keep=false), a refresh of 100 ms moves the search to 100 ms from now, and it still starts as
// an interactive one.
void TkqGlobalSearchView::schedule_search(int delay_ms, bool keep)
{
    if (m_search_due == 0 || !keep)
        m_search_keep = keep;
    m_search_due = tick_count() + uint64_t(std::max(delay_ms, 0));
    m_timer->set_enabled(true);
}

// tick() calls this for a finished worker, so the wait is short; it covers the last moments of the
// thread before the object is deleted.
void TkqGlobalSearchView::free_worker()
{
    if (!m_worker)
        return;
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
}

// The heartbeat, in a fixed order: collect from the worker, show queued hits, start a due search,
// open a due row, run the follow-up. The follow-up comes last because a row opened just before it
// resets m_follow and so makes it needless.
void TkqGlobalSearchView::tick()
{
    if (m_worker) {
        // An answer counts only for the latest generation and for the account that asked, so hits
        // of one user never show after another has signed in. A stale worker that still runs is
        // left alone until it ends; no new search starts before that.
        const bool current = m_worker->generation == m_generation && m_worker->account == user_mgr().user_id();
        if (m_worker->isFinished()) {
            // A finished refresh needs the database to look up folders. While that is locked the
            // worker and its results are simply kept, and the next tick tries again instead of
            // blocking the user interface.
            if (current && !m_progressive && !m_worker->results.empty() && library().database_busy()) {
                // Its folders are looked up on a later tick.
            } else {
                if (current && m_progressive)
                    take_hits(std::move(m_worker->results), true);
                else if (current)
                    adopt_results();
                free_worker();
            }
        } else if (current && m_progressive) {
            take_hits(m_worker->take_ready(), false);
        }
    }
    // Called even without a worker: hits can still be queued after the worker that found them has
    // been freed.
    show_incoming();
    // A hidden view has nothing to start or open. The timer runs on only to free a worker that is
    // still finishing.
    if (!isVisible()) {
        if (!m_worker)
            m_timer->set_enabled(false);
        return;
    }
    if (!user_mgr().signed_in()) {
        m_open_due = 0;
        if (on_close)
            on_close(this);
        return;
    }
    const uint64_t now = tick_count();
    // One worker at a time: a due search stays due while an old worker winds down and starts on
    // the tick that finds m_worker empty.
    if (!m_worker && m_search_due != 0 && m_search_due <= now) {
        const bool composing = m_composing ? m_composing() : m_edit->ime_inputting();
        if (composing)
            m_search_due = now + kGsvImeRetryMs;
        else
            start_search();
    }
    // Opens whatever row is selected now. The due time is cleared first, because opening runs
    // callbacks that may set a new one.
    if (m_open_due != 0 && m_open_due <= now) {
        m_open_due = 0;
        open_row(m_selected);
    }
    if (m_follow != TkqGlobalSearchFollow::gsfNone)
        run_follow();
}

// Widths are keyed by document address. If they outlived their documents, a new document placed at
// the same address would take over widths that belong to another text.
void TkqGlobalSearchView::clear_results()
{
    m_rows.clear();
    m_widths.clear();
    m_results.clear();
    m_layout_width = -1;
}

// tick() calls this when no worker is left; the pointer is overwritten below, so a worker still
// held here would be lost.
void TkqGlobalSearchView::start_search()
{
    m_search_due = 0;
    const QString query = m_edit->get_content().trimmed();
    ++m_generation;
    const TkqSearchQuery parsed(query);
    // A text that yields no search terms is treated like an empty field: the list, selection,
    // error and waiting first hit are dropped, and no worker is started. The generation was
    // already raised, so older answers stay out as well.
    if (parsed.terms().isEmpty()) {
        if (!m_multi.isEmpty())
            follow_query(result_of(m_anchor));
        m_query.clear();
        m_rows_query.clear();
        drop_open_first();
        m_error = false;
        clear_results();
        m_selected = -1;
        m_hover = -1;
        set_top_offset(0);
        update();
        return;
    }
    m_query = query;
    // Interactive searches show hits as they arrive. A refresh waits for the complete list,
    // because selection and collapsed cards can be carried over only when old and new results are
    // exchanged in one step.
    m_progressive = !m_search_keep;
    m_partly_shown = false;
    m_incoming.clear();
    m_incoming_last = false;
    TkqGlobalSearchWorker *worker = m_make_worker ? m_make_worker() : new TkqGlobalSearchWorker();
    // Everything the thread reads is set before start(); from then on these fields may be in use
    // by the other thread. The lambda holds the library and not the view, so the library has to
    // outlive the worker.
    worker->query = query;
    worker->generation = m_generation;
    worker->account = user_mgr().user_id();
    worker->including_guide = library().show_guide();
    worker->read_locked = [library = &library()] { return library->locked_folders(); };
    QString guid;
    QString content;
    TDateTime update_time = 0;
    if (library().live_sheet(guid, content, update_time)) {
        worker->live_guid = guid;
        worker->live_content = content;
        worker->live_update_time = update_time;
    }
    m_worker = worker;
    // Raising a thread above normal needs rights an ordinary user may lack;
    // the request is only a wish.
    worker->start(m_search_keep ? QThread::NormalPriority : QThread::HighPriority);
}

// Describes the selection by sheet and by the start of the sentence's first source range, because
// row numbers and document pointers do not survive a new result list. start stays -1 for a card or
// a sentence without ranges, and find_row() then settles for the card.
void TkqGlobalSearchView::remembered_position(QString &guid, int &start) const
{
    guid.clear();
    start = -1;
    if (m_selected < 0 || m_selected >= m_rows.size())
        return;
    const TkqGlobalSearchRow &row = m_rows.at(m_selected);
    guid = row.document->guid;
    if (row.snippet >= 0) {
        const TkqSearchSnippet &snippet = row.document->snippets.at(row.snippet);
        if (!snippet.source_ranges.isEmpty())
            start = snippet.source_ranges.first().start;
    }
}

// Takes over the complete list of a refresh: remember the selection and collapsed cards, swap the
// results, look up folders, drop what may not be shown, rebuild the rows, then restore. The
// position has to be read before m_rows is cleared.
void TkqGlobalSearchView::adopt_results()
{
    const bool keep = m_search_keep;
    QString guid;
    int start = -1;
    remembered_position(guid, start);
    if (!keep && !m_multi.isEmpty())
        follow_query(result_of(m_anchor));
    // The new documents start without the user's collapsing, so it is carried over by guid.
    QSet<QString> collapsed;
    if (keep) {
        for (const TkqSearchDocumentPtr &document : m_results) {
            if (!document->expanded)
                collapsed.insert(document->guid);
        }
    }
    m_rows.clear();
    m_widths.clear();
    m_results = std::move(m_worker->results);
    m_worker->results.clear();
    m_error = m_worker->error;
    m_rows_query = m_worker->query;

    TkqStringArray guids;
    for (const TkqSearchDocumentPtr &document : m_results)
        guids.append(document->guid);
    TkqDict folders;
    if (!m_results.empty() && !library().sheet_folders(guids, folders)) {
        // Showing "no results" for a lookup that failed would pass a failure
        // off as an answer.
        m_error = true;
        m_results.clear();
    }
    // Runs from the back, so that erasing an entry does not shift those still to be checked; the
    // test i-- > 0 also ends cleanly on an empty list.
    for (auto i = m_results.size(); i-- > 0;) {
        TkqSearchDocument &document = *m_results.at(i);
        if (is_valid_result(document.guid, folders)) {
            document.group_guid = folders.value(document.guid);
            document.expanded = !collapsed.contains(document.guid);
        } else {
            m_results.erase(m_results.begin() + qsizetype(i));
        }
    }
    // find_row() searches m_rows, so the rows must exist before the selection is restored.
    // relayout() builds them again, but by then the widths are known, and it also clamps the
    // scroll offset.
    build_rows();
    m_hover = -1;
    if (keep) {
        m_selected = find_row(guid, start);
    } else {
        m_selected = -1;
        set_top_offset(0);
    }
    relayout();
    if (keep)
        check_multi();
    update();
    if (m_open_first) {
        m_open_first = false;
        // Opens the first hit only if the field still holds the query it was found for. The held
        // keys are released after the open, so the opened sheet has its chance to take them first.
        if (!m_rows.isEmpty() && m_edit->get_content().trimmed() == m_rows_query) {
            setFocus(Qt::OtherFocusReason);
            select_row(0, 0);
        }
        type_ahead().cancel(window(), kGsvFirstHitTarget);
    }
}

// Queues one batch of an interactive search. Until the first real hit or the end of the search the
// old list stays up, which avoids an empty flash between two queries. A final batch without hits
// still clears it, so that "no result" can be shown.
void TkqGlobalSearchView::take_hits(TkqSearchDocumentList hits, bool last)
{
    if (!m_partly_shown) {
        if (hits.empty() && !last)
            return;
        // The first hits of an interactive search replace what showed.
        if (!m_multi.isEmpty())
            follow_query(result_of(m_anchor));
        clear_results();
        m_error = false;
        m_rows_query = m_worker->query;
        m_selected = -1;
        m_hover = -1;
        m_partly_shown = true;
        m_scroll_home = true;
    }
    // A search that failed midway shows none of its hits: those already listed and those queued
    // are both dropped.
    if (last && m_worker->error) {
        clear_results();
        m_incoming.clear();
        m_error = true;
    }
    if (!m_error) {
        for (TkqSearchDocumentPtr &hit : hits)
            m_incoming.push_back(std::move(hit));
    }
    // Stays set until show_incoming() has emptied the queue; the worker may be long gone by then.
    m_incoming_last = m_incoming_last || last;
}

void TkqGlobalSearchView::show_incoming()
{
    // Moves queued hits into the list, one slice per call. Both tick() and the zero timer at the
    // end call this, so it must cope with finding nothing to do.
    if (m_incoming.empty() && !m_incoming_last)
        return;
    // The hits wait for the database; the tick comes back for them.
    if (!m_incoming.empty() && library().database_busy())
        return;
    // A slice of hits, bounded by its sentences to measure.
    constexpr int kSliceSentences = 400;
    // A sheet counts as one plus its sentences. With four sheets of 99 sentences the sum runs 100,
    // 200, 300, 400, and the slice ends after the fourth. The limit is tested before a sheet is
    // taken, so one with 5000 sentences still goes in whole and each slice makes progress.
    int sentences = 0;
    size_t taken = 0;
    while (taken < m_incoming.size() && sentences < kSliceSentences)
        sentences += 1 + int(m_incoming.at(taken++)->snippets.size());
    TkqSearchDocumentList slice(std::make_move_iterator(m_incoming.begin()),
                                std::make_move_iterator(m_incoming.begin() + qsizetype(taken)));
    // Removes the entries just moved from; left in the queue, they would be read as documents by
    // the next slice.
    m_incoming.erase(m_incoming.begin(), m_incoming.begin() + qsizetype(taken));

    if (!slice.empty()) {
        TkqStringArray guids;
        for (const TkqSearchDocumentPtr &document : slice)
            guids.append(document->guid);
        TkqDict folders;
        if (!library().sheet_folders(guids, folders)) {
            // Showing part of the hits for a lookup that failed would pass a
            // failure off as an answer.
            m_error = true;
            clear_results();
            m_incoming.clear();
            slice.clear();
        }
        for (TkqSearchDocumentPtr &document : slice) {
            if (!is_valid_result(document->guid, folders))
                continue;
            document->group_guid = folders.value(document->guid);
            document->expanded = true;
            m_results.push_back(std::move(document));
        }
    }
    // The slice keeps its size after its hits are moved out, so this holds for each slice that was
    // looked up, even if none of its hits was valid. relayout() measures only the new sheets, as
    // earlier widths are still in m_widths.
    if (!slice.empty() || m_scroll_home) {
        relayout();
        // Once the rows are in, so that the offset is clamped to them.
        if (m_scroll_home)
            set_top_offset(0);
        m_scroll_home = false;
        update();
    }
    const bool done = m_incoming.empty() && m_incoming_last;
    if (done)
        m_incoming_last = false;
    // The first hit opens as soon as there is a row, without waiting for the rest. If the search
    // ends with no row, the held keys are released all the same.
    if (m_open_first && (done || !m_rows.isEmpty())) {
        m_open_first = false;
        if (!m_rows.isEmpty() && m_edit->get_content().trimmed() == m_rows_query) {
            setFocus(Qt::OtherFocusReason);
            select_row(0, 0);
        }
        type_ahead().cancel(window(), kGsvFirstHitTarget);
    }
    // Goes back to the event loop between slices, so typing and painting are not held up by a long
    // list, yet does not wait for the next tick. When the database is busy the early return above
    // skips this, and tick() takes over.
    if (!m_incoming.empty() || m_incoming_last)
        QTimer::singleShot(0, this, [this] { show_incoming(); });
}

// A guid without an entry in folders counts as gone. Otherwise its folder must be known, outside
// the trash and not locked, and guide sheets pass only while the guide is shown.
bool TkqGlobalSearchView::is_valid_result(const QString &guid, const TkqDict &folders)
{
    const auto it = folders.constFind(guid);
    if (it == folders.constEnd())
        return false;
    const QString &folder = it.value();
    if (!library().folder_known(folder) || library().folder_in_trash(folder) || library().folder_locked(folder))
        return false;
    return library().show_guide() || !library().is_guide_sheet(guid);
}

bool TkqGlobalSearchView::is_sheet_valid(const QString &guid)
{
    TkqDict folders;
    if (!library().sheet_folders({guid}, folders))
        return false;
    return is_valid_result(guid, folders);
}

// With start below 0 returns the sheet's card. Otherwise returns the sentence whose first range
// begins at start, or the card if there is none, as in a collapsed sheet; -1 if the sheet is not
// listed. For rows card, sentence at 40, sentence at 120, a start of 120 gives the third row and a
// start of 90 the card.
int TkqGlobalSearchView::find_row(const QString &guid, int start) const
{
    if (guid.isEmpty())
        return -1;
    int card = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        const TkqGlobalSearchRow &row = m_rows.at(i);
        if (row.document->guid != guid)
            continue;
        if (row.snippet < 0) {
            if (card < 0)
                card = i;
            if (start < 0)
                return i;
            continue;
        }
        if (start >= 0) {
            const TkqSearchSnippet &snippet = row.document->snippets.at(row.snippet);
            if (!snippet.source_ranges.isEmpty() && snippet.source_ranges.first().start == start)
                return i;
        }
    }
    return card;
}

// Prunes the list at once, so that deleted or locked sheets vanish without delay, then schedules a
// search for what pruning cannot find, such as new matches. A delayed open is cancelled because
// row numbers may shift.
void TkqGlobalSearchView::library_changed()
{
    m_open_due = 0;
    drop_invalid_results();
    refresh();
}

void TkqGlobalSearchView::drop_invalid_results()
{
    if (m_results.empty()) {
        update();
        return;
    }
    // A refresh follows every call and drops them then.
    if (library().database_busy()) {
        update();
        return;
    }
    TkqStringArray guids;
    for (const TkqSearchDocumentPtr &document : m_results)
        guids.append(document->guid);
    TkqDict folders;
    // Sheets missing from the map are dropped below. With m_error set, a list emptied this way is
    // painted as a failed search and not as one without results.
    if (!library().sheet_folders(guids, folders))
        m_error = true;
    QString guid;
    int start = -1;
    remembered_position(guid, start);
    bool removed = false;
    for (auto i = m_results.size(); i-- > 0;) {
        TkqSearchDocument &document = *m_results.at(i);
        if (is_valid_result(document.guid, folders)) {
            document.group_guid = folders.value(document.guid);
        } else {
            // Must go with the document, for the address may be reused. m_rows still points to the
            // erased document until build_rows() below, so nothing may read the rows in between.
            m_widths.remove(&document);
            m_results.erase(m_results.begin() + qsizetype(i));
            removed = true;
        }
    }
    if (removed) {
        m_hover = -1;
        build_rows();
        m_selected = find_row(guid, start);
        relayout();
        check_multi();
    }
    update();
}

// The pointer holds only until m_results next changes; callers use it at once or copy from it.
const TkqSearchDocument *TkqGlobalSearchView::result_of(const QString &guid) const
{
    if (guid.isEmpty())
        return nullptr;
    for (const TkqSearchDocumentPtr &document : m_results) {
        if (document->guid == guid)
            return document.get();
    }
    return nullptr;
}

// Besides putting the guids in list order, this leaves out those no longer among the results;
// check_multi() relies on that to notice lost sheets.
TkqStringArray TkqGlobalSearchView::ordered_guids(const QHash<QString, bool> &set) const
{
    TkqStringArray guids;
    for (const TkqSearchDocumentPtr &document : m_results) {
        if (set.contains(document->guid))
            guids.append(document->guid);
    }
    return guids;
}

// ---- Follow-ups -------------------------------------------------------------

void TkqGlobalSearchView::follow_query(const TkqSearchDocument *document)
{
    // Notes which sheet should be opened in place of a multiple selection whose results are about
    // to go. Guid, ranges and texts are copied since the document may be destroyed next, and the
    // callbacks wait for run_follow(), when the list is consistent again. Without a document the
    // anchor is empty and the selection is simply cleared.
    m_follow_anchor = document ? document->guid : QString();
    m_follow_ranges = document ? document->source_ranges : QList<TkqSearchRange>();
    m_follow_texts = document ? document->source_texts : QStringList();
    m_follow = TkqGlobalSearchFollow::gsfQuery;
    if (!m_multi.isEmpty()) {
        m_multi.clear();
        update();
    }
    m_timer->set_enabled(true);
}

// ordered_guids() returns a subset of the selection, so a smaller count means that a selected
// sheet has left the results.
void TkqGlobalSearchView::check_multi()
{
    if (m_multi.isEmpty())
        return;
    const TkqStringArray remaining = ordered_guids(m_multi);
    if (remaining.size() < m_multi.size())
        follow_shrank(remaining);
}

// Reduces the selection to the sheets that remain. If A, B and C were selected with anchor B and B
// is gone, A and C stay selected and C, the last one, becomes the anchor. With one sheet left
// m_multi stays empty and run_follow() opens that sheet; with none it clears the selection.
void TkqGlobalSearchView::follow_shrank(const TkqStringArray &guids)
{
    m_follow_anchor = guids.contains(m_anchor) ? m_anchor : (guids.isEmpty() ? QString() : guids.last());
    m_follow_guids = guids;
    m_follow = TkqGlobalSearchFollow::gsfShrank;
    m_multi.clear();
    if (guids.size() > 1) {
        for (const QString &guid : guids)
            m_multi.insert(guid, true);
        m_anchor = m_follow_anchor;
        m_selected = find_row(m_anchor, -1);
    }
    update();
    m_timer->set_enabled(true);
}

// Clears m_follow before calling out, so that a follow-up requested by a callback is kept for the
// next tick. If the callback declines or the anchor is no longer valid, control falls through to
// the empty selection at the end.
void TkqGlobalSearchView::run_follow()
{
    const TkqGlobalSearchFollow follow = m_follow;
    m_follow = TkqGlobalSearchFollow::gsfNone;
    if (!isVisible())
        return;
    if (follow == TkqGlobalSearchFollow::gsfShrank) {
        if (m_follow_guids.size() >= 2) {
            if (on_select_sheets && on_select_sheets(m_follow_guids))
                return;
            m_multi.clear();
        } else if (m_follow_guids.size() == 1) {
            select_document(result_of(m_follow_guids.first()));
            return;
        }
    } else if (follow == TkqGlobalSearchFollow::gsfQuery) {
        if (!m_follow_anchor.isEmpty() && on_open && is_sheet_valid(m_follow_anchor) &&
            on_open(m_follow_anchor, m_follow_ranges, m_follow_texts, true))
            return;
    }
    if (on_select_sheets)
        on_select_sheets({});
}

// ---- Selection and opening --------------------------------------------------

void TkqGlobalSearchView::open_first_when_found()
{
    m_open_first = true;
    type_ahead().hold(window(), kGsvFirstHitTarget, false);
}

// The hit opened (its sheet holds the keys now) or none will: the keys go
// on where they were headed.
void TkqGlobalSearchView::drop_open_first()
{
    // The exchange makes this a one-time step: held keys are released only if a first hit was
    // really being waited for.
    if (!std::exchange(m_open_first, false))
        return;
    type_ahead().cancel(window(), kGsvFirstHitTarget);
}

// Selects and scrolls at once but can delay the opening. Each call replaces the due time, so
// stepping quickly through rows opens only the one where the user stops.
void TkqGlobalSearchView::select_row(int row, int delay_ms)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_selected = row;
    scroll_to_row(row);
    m_open_due = 0;
    if (delay_ms <= 0)
        open_row(row);
    else
        m_open_due = tick_count() + uint64_t(delay_ms);
    update();
}

// Selects the sheet's card and opens it without delay. If the sheet has no row, open_row(-1)
// returns without doing anything.
void TkqGlobalSearchView::select_document(const TkqSearchDocument *document)
{
    if (!document)
        return;
    const int row = find_row(document->guid, -1);
    if (row >= 0) {
        m_selected = row;
        scroll_to_row(row);
    }
    m_open_due = 0;
    update();
    open_row(row);
}

void TkqGlobalSearchView::open_row(int row)
{
    // Nothing opens while the field differs from the query of the list: the ranges to be marked
    // belong to the old query.
    if (row < 0 || row >= m_rows.size() || !on_open || m_edit->get_content().trimmed() != m_rows_query)
        return;
    // Row and guid are copied because the calls below can rebuild m_rows, which would leave a
    // reference dangling.
    const TkqGlobalSearchRow target = m_rows.at(row);
    const QString guid = target.document->guid;
    // Checked again at the moment of opening, since the sheet may have been deleted or locked
    // after the search. library_changed() can destroy the document, hence the immediate return.
    if (!is_sheet_valid(guid)) {
        library_changed();
        return;
    }
    bool opened = false;
    if (target.snippet < 0) {
        // A card passes the matches of the whole sheet, a sentence only its own; the last argument
        // tells the two cases apart.
        opened = on_open(guid, target.document->source_ranges, target.document->source_texts, true);
    } else {
        const TkqSearchSnippet &snippet = target.document->snippets.at(target.snippet);
        opened = on_open(guid, snippet.source_ranges, snippet.source_texts, false);
    }
    // The opened sheet becomes the anchor, ends a multiple selection and cancels a pending
    // follow-up, which would otherwise replace it on the next tick.
    if (opened) {
        m_follow = TkqGlobalSearchFollow::gsfNone;
        m_anchor = guid;
        if (!m_multi.isEmpty()) {
            m_multi.clear();
            update();
        }
    } else if (!m_multi.isEmpty()) {
        // The open was declined, so the multiple selection stays and the selected row returns to
        // its anchor.
        m_selected = find_row(m_anchor, -1);
        update();
    }
}

// One sheet is opened as an ordinary selection. For several, the callback is asked first, and if
// it declines nothing here changes. The anchor must belong to the set; if it does not, the last
// sheet takes its place.
void TkqGlobalSearchView::set_multi(const TkqStringArray &guids, const QString &anchor)
{
    if (guids.size() == 1) {
        select_document(result_of(guids.first()));
        return;
    }
    if (guids.isEmpty())
        return;
    if (!on_select_sheets || !on_select_sheets(guids))
        return;
    m_follow = TkqGlobalSearchFollow::gsfNone;
    m_open_due = 0;
    m_multi.clear();
    for (const QString &guid : guids)
        m_multi.insert(guid, true);
    m_anchor = guids.contains(anchor) ? anchor : guids.last();
    m_selected = find_row(m_anchor, -1);
    update();
}

// ---- Hub messages and focus ---------------------------------------------------

bool TkqGlobalSearchView::event(QEvent *event)
{
    // Comes before the base class, since QWidget::event() uses Tab to move the focus.
    if (take_tab(event))
        return true;
    if (event->type() == TkqMessageEvent::event_type()) {
        const auto *message = static_cast<TkqMessageEvent *>(event);
        switch (message->msg()) {
        case MSG_OPTION_SHOW_INTRODUCTION:
        case MSG_GROUPS_CHANGED:
        case MSG_SHEET_REFRESH:
        case MSG_SHEETS_RELOAD:
            library_changed();
            break;
        // Skipped while the view or its field has the focus, so that the list does not change
        // under someone working in it.
        case MSG_SHEET_REFRESH_LIBRARY:
            if (isVisible() && !m_query.isEmpty() && !focused())
                schedule_search(kGsvLibraryRefreshDelayMs, true);
            break;
        default:
            break;
        }
        return true;
    }
    return TkqBaseView::event(event);
}

bool TkqGlobalSearchView::focused() const
{
    return hasFocus() || (m_edit && m_edit->hasFocus());
}

void TkqGlobalSearchView::focusInEvent(QFocusEvent *event)
{
    TkqBaseView::focusInEvent(event);
    update();
    if (on_focus_changed)
        on_focus_changed(this);
}

void TkqGlobalSearchView::focusOutEvent(QFocusEvent *event)
{
    TkqBaseView::focusOutEvent(event);
    update();
    if (on_focus_changed)
        on_focus_changed(this);
}

void TkqGlobalSearchView::mouse_move(int x, int y)
{
    if (on_mouse_move) {
        const QPoint global = mapToGlobal(QPoint(x, y));
        on_mouse_move(global.x(), global.y());
    }
    const int hover = row_at(x, y);
    const bool back = back_button_rect().contains(x, y);
    if (hover != m_hover || back != m_back_hover) {
        m_hover = hover;
        m_back_hover = back;
        update();
    }
}

void TkqGlobalSearchView::mouse_leave()
{
    if (m_hover >= 0 || m_back_hover) {
        m_hover = -1;
        m_back_hover = false;
        update();
    }
}

// Scrolling moves rows under a resting pointer without any mouse event, so the hover is worked out
// again.
void TkqGlobalSearchView::view_scrolled()
{
    update_hover();
}

// ---- Layout -------------------------------------------------------------------

QFont TkqGlobalSearchView::ui_font(float points, bool bold) const
{
    return create_gp_font(m_font_name,
                          bold ? FONT_STYLE_BOLD : FONT_STYLE_REGULAR,
                          scale_float_to_form(form(), points));
}

// Gathers the sizes afresh for each call. The scale function captures the view, so the struct is
// meant for immediate use and not for keeping beyond the view's life.
TkqGlobalSearchGeometry TkqGlobalSearchView::geometry() const
{
    TkqGlobalSearchGeometry g;
    g.scale = [this](int px) { return scale(px); };
    g.view_width = width();
    g.fixed_header = fixed_header();
    g.client_height = height();
    g.line_pitch = m_line_pitch;
    return g;
}

// QRect built from two points includes both corners, hence the -1. At scale 1 this covers x 12 to
// 39 and y 30 to 59, that is 28 by 30 pixels.
QRect TkqGlobalSearchView::back_button_rect() const
{
    return QRect(QPoint(scale(12), scale(30)), QPoint(scale(40) - 1, scale(60) - 1));
}

QRect TkqGlobalSearchView::search_box_rect() const
{
    // Keeps the box at least one pixel wide in a very narrow view. At scale 1 a width of 300 gives
    // a right edge of 278 and a box of 232; a width of 40 would give 18, so 47 is used instead.
    const int right = std::max(width() - scale(22), scale(46) + 1);
    return QRect(QPoint(scale(46), scale(30)), QPoint(right - 1, scale(60) - 1));
}

// The font name comes first because ui_font() reads it. The pitch is the rounded-up line height
// plus a gap: 14.3 at scale 1 becomes 15 + 2 = 17. Stored widths belong to the former font and are
// dropped.
void TkqGlobalSearchView::update_metrics()
{
    m_font_name = default_ui_font_name();
    m_line_height = QFontMetricsF(ui_font(11, false)).height();
    m_line_pitch = int(std::ceil(m_line_height)) + scale(2);
    m_widths.clear();
}

void TkqGlobalSearchView::update_colors()
{
    m_meta_alpha = global_search_meta_alpha(colors().group_button_text(), colors().library_background());
    m_marks = global_search_mark_colors(colors().editor_marked_background(),
                                        colors().editor_marked_text(),
                                        colors().library_background(),
                                        colors().group_button_text());
}

std::vector<TkqSearchDocument *> TkqGlobalSearchView::result_pointers() const
{
    std::vector<TkqSearchDocument *> out;
    out.reserve(m_results.size());
    for (const TkqSearchDocumentPtr &document : m_results)
        out.push_back(document.get());
    return out;
}

void TkqGlobalSearchView::build_rows()
{
    m_layout_width = width();
    m_rows = global_search_build_rows(result_pointers(), m_widths, *m_measurer, geometry());
}

void TkqGlobalSearchView::relayout()
{
    build_rows();
    m_hover = -1;
    if (isVisible())
        update();
    // The largest offset leaves a margin below the last row: with bottom 1000, height 600 and
    // scale 1 it is 20 + 1000 - 600 = 420. A short or empty list gives 0. Needed after rows
    // disappear, when the old offset could point past the end.
    const int bottom = m_rows.isEmpty() ? 0 : m_rows.last().bottom;
    const int max_offset = std::max(0, scale(20) + bottom - height());
    if (top_offset() > max_offset)
        set_top_offset(max_offset);
    // Comes after the offset is settled, since the row under the pointer depends on it.
    update_hover();
}

bool TkqGlobalSearchView::cursor_in_view(QPoint &point) const
{
    if (!isVisible() || !underMouse())
        return false;
    point = mapFromGlobal(QCursor::pos());
    return rect().contains(point);
}

void TkqGlobalSearchView::update_hover()
{
    int hover = -1;
    bool back = false;
    QPoint at;
    if (isVisible() && cursor_in_view(at)) {
        hover = row_at(at.x(), at.y());
        back = back_button_rect().contains(at);
    }
    if (hover != m_hover || back != m_back_hover) {
        m_hover = hover;
        m_back_hover = back;
        update();
    }
}

int TkqGlobalSearchView::row_at(int x, int y) const
{
    return global_search_row_at(m_rows, x, y, top_offset(), geometry());
}

int TkqGlobalSearchView::sticky_header(int &y) const
{
    return global_search_sticky_header(m_rows, top_offset(), geometry(), y);
}

void TkqGlobalSearchView::scroll_to_row(int row)
{
    const int offset = global_search_scroll_to_row(m_rows, row, top_offset(), geometry());
    if (offset != top_offset())
        set_top_offset(offset);
}

void TkqGlobalSearchView::layout_content()
{
    set_fixed_header(scale(96));
    if (!m_edit)
        return;
    const QRect box = search_box_rect();
    const int side = scale(20);
    // QRect::right() is the last column inside, so +1 gives the outer edge. At scale 1 and width
    // 300 the button starts at 278 - 4 - 20 = 254.
    m_clear->setGeometry(box.right() + 1 - scale(4) - side, box.top() + (box.height() - side) / 2, side, side);
    const int h =
        std::min(box.height(), TkqRVSingleLineEditor::text_height(m_font_name, scale_float_to_form(form(), 11)));
    // Leaves room for the search icon on the left and the clear button on the right. In the same
    // example the field is 232 - 56 = 176 wide and runs from 74 to 250, ending 4 pixels before the
    // button.
    const int w = std::max(1, box.width() - (scale(28) + scale(20) + scale(8)));
    m_edit->setGeometry(box.left() + scale(28), box.top() + (box.height() - h) / 2, w, h);
    // Line breaks depend on the width alone, so a change of height does not cost a rebuild.
    if (width() != m_layout_width)
        relayout();
}

void TkqGlobalSearchView::apply_ppi()
{
    update_metrics();
    m_icons.clear();
    m_icon_spans.clear();
    // Forces the rows to be rebuilt even if the width in pixels stays the same, for fonts and
    // scaled distances have changed.
    m_layout_width = -1;
    place_controls();
}

void TkqGlobalSearchView::apply_theme()
{
    set_color(colors().library_background());
    update_colors();
    // Cached icons may carry a tint of the old theme.
    m_icons.clear();
    m_icon_spans.clear();
    if (!m_edit)
        return;
    const TColor input = colors().ai_chat_input_background();
    const TColor placeholder = colors().ai_chat_input_placeholder();
    m_edit->set_color(kit_qcolor(input));
    m_edit->reset_rvs(11);
    m_edit->set_text_hint_color(kit_qcolor(placeholder));
    m_clear->set_parent_color(input);
    m_clear->set_color(input);
    m_clear->set_mouseover_color(blend_colors(placeholder, input, 46));
    m_clear->set_mousedown_color(blend_colors(placeholder, input, 77));
    m_clear->set_line_color(placeholder);
    m_clear->set_round_corner(scale(3));
    update();
}

QString TkqGlobalSearchView::meta_text(const TkqSearchDocument *document)
{
    QString date;
    // A time of 0 or below means that there is no date to show. Today and yesterday are told by
    // calendar day, not by hours passed.
    if (document->update_time > 0) {
        const QDate day = tdatetime_to_qdatetime(document->update_time).date();
        const QDate today = QDate::currentDate();
        if (day == today)
            date = lang_res().get(QStringLiteral("global_search_today"));
        else if (day == today.addDays(-1))
            date = lang_res().get(QStringLiteral("global_search_yesterday"));
        else
            date = QLocale().toString(day, QLocale::ShortFormat);
    }
    const QString folder = document->group_guid.isEmpty() ? QString() : library().folder_title(document->group_guid);
    if (!folder.isEmpty())
        return folder + QStringLiteral("  \u00B7  ") + date;
    return date;
}

// ---- Painting -----------------------------------------------------------------

int TkqGlobalSearchView::paint_content()
{
    QPainter *painter = paint_canvas();
    if (!painter)
        return 0;
    QPainter &p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Rows built for another width would be drawn with the wrong line counts and positions.
    if (width() != m_layout_width)
        build_rows();
    m_paint_menu_row = -1;
    // The row with the open menu is looked up by sheet and position in each paint, since rows may
    // have been rebuilt meanwhile. If a sentence was meant but find_row() could only offer the
    // card, no outline is drawn.
    if (!m_menu_guid.isEmpty()) {
        m_paint_menu_row = find_row(m_menu_guid, m_menu_start);
        if (m_paint_menu_row >= 0 && m_menu_start >= 0 && m_rows.at(m_paint_menu_row).snippet < 0)
            m_paint_menu_row = -1;
    }
    paint_header_band(p);
    int content = 0;
    if (!m_rows.isEmpty()) {
        const int line = fixed_header();
        p.setClipRect(QRect(0, line, width(), std::max(0, height() - line)));
        // Rows are in order from top to bottom, so those above the header line are skipped and the
        // loop ends at the first one below the view.
        for (int i = 0; i < m_rows.size(); ++i) {
            const TkqGlobalSearchRow &row = m_rows.at(i);
            if (row.bottom - top_offset() <= line)
                continue;
            if (row.top - top_offset() >= height())
                break;
            paint_row(p, i, row.top - top_offset());
        }
        int sticky_y = 0;
        const int sticky = sticky_header(sticky_y);
        if (sticky >= 0) {
            const int from = std::max(line, sticky_y);
            p.fillRect(QRect(0, from, width(), sticky_y + header_height() - from), kit_qcolor(Color()));
            // paint_row() adds the inset to y, so it is subtracted here to put the card's box
            // exactly at sticky_y.
            paint_row(p, sticky, sticky_y - m_rows.at(sticky).inset);
        }
        content = scale(10) + m_rows.last().bottom - line;
    } else {
        paint_empty_state(p);
    }
    p.restore();
    return content;
}

// Draws an angle half as deep as it is long. With size 8 and down set, it runs from (-4, -2)
// through (0, 2) to (4, -2) around the centre; otherwise it points to the right.
void TkqGlobalSearchView::draw_chevron(QPainter &p, QPointF centre, qreal size, bool down, TColor color, int alpha)
{
    QPen pen(gsv_color(color, alpha), 1.5 * scale(1));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal long_side = size;
    const qreal short_side = size / 2;
    QPainterPath path;
    if (down) {
        path.moveTo(centre.x() - long_side / 2, centre.y() - short_side / 2);
        path.lineTo(centre.x(), centre.y() + short_side / 2);
        path.lineTo(centre.x() + long_side / 2, centre.y() - short_side / 2);
    } else {
        path.moveTo(centre.x() - short_side / 2, centre.y() - long_side / 2);
        path.lineTo(centre.x() + short_side / 2, centre.y());
        path.lineTo(centre.x() - short_side / 2, centre.y() + long_side / 2);
    }
    p.drawPath(path);
}

void TkqGlobalSearchView::paint_header_band(QPainter &p)
{
    const QRect back = back_button_rect();
    int alpha = 255;
    if (m_back_down) {
        const TColor c = colors().group_button_mousedown_background(alpha);
        p.setPen(Qt::NoPen);
        p.setBrush(gsv_color(c, alpha));
        p.drawRoundedRect(QRectF(back), scale(4), scale(4));
    } else if (m_back_hover) {
        const TColor c = colors().group_button_highlight_background(alpha);
        p.setPen(Qt::NoPen);
        p.setBrush(gsv_color(c, alpha));
        p.drawRoundedRect(QRectF(back), scale(4), scale(4));
    }
    {
        // A left-pointing chevron: half as wide as it is high.
        const qreal h = scale(10);
        const QPointF c = QRectF(back).center();
        QPen pen(gsv_color(colors().group_button_text(), 204), 1.5 * scale(1));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(c.x() + h / 4, c.y() - h / 2);
        path.lineTo(c.x() - h / 4, c.y());
        path.lineTo(c.x() + h / 4, c.y() + h / 2);
        p.drawPath(path);
    }
    const QRect box = search_box_rect();
    const qreal pen_width = scale(1);
    p.setBrush(kit_qcolor(colors().ai_chat_input_background()));
    p.setPen(QPen(kit_qcolor(colors().ai_chat_input_border()), pen_width));
    p.drawRoundedRect(QRectF(box).adjusted(pen_width / 2, pen_width / 2, 1 - pen_width / 2, 1 - pen_width / 2),
                      scale(8),
                      scale(8));
    const QPixmap icon = TkqImages::load_image(
        colors().is_dark() ? QStringLiteral("group_search_w") : QStringLiteral("group_search"), form(), true);
    if (!icon.isNull()) {
        const QSizeF size = icon.deviceIndependentSize();
        const qreal x = box.left() + scale(8) + (scale(16) - size.width()) / 2;
        const qreal y = box.top() + (box.height() - size.height()) / 2;
        p.drawPixmap(QPointF(std::round(x), std::round(y)), icon);
    }
    if (!m_rows.isEmpty()) {
        qint64 matches = 0;
        for (const TkqSearchDocumentPtr &document : m_results)
            matches += document->match_count;
        QString summary = lang_res().get(QStringLiteral("global_search_summary"));
        // The first %d takes the number of sheets; once it is gone, the same search finds the one
        // for the matches. "%d sheets, %d matches" with 3 and 17 becomes "3 sheets, 17 matches".
        summary.replace(summary.indexOf(QStringLiteral("%d")), 2, QString::number(m_results.size()));
        summary.replace(summary.indexOf(QStringLiteral("%d")), 2, QString::number(matches));
        if (!m_multi.isEmpty()) {
            QString selected = lang_res().get(QStringLiteral("global_search_selected"));
            selected.replace(QStringLiteral("%d"), QString::number(m_multi.size()));
            summary += QStringLiteral(" \u00B7 ") + selected;
        }
        draw_line_text(p,
                       summary,
                       ui_font(9, false),
                       QRectF(scale(46), scale(74), width() - scale(68), scale(16)),
                       colors().group_button_text(),
                       m_meta_alpha,
                       false,
                       {},
                       false,
                       0,
                       0,
                       0);
    }
}

// Draws one elided line, centred vertically in rect. Ranges refer to the text passed in, and
// marks=false ignores them. Empty text or a rect without width draws nothing.
void TkqGlobalSearchView::draw_line_text(QPainter &p, const QString &text, const QFont &font, const QRectF &rect,
                                         TColor color, int alpha, bool center, const QList<TkqSearchRange> &ranges,
                                         bool marks, TColor mark_bg, int mark_bg_alpha, TColor mark_text)
{
    if (text.isEmpty() || rect.width() <= 0)
        return;
    const TkqGlobalSearchLine line = global_search_line(text, font, rect.width(), ranges);
    if (!line.layout)
        return;
    const QTextLine l = line.layout->lineAt(0);
    qreal x = rect.left();
    if (center)
        x += std::max<qreal>(0, (rect.width() - l.naturalTextWidth()) / 2);
    qreal y = rect.top() + (rect.height() - line.height) / 2;
    if (has_cjk(text))
        y += 2;
    const QPointF origin(std::round(x), std::round(y));
    QPainterPath region;
    for (const QRectF &mark : line.marks)
        region.addRect(mark.translated(origin));
    // Merges rectangles that overlap. A QPainterPath fills by the odd-even rule, so without this
    // the shared part of two marks would stay unpainted.
    region = region.simplified();
    if (!region.isEmpty() && marks) {
        p.setPen(Qt::NoPen);
        p.setBrush(gsv_color(mark_bg, mark_bg_alpha));
        p.drawPath(region);
    }
    p.setPen(gsv_color(color, alpha));
    line.layout->draw(&p, origin);
    // Draws the same layout at the same origin again, clipped to the marks. The glyphs coincide to
    // the pixel, so a letter cut by a mark's edge changes colour exactly there.
    if (!region.isEmpty() && marks) {
        p.save();
        p.setClipPath(region, Qt::IntersectClip);
        p.setPen(gsv_color(mark_text, 255));
        line.layout->draw(&p, origin);
        p.restore();
    }
}

// The key has to name everything the image depends on, as a hit returns the stored image without
// looking at the other arguments. The pointer leads into the cache and holds only until the cache
// next changes.
const QImage *TkqGlobalSearchView::icon_bitmap(const QString &key, const QPixmap &picture, int alpha, TColor tint,
                                               bool tinted)
{
    const auto it = m_icons.constFind(key);
    if (it != m_icons.constEnd())
        return &it.value();
    if (picture.isNull())
        return nullptr;
    QImage source = picture.toImage();
    source.setDevicePixelRatio(picture.devicePixelRatio());
    QPoint span;
    const QImage image = global_search_icon_image(source, alpha, tint, tinted, span);
    m_icon_spans.insert(key, span);
    return &m_icons.insert(key, image).value();
}

const QImage *TkqGlobalSearchView::folder_icon(const QString &folder_guid, bool tinted, TColor tint, QString &key)
{
    if (folder_guid.isEmpty() || !library().folder_known(folder_guid))
        return nullptr;
    const int index = images().get_group_image_idx(library().folder_icon_name(folder_guid));
    const int ppi = picture_ppi(form());
    // Picks the picture set by resolution: up to 120 the plain one, above that and below 168 the
    // 1.5x one, from 168 the 2x one. So 144 uses 1.5x.
    const TkqImageArray list = ppi >= 168  ? images().group_images_2x()
                               : ppi > 120 ? images().group_images_1_5x()
                                           : images().group_images();
    if (index < 0 || index >= list.size())
        return nullptr;
    // Picture index and tint in hex, so that the same icon can be cached in several colours: index
    // 7 with tint 0xFFFFFF gives "7:00FFFFFF".
    key = QString::number(index) + QLatin1Char(':') +
          QStringLiteral("%1").arg(tinted ? uint(tint) : uint(clNone), 8, 16, QLatin1Char('0')).toUpper();
    return icon_bitmap(key, list.at(index), 255, tint, tinted);
}

// y is the top of the row including its inset; t is where the box begins. The sticky card uses the
// same code with another y, so positions must come from y and not from row.top.
void TkqGlobalSearchView::paint_row(QPainter &p, int index, int y)
{
    const TkqGlobalSearchRow &row = m_rows.at(index);
    const TkqSearchDocument *document = row.document;
    const int t = y + row.inset;
    const int h = row.bottom - row.top - row.inset;
    // In a multiple selection the cards of all selected sheets are highlighted, but their
    // sentences are not.
    const bool selected = index == m_selected || (row.snippet < 0 && m_multi.contains(document->guid));
    const bool is_focused = selected && hasFocus();
    const QRectF box(scale(10), t, width() - 2 * scale(10), h);
    int alpha = 255;
    if (is_focused) {
        p.setPen(Qt::NoPen);
        p.setBrush(kit_qcolor(colors().sheet_card_selected_focus_background()));
        p.drawRoundedRect(box, scale(6), scale(6));
    } else if (selected) {
        const TColor c = colors().sheet_card_selected_background(alpha);
        p.setPen(Qt::NoPen);
        p.setBrush(gsv_color(c, alpha));
        p.drawRoundedRect(box, scale(6), scale(6));
    } else if (index == m_hover) {
        const TColor c = colors().group_button_highlight_background(alpha);
        p.setPen(Qt::NoPen);
        p.setBrush(gsv_color(c, alpha));
        p.drawRoundedRect(box, scale(6), scale(6));
    }
    if (index == m_paint_menu_row) {
        p.setPen(QPen(kit_qcolor(colors().sheet_card_selected_focus_background()), scale(2)));
        p.setBrush(Qt::NoBrush);
        // Moves the outline in by half its pen width so that the stroke stays within the box, and
        // reduces the radius by the same amount so that its outer corner matches the box.
        p.drawRoundedRect(box.adjusted(scale(1), scale(1), -scale(1), -scale(1)),
                          scale(6) - scale(1),
                          scale(6) - scale(1));
    }
    int a = 255;
    TColor text = colors().group_button_text();
    if (is_focused) {
        text = colors().sheet_card_selected_focus_text();
    } else if (selected) {
        text = colors().sheet_card_selected_text(a);
    }
    // Combines the opacity of the row's text with that of a sentence: 255 gives 209, and 128 gives
    // 128 * 209 / 255 = 104.
    const int sentence_alpha = a * (is_focused ? 230 : 209) / 255;
    const int secondary = is_focused ? 178 : selected ? m_meta_alpha * a / 255 : m_meta_alpha;
    TColor mark_text = m_marks.text;
    TColor mark_bg = m_marks.background;
    int mark_bg_alpha = m_marks.background_alpha;
    // On the focus background the theme's marks could be hard to see, so marks become a light veil
    // and keep the row's text colour.
    if (is_focused) {
        mark_text = text;
        mark_bg = TColor(0xFFFFFF);
        mark_bg_alpha = 64;
    }
    if (row.snippet < 0) {
        // The arrow appears only if expanding shows something. A sheet whose single sentence
        // repeats the title has hidden 1 of 1 and gets none.
        const int hidden = global_search_hidden_title_snippets(m_widths, document, geometry());
        if (hidden < document->snippets.size())
            draw_chevron(p, QPointF(scale(26), t + scale(19)), scale(9), document->expanded, text, secondary);
        const int badge_w = global_search_badge_width(m_widths, document, geometry());
        const QRectF badge(width() - scale(22) - badge_w, t + scale(11), badge_w, scale(16));
        p.setPen(Qt::NoPen);
        p.setBrush(gsv_color(text, is_focused ? 64 : 31));
        p.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        draw_line_text(p,
                       QString::number(document->match_count),
                       ui_font(8, false),
                       badge,
                       text,
                       secondary,
                       true,
                       {},
                       false,
                       0,
                       0,
                       0);
        // The title ends before the badge: at scale 1, width 300 and a badge of 24, the badge
        // starts at 254 and the title runs from 46 to 244.
        draw_line_text(p,
                       document->title,
                       ui_font(12, true),
                       QRectF(scale(46), t + scale(8), badge.left() - scale(46) - scale(10), scale(22)),
                       text,
                       a,
                       false,
                       document->title_ranges,
                       true,
                       mark_bg,
                       mark_bg_alpha,
                       mark_text);
        int meta_x = scale(46) + scale(12) + scale(4);
        const QString icon_key_guid = document->group_guid;
        QString key;
        const QImage *icon = folder_icon(icon_key_guid, is_focused, text, key);
        if (icon) {
            // Shifts the picture left by its empty columns so that its visible part lines up with
            // the title. With span (3, 15) at scale 1 it is drawn at 43, is visible from 46 to 58,
            // and the text starts at 62, just as it does beside the drawn outline.
            const QPoint span = icon_span(key);
            const qreal ratio = icon->devicePixelRatio() > 0 ? icon->devicePixelRatio() : 1;
            const int x = scale(46) - span.x();
            // height() counts device pixels, so it is divided by the ratio before the icon is
            // centred on the text line.
            const int iy = int(std::round(t + scale(40) - icon->height() / ratio / 2));
            p.drawImage(QPointF(x, iy), *icon);
            meta_x = x + span.y() + scale(4);
        } else {
            // A folder outline: tab on the left, slope, then the body.
            const qreal s = scale(12);
            const qreal x = scale(46);
            const qreal top = t + scale(34);
            QPen pen(gsv_color(text, secondary), scale(1));
            pen.setJoinStyle(Qt::RoundJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            QPainterPath path;
            const qreal body_top = top + 0.18 * s + 0.12 * s;
            path.moveTo(x, top + 0.18 * s);
            path.lineTo(x + 0.4 * s, top + 0.18 * s);
            path.lineTo(x + 0.5 * s, body_top);
            path.lineTo(x + s, body_top);
            path.lineTo(x + s, top + 0.18 * s + 0.68 * s);
            path.lineTo(x, top + 0.18 * s + 0.68 * s);
            path.closeSubpath();
            p.drawPath(path);
        }
        draw_line_text(p,
                       meta_text(document),
                       ui_font(9, false),
                       QRectF(meta_x, t + scale(32), width() - scale(22) - meta_x, scale(16)),
                       text,
                       secondary,
                       false,
                       {},
                       false,
                       0,
                       0,
                       0);
        return;
    }
    // Spans the whole row including its inset, so the guides of neighbouring sentences join into
    // one line. The half pixel centres a one-pixel pen on a column.
    if (!is_focused) {
        p.setPen(QPen(gsv_color(text, secondary * 3 / 10), scale(1)));
        p.drawLine(QPointF(scale(26) + 0.5, y), QPointF(scale(26) + 0.5, y + (row.bottom - row.top)));
    }
    const TkqSearchSnippet &snippet = document->snippets.at(row.snippet);
    const QFont font = ui_font(11, false);
    // The pitch contains a gap that draw_line_text() splits above and below the text; taking off
    // half of it puts the first line at y + scale(5).
    const qreal top = y + scale(5) - scale(2) / 2.0;
    const qreal w = width() - scale(68);
    const QList<TkqGlobalSearchSnippetLine> lines =
        global_search_snippet_lines(snippet.text, font, w, row.lines, snippet.highlights);
    for (int k = 0; k < lines.size(); ++k) {
        draw_line_text(p,
                       lines.at(k).text,
                       font,
                       QRectF(scale(46), top + m_line_pitch * k, w, m_line_pitch),
                       text,
                       sentence_alpha,
                       false,
                       lines.at(k).ranges,
                       true,
                       mark_bg,
                       mark_bg_alpha,
                       mark_text);
    }
}

void TkqGlobalSearchView::paint_empty_state(QPainter &p)
{
    // Chooses the message by priority: a failure first, then a query without hits, then the start
    // page. While a search is due or running nothing is painted, so "no result" does not flash up
    // before the answer is in.
    QString title;
    QString hint;
    if (m_error) {
        title = lang_res().get(QStringLiteral("global_search_failed"));
    } else if (!m_query.isEmpty()) {
        if (m_search_due != 0 || m_worker)
            return;
        title = lang_res().get(QStringLiteral("global_search_no_result"));
        title.replace(QStringLiteral("%s"), m_query);
        hint = lang_res().get(QStringLiteral("global_search_no_result_hint"));
    } else {
        title = lang_res().get(QStringLiteral("global_search_empty_title"));
        hint = lang_res().get(QStringLiteral("global_search_empty_hint"));
    }
    const int text_width = std::min(width() - scale(48), scale(280));
    const int left = (width() - text_width) / 2;
    // Starts at 30 percent of the space below the header: with a header of 96 and a height of 696,
    // at 96 + 180 = 276.
    int y = fixed_header() + int(std::floor(0.3 * (height() - fixed_header())));
    const QPixmap picture = TkqImages::load_image(
        colors().is_dark() ? QStringLiteral("group_search_w_3x") : QStringLiteral("group_search_3x"), form(), false);
    if (!picture.isNull()) {
        p.save();
        // The product is worked out in whole numbers and only then divided into a fraction: an
        // alpha of 140 gives 84, or an opacity of about 0.33.
        p.setOpacity(m_meta_alpha * 6 / 10 / 255.0);
        p.drawPixmap(QRect((width() - scale(30)) / 2, y + scale(5), scale(30), scale(30)), picture);
        p.restore();
    }
    y += scale(40) + scale(12);
    draw_line_text(p,
                   title,
                   ui_font(11, true),
                   QRectF(left, y, text_width, scale(20)),
                   colors().group_button_text(),
                   255,
                   true,
                   {},
                   false,
                   0,
                   0,
                   0);
    y += scale(20) + scale(6);
    if (hint.isEmpty())
        return;
    // The language text may contain a line break as a backslash and an n; both forms become one
    // newline before splitting.
    hint.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    hint.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QFont font = ui_font(10, false);
    const QFontMetricsF metrics(font);
    for (const QString &paragraph : hint.split(QLatin1Char('\n'))) {
        QString rest = paragraph;
        while (!rest.isEmpty()) {
            int fit = global_search_first_line_units(rest, font, text_width);
            // At least one unit is taken per round, so the loop ends even when the width is too
            // small for a single character.
            fit = std::clamp(fit, 1, int(rest.size()));
            const QString piece = rest.left(fit);
            const qreal h = std::ceil(metrics.height()) + 2;
            draw_line_text(p,
                           piece.trimmed(),
                           font,
                           QRectF(left, y, text_width, h),
                           colors().group_button_text(),
                           m_meta_alpha,
                           true,
                           {},
                           false,
                           0,
                           0,
                           0);
            y += int(metrics.height()) + scale(3);
            // Blanks at the break are dropped, so the next line begins with a word and centres
            // properly. An empty paragraph never enters the loop and adds no space.
            rest = rest.mid(fit);
            while (!rest.isEmpty() && (rest.front() == QLatin1Char(' ') || rest.front() == QLatin1Char('\t')))
                rest.remove(0, 1);
        }
    }
}
