#pragma once
// One node of the folder tree: a folder row of the library, or one of the
// tree's own nodes (all sheets, the Inbox, the Trash, a tag, ...). A plain
// object; the folder tree owns its nodes.

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

class TkqGroup {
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

protected:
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
