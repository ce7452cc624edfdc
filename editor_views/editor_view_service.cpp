// The local document service's view of the live editors: it reads the
// newest text of a sheet from the editors that show it, refuses while the
// user is busy with one, and makes every editor show what it wrote.

#include "editor_views/editor_view_service.h"

#include "core/display_utils.h"
#include "editor/rv_editor.h"
#include "editor_views/editor_dialog_marker.h"
#include "editor_views/editor_view.h"
#include "library/external_sheet.h"
#include "library/service_error.h"
#include "library/sheet.h"
#include "library/sheets.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

// 2 x 1024 x 1024 UTF-16 units; exactly this many is still served.
constexpr qsizetype kEditorViewServiceMaxChars = 2 * 1024 * 1024;

[[noreturn]] void editor_view_service_refuse(const char *code)
{
    throw EkqServiceError(QString::fromLatin1(code), 409);
}

// The lengths of the longest common start of a and b, and of their longest
// common end short of it: what lies between is the one changed stretch.
std::pair<qsizetype, qsizetype> editor_view_service_common_ends(QStringView a, QStringView b)
{
    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype head = 0;
    while (head < shorter && a[head] == b[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    return {head, tail};
}

// Where an offset of `before` lies in `after` when the service changed one
// stretch between a common start and a common end: before the stretch it
// stays, after it moves by the change in length, inside it stays inside.
int editor_view_service_map_offset(QStringView before, QStringView after, int offset)
{
    auto [head, tail] = editor_view_service_common_ends(before, after);
    // Never between the halves of a surrogate pair.
    if (head > 0 && before[head - 1].isHighSurrogate())
        --head;
    if (tail > 0 && before[before.size() - tail].isLowSurrogate())
        --tail;
    if (offset <= head)
        return offset;
    if (offset >= before.size() - tail)
        return int(offset + after.size() - before.size());
    return int(head + std::min<qsizetype>(offset - head, after.size() - tail - head));
}

// One changed stretch: [old_start, old_end) of the text before became
// [new_start, new_end) of the text after.
struct EditorViewServiceChange {
    int old_start, old_end, new_start, new_end;
};

// The text cut into words, runs of blanks, line breaks and single other
// characters (an ideograph, a mark, a surrogate pair), so that changes line up
// with what a person sees as changed.
QList<QStringView> editor_view_service_tokens(QStringView text)
{
    QList<QStringView> tokens;
    auto wordy = [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 0x2E80; };
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype j = i + 1;
        if (wordy(text[i])) {
            while (j < text.size() && wordy(text[j]))
                ++j;
        } else if (blank(text[i])) {
            while (j < text.size() && blank(text[j]))
                ++j;
        } else if (text[i].isHighSurrogate() && j < text.size() && text[j].isLowSurrogate()) {
            ++j;
        }
        tokens.append(text.mid(i, j - i));
        i = j;
    }
    return tokens;
}

// The stretches the service changed, found by a shortest edit script over
// the tokens (Myers). A rewrite too large for that within a bound of work
// comes back as one stretch from the first change to the last.
std::vector<EditorViewServiceChange> editor_view_service_changes(const QString &before, const QString &after)
{
    // The whole lines both texts share at their start and at their end are
    // left out before the texts are cut into tokens: most writes change a
    // few lines of a long sheet. Tokens never cross a line break.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype same_start = 0;
    while (same_start < shorter && before[same_start] == after[same_start])
        ++same_start;
    qsizetype same_end = 0;
    while (same_end < shorter - same_start &&
           before[before.size() - 1 - same_end] == after[after.size() - 1 - same_end])
        ++same_end;
    if (same_start == before.size() && same_start == after.size())
        return {};
    const qsizetype line_start = same_start == 0 ? 0 : before.lastIndexOf(u'\n', same_start - 1) + 1;
    const qsizetype tail_break = same_end > 0 ? before.indexOf(u'\n', before.size() - same_end) : -1;
    const qsizetype lines_after = tail_break < 0 ? 0 : before.size() - tail_break - 1;
    const int base = int(line_start);
    const QList<QStringView> old_tokens =
        editor_view_service_tokens(QStringView(before).mid(line_start, before.size() - lines_after - line_start));
    const QList<QStringView> new_tokens =
        editor_view_service_tokens(QStringView(after).mid(line_start, after.size() - lines_after - line_start));
    // Tokens as numbers; equal text, equal number.
    QHash<QStringView, int> ids;
    auto number = [&](const QList<QStringView> &tokens) {
        std::vector<int> out;
        out.reserve(size_t(tokens.size()));
        for (QStringView token : tokens) {
            auto found = ids.constFind(token);
            if (found == ids.constEnd())
                found = ids.insert(token, int(ids.size()));
            out.push_back(found.value());
        }
        return out;
    };
    const std::vector<int> a_all = number(old_tokens);
    const std::vector<int> b_all = number(new_tokens);
    // Character offsets of every token start, and of the end.
    auto starts = [base](const QList<QStringView> &tokens) {
        std::vector<int> out{base};
        for (QStringView token : tokens)
            out.push_back(out.back() + int(token.size()));
        return out;
    };
    const std::vector<int> a_at = starts(old_tokens);
    const std::vector<int> b_at = starts(new_tokens);

    int head = 0;
    while (head < int(a_all.size()) && head < int(b_all.size()) && a_all[size_t(head)] == b_all[size_t(head)])
        ++head;
    int tail = 0;
    while (tail < int(a_all.size()) - head && tail < int(b_all.size()) - head &&
           a_all[a_all.size() - 1 - size_t(tail)] == b_all[b_all.size() - 1 - size_t(tail)])
        ++tail;
    const int n = int(a_all.size()) - head - tail;
    const int m = int(b_all.size()) - head - tail;
    if (n == 0 && m == 0)
        return {};
    const int *a = a_all.data() + head;
    const int *b = b_all.data() + head;
    auto whole = [&]() -> std::vector<EditorViewServiceChange> {
        return {{a_at[size_t(head)], a_at[size_t(head + n)], b_at[size_t(head)], b_at[size_t(head + m)]}};
    };

    // Bounds of the work: differences in tokens, and token comparisons.
    constexpr int kMaxDifferences = 1000;
    qint64 budget = 20'000'000;
    const int max_d = std::min(n + m, kMaxDifferences);
    std::vector<int> v(size_t(2 * max_d + 3), 0);
    const int zero = max_d + 1;
    // v as it was before each round d, for k in [-d, d].
    std::vector<std::vector<int>> trace;
    int found_d = -1;
    for (int d = 0; d <= max_d && found_d < 0; ++d) {
        trace.emplace_back(v.begin() + (zero - d), v.begin() + (zero + d + 1));
        for (int k = -d; k <= d; k += 2) {
            int x = (k == -d || (k != d && v[size_t(zero + k - 1)] < v[size_t(zero + k + 1)]))
                        ? v[size_t(zero + k + 1)]
                        : v[size_t(zero + k - 1)] + 1;
            int y = x - k;
            while (x < n && y < m && a[x] == b[y]) {
                ++x;
                ++y;
                --budget;
            }
            v[size_t(zero + k)] = x;
            if (x == n && y == m) {
                found_d = d;
                break;
            }
        }
        if (budget < 0)
            return whole();
    }
    if (found_d < 0)
        return whole();

    // Walk back from the end, collecting the tokens both texts share.
    std::vector<std::pair<int, int>> kept; // (x, y) of shared tokens, last first
    int x = n, y = m;
    for (int d = found_d; d > 0; --d) {
        const std::vector<int> &was = trace[size_t(d)];
        auto at = [&](int k) { return was[size_t(k + d)]; };
        const int k = x - y;
        const int prev_k = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? k + 1 : k - 1;
        const int prev_x = at(prev_k);
        const int prev_y = prev_x - prev_k;
        while (x > prev_x && y > prev_y) {
            --x;
            --y;
            kept.emplace_back(x, y);
        }
        x = prev_x;
        y = prev_y;
    }
    while (x > 0 && y > 0) {
        --x;
        --y;
        kept.emplace_back(x, y);
    }
    std::reverse(kept.begin(), kept.end());

    // Stretches between shared tokens are the changes.
    std::vector<EditorViewServiceChange> changes;
    int ox = 0, oy = 0;
    auto add = [&](int to_x, int to_y) {
        if (to_x > ox || to_y > oy)
            changes.push_back({a_at[size_t(head + ox)],
                               a_at[size_t(head + to_x)],
                               b_at[size_t(head + oy)],
                               b_at[size_t(head + to_y)]});
    };
    for (const auto &[kx, ky] : kept) {
        add(kx, ky);
        ox = kx + 1;
        oy = ky + 1;
    }
    add(n, m);
    return changes;
}

// Where an offset of `before` lies in `after`: outside the changes it moves
// by the change in length of those before it; within one, it follows that
// stretch's own common start and end.
int editor_view_service_map_through(const QString &before, const QString &after,
                                    const std::vector<EditorViewServiceChange> &changes, int offset)
{
    int shift = 0;
    for (const EditorViewServiceChange &change : changes) {
        if (offset < change.old_start)
            break;
        if (offset <= change.old_end)
            return change.new_start + editor_view_service_map_offset(
                                          QStringView(before).mid(change.old_start, change.old_end - change.old_start),
                                          QStringView(after).mid(change.new_start, change.new_end - change.new_start),
                                          offset - change.old_start);
        shift = change.new_end - change.old_end;
    }
    return std::clamp(offset + shift, 0, int(after.size()));
}

bool editor_view_service_local(const TkqSheet *sheet)
{
    return dynamic_cast<const TkqExternalSheet *>(sheet) != nullptr;
}

// The library's in-memory sheet of guid, never read from the database and
// never a local-folder one.
TkqSheetPtr editor_view_service_library_sheet(const QString &guid)
{
    TkqSheetPtr sheet = sheets().sheet_by_guid(guid);
    if (sheet && editor_view_service_local(sheet.get()))
        return nullptr;
    return sheet;
}

// Remembers which widgets were last sent a non-empty pre-edit.
class EditorViewPreeditWatch : public QObject
{
public:
    bool composing(const QObject *object) const { return m_composing.contains(object); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::InputMethod) {
            const auto *ime = static_cast<QInputMethodEvent *>(event);
            if (ime->preeditString().isEmpty()) {
                m_composing.remove(watched);
            } else if (!m_composing.contains(watched)) {
                m_composing.insert(watched);
                connect(watched, &QObject::destroyed, this, [this, watched] { m_composing.remove(watched); });
            }
        }
        return false;
    }

private:
    QSet<const QObject *> m_composing;
};

