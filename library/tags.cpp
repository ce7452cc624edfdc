/*
 * Keeps an in-memory list of tags that mirrors the database, and carries out edits to tags and to
 * their links with sheets. An edit writes to the database first, with batch edits inside one
 * transaction, and on success calls after_change, which rebuilds the list, posts messages and
 * requests a sync. Nothing patches the list in place, so TkqTag pointers obtained before a
 * successful reload are dead after it. The single instance is built on the first tags() call and
 * reads the database at once, so the database has to be usable by then.
 */
#include "library/tags.h"

#include "core/api_scheduler.h"
#include "core/messages.h"
#include "core/text_segmentation.h"
#include "library/database.h"
#include "library/db_errors.h"
#include "library/db_transaction.h"
#include "library/db_values.h"

#include <QtCore/QSet>

#include <algorithm>

namespace {

std::unique_ptr<TkqTags> g_tags;

// Order matters: next_palette_color offers the first entry that no tag uses yet.
const char *const kPalette[] = {
    "#FF3B30", "#FF9500", "#FFCC00", "#34C759", "#00C7BE", "#007AFF", "#5856D6", "#AF52DE", "#FF2D55", "#8E8E93"};

// Guids are matched without regard to case, so the same guid in upper and lower case counts as one
// tag.
bool same_guid(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString sel_tag_key(const QString &guid)
{
    // Info key holding the flag that says whether this tag is selected; delete_tags and merge_tags
    // must build it the same way to find each other's state.
    return QStringLiteral("sel_tag:") + guid;
}

} // namespace

TkqTags::TkqTags()
{
    reload(false, false);
}

void TkqTags::reload(bool notify, bool keep_sheets)
{
    // Built aside and swapped in at the end, so an error halfway through reading cannot leave a
    // partly filled m_tags.
    std::vector<std::unique_ptr<TkqTag>> fresh;
    const bool loaded = reporting_db_errors([&] {
        for (const auto &rec : db().load_tags()) {
            fresh.push_back(
                std::make_unique<TkqTag>(rec->value(QStringLiteral("guid")),
                                         rec->value(QStringLiteral("title")),
                                         rec->value(QStringLiteral("color")),
                                         static_cast<int>(parse_int(rec->value(QStringLiteral("rank"))).value_or(0)),
                                         static_cast<int>(parse_int(rec->value(QStringLiteral("usn"))).value_or(0)),
                                         unix_to_datetime(db_int64(rec->value(QStringLiteral("create_time"))))));
        }
        TkqStringArray locked;
        if (IkqTagsFolderTree *tree = TkqTags::folder_tree())
            tree->get_all_real_locked_groups(locked);
        else
            db().get_locked_groups(locked); // without the tree nothing counts as unlocked
        const QHash<QString, int> counts = db().get_sheet_counts_of_tags(locked);
        // A tag missing from the counts gets 0, the default of QHash::value.
        for (const auto &tag : fresh)
            tag->m_sheet_count = counts.value(tag->guid());
    });
    // A failed read keeps the list that was shown.
    if (loaded)
        m_tags.swap(fresh);
    if (!notify)
        return;
    // The argument 1 is how listeners learn that keep_sheets was asked for; the plain message
    // stands for a full reload.
    if (keep_sheets)
        messages().post_message(MSG_TAGS_RELOADED, 1, 0);
    else
        messages().post_message(MSG_TAGS_RELOADED);
}

void TkqTags::clear()
{
    m_tags.clear();
}

TkqTag *TkqTags::get_tag_by_guid(const QString &guid) const
{
    for (const auto &tag : m_tags) {
        if (same_guid(tag->guid(), guid))
            return tag.get();
    }
    return nullptr;
}

// Guids with no match in the loaded list are skipped, and a failed read gives an empty list. The
// pointers belong to m_tags and last only until the next reload.
QList<TkqTag *> TkqTags::get_tags_of_sheet(const QString &sheet_guid) const
{
    QList<TkqTag *> result;
    TkqStringArray guids;
    reporting_db_errors([&] { guids = db().get_tag_guids_of_sheet(sheet_guid); });
    for (const QString &guid : guids) {
        if (TkqTag *tag = get_tag_by_guid(guid))
            result.append(tag);
    }
    return result;
}

TkqStringArray TkqTags::color_palette()
{
    TkqStringArray colors;
    for (const char *color : kPalette)
        colors.append(QString::fromLatin1(color));
    return colors;
}

// Picks the first palette color no tag has, ignoring case. Once all ten are taken it cycles by tag
// count: with 23 tags, 23 % 10 = 3 gives "#34C759".
QString TkqTags::next_palette_color() const
{
    const TkqStringArray palette = color_palette();
    for (const QString &color : palette) {
        const bool used = std::any_of(m_tags.begin(), m_tags.end(), [&](const auto &tag) {
            return tag->color().compare(color, Qt::CaseInsensitive) == 0;
        });
        if (!used)
            return color;
    }
    return palette[static_cast<int>(m_tags.size() % palette.size())];
}

// The title is cleaned before comparing, so callers may pass raw text. Passing the tag's own guid
// lets a rename change only letter case, such as "work" to "Work", without clashing with itself.
bool TkqTags::title_taken(const QString &title, const QString &excluding_guid) const
{
    const QString clean = clean_title(title);
    for (const auto &tag : m_tags) {
        if (!excluding_guid.isEmpty() && same_guid(tag->guid(), excluding_guid))
            continue;
        if (tag->title().compare(clean, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString TkqTags::clean_title(const QString &text)
{
    return collapse_and_truncate(text, kMaxTitleLength);
}

// Returns "#RRGGBB" in upper case, or an empty string for anything else. " #ff9500 " becomes
// "#FF9500", while the short form "#FFF" fails the length test of 7.
QString TkqTags::normalize_color(const QString &text)
{
    const QString color = text.trimmed().toUpper();
    if (color.size() != 7 || color[0] != QLatin1Char('#'))
        return QString();
    for (int i = 1; i < 7; ++i) {
        const QChar ch = color[i];
        if (!((ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('F'))))
            return QString();
    }
    return color;
}

bool TkqTags::can_tag_sheet(const QString &sheet_guid)
{
    return !sheet_guid.isEmpty() && !sheet_guid.startsWith(QLatin1String("ext:"), Qt::CaseInsensitive) &&
           !is_tag_free_guide_sheet(sheet_guid);
}

// Common tail of the edits, called only after the write succeeded. The list is reloaded silently
// first, so the messages that follow are posted with m_tags already current. full_reload has an
// effect only together with notify.
void TkqTags::after_change(bool mark_sync, bool notify, bool relations_changed, bool full_reload)
{
    reload(false, false);
    if (notify) {
        if (full_reload)
            messages().post_message(MSG_TAGS_RELOADED);
        else
            messages().post_message(MSG_TAGS_RELOADED, 1, 0);
    }
    // A full reload message already covers changed relations, so the second message is left out in
    // that case.
    if (relations_changed && !(notify && full_reload))
        messages().post_message(MSG_SHEET_TAGS_CHANGED);
    if (mark_sync)
        api_scheduler().set_need_sync_tags();
}

// Returns the new guid, or an empty string when the title is empty after cleaning or already
// taken, or when the write fails. An unusable color is no reason to refuse; the next palette color
// replaces it.
QString TkqTags::new_tag(const QString &title, const QString &color)
{
    const QString clean = clean_title(title);
    if (clean.isEmpty() || title_taken(clean, QString()))
        return QString();
    QString normalized = normalize_color(color);
    if (normalized.isEmpty())
        normalized = next_palette_color();
    QString guid;
    if (!reporting_db_errors([&] { guid = db().new_tag(clean, normalized); }))
        return QString();
    if (!guid.isEmpty())
        after_change(true, true, false, false);
    return guid;
}

bool TkqTags::rename_tag(const QString &guid, const QString &title)
{
    const QString clean = clean_title(title);
    if (!get_tag_by_guid(guid) || clean.isEmpty() || title_taken(clean, guid))
        return false;
    if (!reporting_db_errors([&] { db().update_tag_title(guid, clean); }))
        return false;
    after_change(true, true, false, false);
    return true;
}

bool TkqTags::recolor_tag(const QString &guid, const QString &color)
{
    const QString normalized = normalize_color(color);
    if (!get_tag_by_guid(guid) || normalized.isEmpty())
        return false;
    if (!reporting_db_errors([&] { db().update_tag_color(guid, normalized); }))
        return false;
    after_change(true, true, false, false);
    return true;
}

// The position in the given list becomes the rank: C, A, B are stored as 0, 1, 2. Tags left out of
// the list keep their old rank. One transaction prevents a half-applied order if an update throws.
void TkqTags::reorder_tags(const TkqStringArray &tag_guids)
{
    const bool done = reporting_db_errors([&] {
        TkqDBTransaction transaction(db(), TkqDBTransaction::Unfinished::Rollback);
        for (int i = 0; i < tag_guids.size(); ++i)
            db().update_tag_rank(tag_guids[i], i);
        transaction.commit();
    });
    if (done)
        after_change(true, true, false, false);
}

void TkqTags::delete_tags(const TkqStringArray &tag_guids)
{
    bool selection_moved = false;
    const bool done = reporting_db_errors([&] {
        TkqDBTransaction transaction(db(), TkqDBTransaction::Unfinished::Rollback);
        // The flags are read before the tags are marked deleted. One selected tag is enough to
        // move the selection to the root, hence the early exit.
        for (const QString &guid : tag_guids) {
            if (db().load_info_bool(sel_tag_key(guid))) {
                selection_moved = true;
                break;
            }
        }
        if (selection_moved)
            db().save_info(QStringLiteral("sel_tags_root"), true);
        db().mark_delete_tags(tag_guids);
        transaction.commit();
    });
    if (!done)
        return;
    // Done after the commit, so a failed deletion leaves the tree's selection alone. The tree may
    // be absent.
    if (selection_moved && s_folder_tree)
        s_folder_tree->deselect_all_groups();
    after_change(true, true, true, selection_moved);
}

// Folds the other tags into the survivor and hands their selection over. If A is selected and
// merged into B, A's flag is cleared, B's is set, and a full reload is announced because the
// selected tag changed. If only B was selected, the lighter message is enough.
void TkqTags::merge_tags(const TkqStringArray &tag_guids, const QString &survivor_guid)
{
    bool merged_selected = false;
    const bool done = reporting_db_errors([&] {
        TkqDBTransaction transaction(db(), TkqDBTransaction::Unfinished::Rollback);
        const bool survivor_selected = db().load_info_bool(sel_tag_key(survivor_guid));
        for (const QString &guid : tag_guids) {
            // The survivor may be in the list too; merging it into itself would also clear its own
            // selection flag.
            if (same_guid(guid, survivor_guid))
                continue;
            // Has to be read before the next save clears it.
            if (db().load_info_bool(sel_tag_key(guid)))
                merged_selected = true;
            db().save_info(sel_tag_key(guid), false);
            db().merge_tag(guid, survivor_guid);
        }
        if (survivor_selected || merged_selected)
            db().save_info(sel_tag_key(survivor_guid), true);
        transaction.commit();
    });
    if (done)
        after_change(true, true, true, merged_selected);
}

// Sheets are judged one by one: one that cannot be tagged or has reached kMaxTagsPerSheet is
// skipped, and the rest still get the tag.
void TkqTags::add_tag_to_sheets(const QString &tag_guid, const TkqStringArray &sheet_guids, bool notify)
{
    if (!get_tag_by_guid(tag_guid))
        return;
    const bool done = reporting_db_errors([&] {
        TkqDBTransaction transaction(db(), TkqDBTransaction::Unfinished::Rollback);
        for (const QString &sheet : sheet_guids) {
            if (!can_tag_sheet(sheet))
                continue;
            // A tag the sheet carries already is never refused by the limit.
            if (!db().get_tag_guids_of_sheet(sheet).contains(tag_guid) &&
                db().get_tag_relation_count_of_sheet(sheet) >= kMaxTagsPerSheet)
                continue;
            db().add_tag_to_sheet(tag_guid, sheet);
        }
        transaction.commit();
    });
    // Here notify controls the message about sheet tags, not the one about the tag list, which is
    // never posted for this edit.
    if (done)
        after_change(true, false, notify, false);
}

void TkqTags::remove_tag_from_sheets(const QString &tag_guid, const TkqStringArray &sheet_guids)
{
    const bool done = reporting_db_errors([&] {
        TkqDBTransaction transaction(db(), TkqDBTransaction::Unfinished::Rollback);
        for (const QString &sheet : sheet_guids) {
            if (can_tag_sheet(sheet))
                db().remove_tag_from_sheet(tag_guid, sheet);
        }
        transaction.commit();
    });
    if (done)
        after_change(true, false, true, false);
}

void TkqTags::clear_tags_from_sheets(const TkqStringArray &sheet_guids)
{
    const bool done = reporting_db_errors([&] {
        TkqDBTransaction transaction(db(), TkqDBTransaction::Unfinished::Rollback);
        for (const QString &sheet : sheet_guids) {
            if (!can_tag_sheet(sheet))
                continue;
            for (const QString &tag : db().get_tag_guids_of_sheet(sheet))
                db().remove_tag_from_sheet(tag, sheet);
        }
        transaction.commit();
    });
    if (done)
        after_change(true, false, true, false);
}

// Maps each tag found on the sheets to kAll or kSome. With three sheets, a tag on all three is
// kAll and a tag on two is kSome. Tags on none of them are absent, and a failed read gives an
// empty map.
QHash<QString, int> TkqTags::tag_states_of_sheets(const TkqStringArray &sheet_guids) const
{
    QHash<QString, int> states;
    QHash<QString, TkqStringArray> relations;
    if (!db().get_tag_guids_of_sheets(sheet_guids, relations))
        return states;
    QHash<QString, int> counts;
    for (const QString &sheet : sheet_guids) {
        const auto it = relations.constFind(sheet);
        if (it == relations.constEnd())
            continue;
        // Counts a tag once per sheet even if its relation is listed twice; otherwise two rows on
        // one of two sheets would add up to kAll.
        const QSet<QString> distinct(it->cbegin(), it->cend());
        for (const QString &tag : distinct)
            ++counts[tag];
    }
    // The divisor is the full selection, so sheets without any tags still turn a would-be kAll
    // into kSome.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        states.insert(it.key(), it.value() == sheet_guids.size() ? kAll : kSome);
    return states;
}

int TkqTags::tag_state_of_sheets(const TkqStringArray &sheet_guids, const QString &tag_guid) const
{
    // Absence from the map means kNone, which therefore also results from a failed read.
    return tag_states_of_sheets(sheet_guids).value(tag_guid, kNone);
}

TkqTags &tags()
{
    if (!g_tags)
        g_tags = std::make_unique<TkqTags>();
    return *g_tags;
}

void finalize_tags()
{
    // Destroys the list along with its tags, so earlier references and pointers end here. A later
    // tags() call would build a new instance and read the database again.
    g_tags.reset();
}
