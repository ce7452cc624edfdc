#pragma once
// One node of the folder tree: a folder row of the library, or one of the
// tree's own nodes (all sheets, the Inbox, the Trash, a tag, ...). A plain
// object; the folder tree owns its nodes. The setters write the new state
// at once: folder rows to the groups table, the tree's own nodes to the
// info store.

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

class TkqGroup
{
public:
    TkqGroup(const QString &guid, const QString &title, const QString &parent_guid, const QString &original_parent,
             int rank, int original_rank, int sort_type, bool can_delete, bool expanded, bool selected, bool locked,
             const QString &icon, const QString &cur_sheet)
        : m_guid(guid), m_title(title), m_parent_guid(parent_guid), m_original_parent(original_parent), m_icon(icon),
          m_rank(rank), m_original_rank(original_rank), m_sort_type(sort_type), m_can_delete(can_delete),
          m_expanded(expanded), m_selected(selected), m_locked(locked), m_cur_sheet_guid(cur_sheet)
    {
    }

    const QString &guid() const { return m_guid; }
    const QString &title() const { return m_title; }
    const QString &parent_guid() const { return m_parent_guid; }
    const QString &original_parent() const { return m_original_parent; }
    const QString &icon() const { return m_icon; }
    int rank() const { return m_rank; }
    int original_rank() const { return m_original_rank; }
    int sort_type() const { return m_sort_type; }
    bool can_delete() const { return m_can_delete; }
    bool expanded() const { return m_expanded; }
    bool selected() const { return m_selected; }
    bool locked() const { return m_locked; }
    const QString &cur_sheet_guid() const { return m_cur_sheet_guid; }
    // Absent until the first child is added; references only.
    QList<TkqGroup *> *children() const { return m_children.get(); }

    // An empty title becomes the "no_title" text; the tree's own nodes keep
    // their titles in memory only.
    void set_title(const QString &value);
    void set_icon(const QString &value);
    // Written even when unchanged.
    void set_rank(int value);
    void set_sort_type(int value);
    void set_expanded(bool value);
    void set_selected(bool value);
    // Written even when unchanged.
    void set_cur_sheet_guid(const QString &value);

    // Moves the folder under new_parent at new_rank. With save_original the
    // old place is remembered for putting the folder back from the Trash.
    // Really locked folders inside it stay behind when it goes to the Trash.
    void update_parent(const QString &new_parent, int new_rank, bool save_original);

    // The image name of a folder icon: "group_" and the name, with "-" as
    // "_" and lower case when it has a "-" ("icon-01" -> "group_icon_01").
    static QString icon_name(const QString &icon_base_name);
    QString icon_name() const { return icon_name(m_icon); }

protected:
    friend class TkqGroups;

    QString m_guid;
    QString m_title;
    QString m_parent_guid;
    QString m_original_parent;
    QString m_icon;
    int m_rank;
    int m_original_rank;
    int m_sort_type;
    bool m_can_delete;
    bool m_expanded;
    bool m_selected;
    bool m_locked;
    QString m_cur_sheet_guid;
    std::unique_ptr<QList<TkqGroup *>> m_children;
};