EditorViewPreeditWatch *g_editor_view_preedit_watch = nullptr;
TkqEditorViewTrialLoadProbe g_editor_view_trial_probe;
TkqEditorViewServiceHooks g_editor_view_service_hooks;

} // namespace

// ---- Watches and registration ----------------------------------------------

void start_editor_view_service_watch()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || g_editor_view_preedit_watch)
        return;
    g_editor_view_preedit_watch = new EditorViewPreeditWatch;
    g_editor_view_preedit_watch->setParent(app);
    app->installEventFilter(g_editor_view_preedit_watch);
    program_windows_top_first(); // starts recording activations
}

bool editor_view_widget_composing(const QWidget *widget)
{
    if (!widget)
        return false;
    if (const auto *engine = dynamic_cast<const RtView *>(widget))
        return engine->composing();
    return g_editor_view_preedit_watch && g_editor_view_preedit_watch->composing(widget);
}

void install_editor_view_service_hooks(bool on)
{
    if (on)
        start_editor_view_service_watch();
    set_service_editor_hooks(on ? &g_editor_view_service_hooks : nullptr);
}

void set_editor_view_trial_load_probe(TkqEditorViewTrialLoadProbe probe)
{
    g_editor_view_trial_probe = std::move(probe);
}

// ---- The view's state as the service sees it --------------------------------

