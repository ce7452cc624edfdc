#pragma once
// The message input of the AI chat pane: a rounded frame around the small
// editor with a send button "↑", an "AI Assistant" menu button with its
// drawn icon, up to six chips of recently used AI commands and a context
// menu. It grows with its content between a minimum and a maximum height;
// the menu row sits above the frame (mpTop) or inside it at the bottom
// (mpBottom); mpUnknown lays out nothing. Main thread.
//
// The chips come from the AI assistant through the editor's AI seam
// (editor/ai_services.h); without a registered assistant there are none.

#include "editor_views/tiny_editor.h"
#include "ui/base_view.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtGui/QPixmap>

#include <functional>
#include <memory>

class QMenu;
class TkqButton;

enum class TkqRoundRectTinyEditorMenuPos { mpUnknown, mpTop, mpBottom };

struct TkqAIHistoryRec {
    QString feature_id;
    QString title;
    QRect rect; // empty: the chip has no place
};
using PTkqAIHistoryRec = std::shared_ptr<TkqAIHistoryRec>;

using TkqRoundRectTinyEditorHistoryEvent = std::function<void(QObject *sender, const QString &feature_id)>;

class TkqRoundRectTinyEditor : public TkqBaseView
{
public:
    static constexpr int MAX_HISTORY_CHIPS = 6;

    TkqRoundRectTinyEditor(QWidget *owner, QWidget *form);
    ~TkqRoundRectTinyEditor() override;

    // ---- Properties ----
    int round_corner() const { return m_round_corner; }
    void set_round_corner(int value);
    bool read_only() const;
    void set_read_only(bool value);
    QMenu *menu() const { return m_menu.data(); }
    void set_menu(QMenu *menu);
    TkqRoundRectTinyEditorMenuPos menu_pos() const { return m_menu_pos; }
    void set_menu_pos(TkqRoundRectTinyEditorMenuPos value) { m_menu_pos = value; }
    bool menu_disabled() const { return m_disabled_menu_btn; }
    void set_menu_disabled(bool value);
    // The text size of the inner editor; re-lays out the box once loaded.
    void set_box_font(const QFont &font);
    QFont box_font() const { return m_box_font; }

    TkqNotifyEvent on_needs_place_controls;
    TkqNotifyEvent on_send;
    TkqNotifyEvent on_cancel;
    TkqRoundRectTinyEditorHistoryEvent on_history;

    // ---- Operations ----
    void load_content(const QString &content);
    QString get_content() const;
    void set_focus();
    bool Focused() const;
    void select_all();
    void clear_all();
    bool can_cut() const;
    bool can_paste() const;
    bool can_undo() const;
    bool can_redo() const;
    void copy();
    void cut();
    void delete_sel();
    void paste();
    void undo();
    void redo();
    void set_height_range(int h_max, int h_min);
    bool auto_height(bool dry);
    int should_height() const;
    int should_min_height() const;
    void update_history();
    // Without chips (the idea page's chat): update_history leaves none.
    void set_history_disabled(bool value);
    bool history_disabled() const { return m_history_disabled; }
    void lang_changed();
    // The inner editor and the send button at their places in the owner,
    // shifted right by splitter_width.
    void fill_snapshot(int splitter_width, QImage &snapshot);
    // Where the menu opens (screen): below the button, or above it when the
    // estimate would pass the bottom of the nearest screen's work area.
    QPoint menu_popup_point() const;

    // ---- For the owner and tests ----
    TkqRVTinyEditor *editor() const { return m_editor; }
    TkqRVEScrollBar *editor_scrollbar() const { return m_editor_scrollbar; }
    TkqButton *send_button() const { return m_send_btn; }
    QRect menu_button_rect() const { return m_menu_btn_rect; }
    const QList<PTkqAIHistoryRec> &history() const { return m_history; }
    const QPixmap &menu_icon() const { return m_menu_btn_image; }
    bool showing_menu() const { return m_showing_menu; }
    QMenu *context_menu() const { return m_context_menu; }
    int menu_row_height() const;
    int content_height() const { return m_last_doc_height; }
    bool menu_button_hovered() const { return m_mouse_on_menu_btn; }
    int hovered_chip() const { return m_mouse_on_history; }
    int pressed_chip() const { return m_mouse_down_history; }

protected:
    void init_view(QWidget *form) override;
    void done_view() override;
    int paint_content() override;
    void layout_content() override;
    void apply_theme() override;
    void mouse_down(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_up(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_move(int x, int y) override;
    void mouse_leave() override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int g() const { return scale(10); }
    void make_menu_icons();
    void editor_changed();
    void editor_key_down(QKeyEvent *event, bool *handled);
    void update_send_button();
    void popup_the_menu();
    int chip_at(QPoint p) const;
    void apply_enabled();

    TkqRVTinyEditor *m_editor = nullptr;
    TkqRVEScrollBar *m_editor_scrollbar = nullptr;
    TColor m_bg_color = 0;
    TColor m_border_color = 0;
    int m_round_corner = 0;
    int m_last_height = 0;
    TkqButton *m_send_btn = nullptr;
    QRect m_menu_btn_rect;
    QList<PTkqAIHistoryRec> m_history;
    bool m_mouse_on_menu_btn = false;
    bool m_mouse_down_menu_btn = false;
    bool m_disabled_menu_btn = false;
    QPixmap m_menu_btn_image;
    QPixmap m_menu_btn_disabled_image;
    QFont m_menu_btn_font;
    QFont m_box_font;
    int m_mouse_on_history = -1;
    int m_mouse_down_history = -1;
    int m_max_height = 0;
    int m_min_height = 0;
    int m_last_doc_height = -1;
    QPointer<QMenu> m_menu;
    TkqRoundRectTinyEditorMenuPos m_menu_pos = TkqRoundRectTinyEditorMenuPos::mpUnknown;
    bool m_showing_menu = false;
    QMenu *m_context_menu = nullptr;
    bool m_first_layout_done = false;
    // The last menu-closed reset; an older one that fires after the menu
    // opened again must not clear the flag.
    int m_menu_close_generation = 0;
    bool m_history_disabled = false;
};
