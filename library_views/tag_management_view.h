#pragma once
// The list of the tag management dialog: every tag with its colour and
// sheet count, a filter, a panel to add a tag, in-place renaming, colours
// through the shared picker, drag reordering, delete and merge of checked
// tags. It owns no tag data: every change goes through the tag model and
// the list reloads from it.

#include "core/arrays.h"
#include "ui/base_view.h"

#include <QtCore/QStringList>

#include <memory>

class QLineEdit;

struct TkqManagedTag {
    QString guid;
    QString title;
    QString color;
    qint32 sheet_count = 0;
};
using PTkqManagedTag = std::shared_ptr<TkqManagedTag>;

// The merge of checked tags: the survivor has the most sheets, the earliest
// in the given order on a tie; sum adds every tag's count.
struct TkqTagMergePlan {
    int survivor = -1;
    int sum = 0;
};
TkqTagMergePlan plan_tag_merge(const QList<int> &sheet_counts);

class TkqTagManagementView : public TkqBaseView
{
public:
    // Values of the pressed part.
    enum Part {
        kNone = 0,
        kCheck = 1,
        kColor = 2,
        kDelete = 3,
        kTitle = 4,
        kHandle = 5,
        kAdd = 6,
        kNewColor = 7,
        kNewCancel = 8,
        kNewAdd = 9,
        kMerge = 10,
    };

    TkqTagManagementView(QWidget *owner, QWidget *form);
    ~TkqTagManagementView() override;

    void reload_tags();
    void lang_changed();
    // Lays out again for a new size or band, keeping the scroll in range.
    void relayout();

    // ---- State, for the dialog and tests ----
    const QList<PTkqManagedTag> &rows() const { return m_tags; }
    const QStringList &checked() const { return m_checked; }
    QString filter_text() const { return m_filter_text; }
    bool adding_tag() const { return m_adding_tag; }
    QString new_color() const { return m_new_color; }
    QString editing_guid() const { return m_editing_guid; }
    QLineEdit *search_edit() const { return m_search_edit; }
    QLineEdit *new_edit() const { return m_new_edit; }
    QLineEdit *rename_edit() const { return m_rename_edit; }
    QRect add_rect() const { return m_add_rect; }
    QRect search_rect() const { return m_search_rect; }
    QRect bulk_rect() const { return m_bulk_rect; }
    QRect merge_rect() const { return m_merge_rect; }
    QRect new_panel_rect() const { return m_new_panel_rect; }
    QRect new_color_rect() const { return m_new_color_rect; }
    QRect new_cancel_rect() const { return m_new_cancel_rect; }
    QRect new_add_rect() const { return m_new_add_rect; }
    // Row i in client coordinates (scrolled).
    QRect row_rect(int index) const;
    // The part of a row under x (row parts only).
    int row_part_at(int x) const;
    bool handles_shown() const { return m_filter_text.isEmpty(); }
    int hover_index() const { return m_hover_index; }
    int drag_over_index() const { return m_drag_over_index; }
    bool dragging() const { return m_dragging; }

    // The picker's answer (also reached by tests).
    void color_selected(const QString &color);

protected:
    void init_view(QWidget *form) override;
    void done_view() override;
    int paint_content() override;
    int measure_content() override;
    void layout_content() override;
    void apply_theme() override;
    void mouse_down(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_up(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_move(int x, int y) override;
    void mouse_leave() override;
    void view_scrolled() override;
    int wheel_step() override { return scale(102); }
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QRect ltrb(int l, int t, int r, int b) const { return QRect(l, t, r - l, b - t); }
    int row_index_at(int y) const;
    void toggle_check(const QString &guid);
    void reorder(int from, int to);
    void open_new_panel();
    void close_new_panel();
    void add_new_tag();
    void start_rename(int index);
    void place_rename_edit();
    void commit_rename();
    void end_rename();
    void open_row_color(int index);
    void open_new_color();
    void delete_row(int index);
    void merge_checked();
    void search_changed();
    void warn_name_taken(QLineEdit *edit);
    QRect new_name_box_rect() const;

    QList<PTkqManagedTag> m_tags;
    QStringList m_checked;
    QString m_filter_text;
    QLineEdit *m_search_edit = nullptr;
    QLineEdit *m_new_edit = nullptr;
    QLineEdit *m_rename_edit = nullptr;
    QString m_editing_guid;
    bool m_committing_edit = false;
    bool m_adding_tag = false;
    bool m_selecting_new_color = false;
    QString m_new_color;
    QString m_color_guid;
    QRect m_search_rect, m_add_rect, m_bulk_rect, m_merge_rect, m_new_panel_rect, m_new_color_rect, m_new_cancel_rect,
        m_new_add_rect;
    qint32 m_hover_index = -1;
    qint32 m_pressed_index = -1;
    qint32 m_pressed_part = kNone;
    qint32 m_pressed_y = 0;
    bool m_dragging = false;
    qint32 m_drag_over_index = -1;
};