QString TkqEditorView::service_held_guid() const
{
    const TkqSheet *cur = current_sheet();
    if (!cur || editor_view_service_local(cur))
        return QString();
    return cur->guid();
}

bool TkqEditorView::service_idle() const
{
    const TkqSheet *cur = current_sheet();
    if (!cur || m_destroying || m_editor_loading || m_changing_sheet || m_not_set_sheet_yet || !m_editor)
        return false;
    if (m_loaded_sheet_guid != cur->guid() || !cur->content_ready() || m_editor->service_busy())
        return false;
    // Only the main window has AI requests: an editor window's host answers
    // "thinking" for good to keep its AI entries hidden, which means no
    // request here, not one running.
    return !(m_in_main_form && m_delegate && m_delegate->is_ai_thinking());
}

bool TkqEditorView::service_reload()
{
    m_search_guid.clear();
    m_search_ranges.clear();
    m_search_texts.clear();
    m_search_waiting_for_sheet = false;
    try {
        reload_keeping_selection();
        return true;
    } catch (...) {
        m_editor_loading = false;
        if (m_editor)
            m_editor->set_read_only(true);
        return false;
    }
}

void TkqEditorView::reload_keeping_selection()
{
    load_keeping_selection(current_sheet());
}

bool TkqEditorView::holds_copy_of_loaded(const TkqSheet *sheet) const
{
    return sheet && !m_loaded_sheet_guid.isEmpty() && sheet->guid() != m_loaded_sheet_guid &&
           sheet->copy_of() == m_loaded_sheet_guid;
}

