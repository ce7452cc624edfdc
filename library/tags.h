#pragma once
// The user's tags as the views show them: named, coloured labels in the
// user's order. TkqTags is the only way the interface changes tags: it
// checks titles and colours, writes through the database, reloads itself,
// announces the change on the message hub and asks the sync scheduler for a
// tag sync. Main thread only.

#include "core/arrays.h"
#include "core/date_time.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>
#include <vector>

// What the tags need of the folder tree's in-memory state. The tree
// registers itself with TkqTags::set_folder_tree.
class IkqTagsFolderTree
{
public:
    virtual ~IkqTagsFolderTree() = default;
    // Locked folders the user has not unlocked, outside the Trash.
    virtual void get_all_real_locked_groups(TkqStringArray &results) = 0;
    virtual void deselect_all_groups() = 0;
};

class TkqTag
{
public:
    TkqTag(const QString &guid, const QString &title, const QString &color, int rank, int usn, TDateTime create_time)
        : m_guid(guid), m_title(title), m_color(color), m_rank(rank), m_usn(usn), m_create_time(create_time)
    {
    }

    const QString &guid() const { return m_guid; }
    const QString &title() const { return m_title; }
    // "#" and six upper-case hexadecimal digits.
    const QString &color() const { return m_color; }
    int rank() const { return m_rank; }
    int usn() const { return m_usn; }
    TDateTime create_time() const { return m_create_time; }
    // Live sheets carrying the tag, leaving out the Trash and locked folders
    // that are not unlocked (with their sub-folders). Counted for every tag
    // at once when the list is loaded.
    int sheet_count() const { return m_sheet_count; }

private:
    QString m_guid;
    QString m_title;
    QString m_color;
    int m_rank;
    int m_usn;
    TDateTime m_create_time;
    int m_sheet_count = 0;

    friend class TkqTags;
};

class TkqTags
{
public:
    // Per tag, for a set of sheets.
    enum TagState { kNone = 0, kSome = 1, kAll = 2 };
    static constexpr int kMaxTitleLength = 50;
    static constexpr int kMaxTagsPerSheet = 50;

    // Loads the list, without notification.
    TkqTags();

    void reload(bool notify, bool keep_sheets);
    void clear();
    // The owned list, in the user's order; not to be held across a reload.
    const std::vector<std::unique_ptr<TkqTag>> &get_tags() const { return m_tags; }
    TkqTag *get_tag_by_guid(const QString &guid) const;
    // In the sheet's order; tags no longer listed are skipped.
    QList<TkqTag *> get_tags_of_sheet(const QString &sheet_guid) const;
    bool has_tags() const { return !m_tags.empty(); }

    static TkqStringArray color_palette();
    QString next_palette_color() const;
    bool title_taken(const QString &title, const QString &excluding_guid) const;

    // The new guid, or an empty text when the title is empty or taken.
    QString new_tag(const QString &title, const QString &color);
    bool rename_tag(const QString &guid, const QString &title);
    bool recolor_tag(const QString &guid, const QString &color);
    // Ranks 0, 1, ... in the given order; tags not given keep theirs.
    void reorder_tags(const TkqStringArray &tag_guids);
    void delete_tags(const TkqStringArray &tag_guids);
    // Every sheet carrying one of the tags carries the survivor afterwards;
    // the others are deleted.
    void merge_tags(const TkqStringArray &tag_guids, const QString &survivor_guid);
    void add_tag_to_sheets(const QString &tag_guid, const TkqStringArray &sheet_guids, bool notify);
    void remove_tag_from_sheets(const QString &tag_guid, const TkqStringArray &sheet_guids);
    void clear_tags_from_sheets(const TkqStringArray &sheet_guids);
    // The tags at least one of the sheets carries, with their TagState;
    // empty when the relations cannot be read.
    QHash<QString, int> tag_states_of_sheets(const TkqStringArray &sheet_guids) const;
    int tag_state_of_sheets(const TkqStringArray &sheet_guids, const QString &tag_guid) const;

    // White space collapsed, cut at a character boundary to 50 units.
    static QString clean_title(const QString &text);
    // "#RRGGBB" upper-cased, or an empty text when the colour is not one.
    static QString normalize_color(const QString &text);
    // False for no guid, a local-folder sheet and a guide sheet.
    static bool can_tag_sheet(const QString &sheet_guid);

    // The folder tree registers itself (null: none; then every locked
    // folder counts as locked and no tree selection is cleared).
    static void set_folder_tree(IkqTagsFolderTree *tree) { s_folder_tree = tree; }
    static IkqTagsFolderTree *folder_tree() { return s_folder_tree; }

private:
    void after_change(bool mark_sync, bool notify, bool relations_changed, bool full_reload);

    std::vector<std::unique_ptr<TkqTag>> m_tags;
    static inline IkqTagsFolderTree *s_folder_tree = nullptr;
};

// The process's tags, created (and loaded) on first use. Main thread only.
TkqTags &tags();
// Frees them at shut-down (and between tests).
void finalize_tags();