void TkqEditorView::load_keeping_selection(TkqSheet *held)
{
    // The caret stays on the text it was on: an edit above it moves it, and
    // so does the heading a copy of the sheet adds above the writer's words.
    QString before;
    int start = 0, end = 0;
    bool inverted = false;
    const bool placed = held && m_editor && m_editor->isEnabled() &&
                        (m_loaded_sheet_guid == held->guid() || holds_copy_of_loaded(held)) &&
                        m_editor->service_selection_ends(start, end, inverted);
    if (placed)
        before = m_editor->get_content();
    m_keeping_selection = true;
    load_sheet(held);
    m_keeping_selection = false;
    if (!placed || !m_editor->isEnabled())
        return;
    // Mapped through each stretch that changed, so a caret between two
    // edits stays on its own text.
    const QString after = m_editor->get_content();
    const std::vector<EditorViewServiceChange> changes = editor_view_service_changes(before, after);
    m_editor->service_select_ends(editor_view_service_map_through(before, after, changes, start),
                                  editor_view_service_map_through(before, after, changes, end),
                                  inverted);
    int s = 0, e = 0;
    bool inv = false;
    m_editor->get_sel_bounds(s, e, inv);
    m_view_caret_pos = inv ? s : e;
    if (!m_sheet)
        held->set_pos(m_view_caret_pos);
}

QString TkqEditorView::rebase_edit(const QString &base, const QString &mine, const QString &theirs)
{
    // The edit as one stretch of base, replaced by what mine has there.
    const auto [head, tail] = editor_view_service_common_ends(base, mine);
    if (head == base.size() && head == mine.size())
        return theirs;
    const std::vector<EditorViewServiceChange> changes = editor_view_service_changes(base, theirs);
    const int from = editor_view_service_map_through(base, theirs, changes, int(head));
    const int to = std::max(from, editor_view_service_map_through(base, theirs, changes, int(base.size() - tail)));
    QString merged = theirs.left(from);
    merged.append(QStringView(mine).mid(head, mine.size() - tail - head));
    merged.append(QStringView(theirs).mid(to));
    return merged;
}

// ---- The class operations ------------------------------------------------------

void TkqEditorView::service_check_navigation()
{
    if (QApplication::activeModalWidget())
        editor_view_service_refuse("busy");
    const QWidget *active = QApplication::activeWindow();
    for (const TkqEditorView *view : editor_view_list()) {
        // An editor window is in the way only while the user works in it.
        if (!view->m_in_main_form && view->window() != active)
            continue;
        if (view->m_destroying || view->m_editor_loading || view->m_changing_sheet || view->m_not_set_sheet_yet ||
            !view->m_search_guid.isEmpty())
            editor_view_service_refuse("busy");
        if (editor_view_widget_composing(view->window()->focusWidget()))
            editor_view_service_refuse("busy");
        const TkqSheet *cur = view->current_sheet();
        if (!cur)
            continue;
        const bool ready = cur->content_ready() && view->m_loaded_sheet_guid == cur->guid() && view->m_editor &&
                           view->m_editor->service_navigation_ready() &&
                           !(view->m_in_main_form && view->m_delegate && view->m_delegate->is_ai_thinking());
        if (!ready)
            editor_view_service_refuse("busy");
    }
}

// Views of one sheet share its text; one that has not shown another's
// newest words yet shows them now rather than answer with older ones.
static void editor_view_service_catch_up(const QString &guid)
{
    for (TkqEditorView *view : TkqEditorView::editor_view_list())
        if (!guid.isEmpty() && view->loaded_sheet_guid() == guid)
            view->follow_sheet_text();
}

QString TkqEditorView::service_snapshot(const QString &guid, const QString &stored_content)
{
    editor_view_service_catch_up(guid);
    QString result = stored_content;
    if (editor_dialog_active())
        editor_view_service_refuse("busy");
    bool found = false;
    for (const TkqEditorView *view : editor_view_list()) {
        if (guid.isEmpty() || view->service_held_guid() != guid)
            continue;
        if (!view->service_idle())
            editor_view_service_refuse("busy");
        QString text = view->m_editor->get_content();
        if (found && text != result)
            editor_view_service_refuse("editing_conflict");
        result = std::move(text);
        found = true;
    }
    if (const TkqSheetPtr sheet = editor_view_service_library_sheet(guid); sheet && sheet->modified()) {
        if (found && sheet->content() != result)
            editor_view_service_refuse("editing_conflict");
        result = sheet->content();
    }
    return result;
}

TkqStringArray TkqEditorView::service_live_ids()
{
    TkqStringArray ids;
    QSet<QString> seen;
    auto add = [&](const QString &guid) {
        if (!guid.isEmpty() && !seen.contains(guid)) {
            seen.insert(guid);
            ids.append(guid);
        }
    };
    for (const TkqEditorView *view : editor_view_list())
        add(view->service_held_guid());
    for (const QString &guid : sheets().modified_sheet_guids())
        if (editor_view_service_library_sheet(guid))
            add(guid);
    return ids;
}

bool TkqEditorView::service_live_content(const QString &guid, QString &content, QString &error)
{
    editor_view_service_catch_up(guid);
    content.clear();
    error.clear();
    bool found = false;
    for (const TkqEditorView *view : editor_view_list()) {
        if (guid.isEmpty() || view->service_held_guid() != guid)
            continue;
        if (editor_dialog_active() || !view->service_idle()) {
            content.clear();
            error = QStringLiteral("busy");
            return true;
        }
        QString text = view->m_editor->get_content();
        if (found && text != content) {
            content.clear();
            error = QStringLiteral("editing_conflict");
            return true;
        }
        content = std::move(text);
        found = true;
    }
    if (const TkqSheetPtr sheet = editor_view_service_library_sheet(guid); sheet && sheet->modified()) {
        if (found && sheet->content() != content) {
            content.clear();
            error = QStringLiteral("editing_conflict");
            return true;
        }
        content = sheet->content();
        found = true;
    }
    if (found && content.size() > kEditorViewServiceMaxChars)
        error = QStringLiteral("document_too_large");
    return found;
}

bool TkqEditorView::service_context(QString &id, QString &content, QString &error, int &start, int &count,
                                    bool &has_selection)
{
    id.clear();
    content.clear();
    error.clear();
    start = 0;
    count = 0;
    has_selection = false;

    const TkqEditorView *found = nullptr;
    for (const QWindow *window : program_windows_top_first()) {
        for (const TkqEditorView *view : editor_view_list()) {
            const QWidget *form = view->window();
            if (form->windowHandle() == window && !form->isMinimized() && view->isVisible() && view->current_sheet()) {
                found = view;
                break;
            }
        }
        if (found)
            break;
    }
    if (!found)
        return false;

    const TkqSheet *cur = found->current_sheet();
    if (editor_view_service_local(cur))
        return true;
    id = cur->guid();
    if (editor_dialog_active() || found->m_destroying || found->m_editor_loading || found->m_changing_sheet ||
        found->m_not_set_sheet_yet || found->m_loaded_sheet_guid != id || !cur->content_ready() || !found->m_editor ||
        found->m_editor->service_busy()) {
        error = QStringLiteral("busy");
        return true;
    }
    if (found->m_in_main_form && found->m_delegate && found->m_delegate->is_ai_thinking()) {
        error = QStringLiteral("busy");
        return true;
    }
    content = found->m_editor->get_content();
    if (content.size() > kEditorViewServiceMaxChars) {
        content.clear();
        error = QStringLiteral("document_too_large");
        return true;
    }
    if (!found->m_editor->service_selection(start, count, has_selection) || start < 0 || count < 0 ||
        qsizetype(start) + count > content.size()) {
        content.clear();
        error = QStringLiteral("busy");
        start = 0;
        count = 0;
        has_selection = false;
    }
    return true;
}

void TkqEditorView::service_move(const QString &guid, const QString &group)
{
    // The main window's view shows the library's own object: each copy
    // moves once.
    QSet<TkqSheet *> moved;
    if (const TkqSheetPtr sheet = editor_view_service_library_sheet(guid)) {
        sheet->accept_service_location(group);
        moved.insert(sheet.get());
    }
    for (const TkqEditorView *view : editor_view_list()) {
        if (guid.isEmpty() || view->service_held_guid() != guid)
            continue;
        TkqSheet *cur = view->current_sheet();
        if (!moved.contains(cur)) {
            cur->accept_service_location(group);
            moved.insert(cur);
        }
    }
}

void TkqEditorView::service_validate_content(const QString &guid, const QString &content)
{
    const TkqEditorView *holder = nullptr;
    for (const TkqEditorView *view : editor_view_list()) {
        if (!guid.isEmpty() && view->service_held_guid() == guid) {
            holder = view;
            break;
        }
    }
    if (!holder)
        return;
    QSize size = holder->m_editor ? holder->m_editor->size() : QSize();
    size = size.expandedTo(QSize(1, 1));
    try {
        // Declared in this order, the editor goes before its form on every
        // path out.
        auto form = std::make_unique<QWidget>();
        form->setAttribute(Qt::WA_DontShowOnScreen);
        auto editor = std::make_unique<TkqRVEditor>(form.get(), form.get());
        editor->hide();
        editor->resize(size);
        editor->reset_rvs();
        editor->load_content(content);
        if (g_editor_view_trial_probe)
            g_editor_view_trial_probe(editor.get(), content);
    } catch (...) {
        editor_view_service_refuse("unsupported_content");
    }
}

bool TkqEditorView::service_accept(const QString &guid, const QString &content, const QString &group, qint64 updated_at)
{
    QSet<TkqSheet *> taken;
    if (const TkqSheetPtr sheet = editor_view_service_library_sheet(guid)) {
        sheet->accept_service_content(content, group, updated_at);
        taken.insert(sheet.get());
    }
    // A copy of the list: a host's answer to a reload may open or close views.
    const QList<TkqEditorView *> views = editor_view_list();
    QList<QPointer<TkqEditorView>> holders;
    for (TkqEditorView *view : views) {
        if (guid.isEmpty() || view->service_held_guid() != guid)
            continue;
        TkqSheet *cur = view->current_sheet();
        if (!taken.contains(cur)) {
            cur->accept_service_content(content, group, updated_at);
            taken.insert(cur);
        }
        holders << view;
    }
    bool all = true;
    for (const QPointer<TkqEditorView> &view : holders)
        if (view && !view->service_reload())
            all = false;
    return all;
}

// ---- The seam --------------------------------------------------------------------

QString TkqEditorViewServiceHooks::service_snapshot(const QString &sheet_id, const QString &stored)
{
    return TkqEditorView::service_snapshot(sheet_id, stored);
}

TkqServiceEditorContext TkqEditorViewServiceHooks::service_context()
{
    TkqServiceEditorContext context;
    int start = 0;
    int count = 0;
    context.found =
        TkqEditorView::service_context(context.id, context.content, context.error, start, count, context.has_selection);
    context.start = start;
    context.count = count;
    return context;
}

bool TkqEditorViewServiceHooks::service_live_content(const QString &sheet_id, QString &content, QString &error)
{
    return TkqEditorView::service_live_content(sheet_id, content, error);
}

QStringList TkqEditorViewServiceHooks::service_live_ids()
{
    const TkqStringArray ids = TkqEditorView::service_live_ids();
    return QStringList(ids.begin(), ids.end());
}

void TkqEditorViewServiceHooks::service_check_navigation()
{
    TkqEditorView::service_check_navigation();
}

bool TkqEditorViewServiceHooks::service_accept(const QString &sheet_id, const QString &text, int64_t update_time,
                                               const QString &folder_id)
{
    return TkqEditorView::service_accept(sheet_id, text, folder_id, update_time);
}

void TkqEditorViewServiceHooks::service_move(const QString &sheet_id, const QString &folder_id)
{
    TkqEditorView::service_move(sheet_id, folder_id);
}

void TkqEditorViewServiceHooks::service_validate_content(const QString &sheet_id, const QString &text)
{
    TkqEditorView::service_validate_content(sheet_id, text);
}
