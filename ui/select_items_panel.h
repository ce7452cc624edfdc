#pragma once
// A scrolling grid of selectable picture cards (the theme picker): each item
// shows its preview with rounded corners, an optional flag on a corner and
// up to two toggle buttons on its top-right corner; the selected item has an
// accent ring. Cards are rendered lazily at paint time and dropped on every
// layout and margin change. Main thread only.

#include "ui/base_view.h"

#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <vector>

class TkqSelectItemsPanel;

using TkqSelectItemsPanelSelectItemEvent = std::function<void(TkqSelectItemsPanel *sender, int sel_item)>;
using TkqSelectItemsPanelSelectItemEvent2 =
    std::function<void(TkqSelectItemsPanel *sender, int sel_item, const QString &tag)>;

struct TkqSelectItemsPanelItem {
    QImage original_gr;
    QImage btn1;
    QImage btn1_sel;
    QImage btn2;
    QImage btn2_sel;
    QImage cache_gr;
    QImage cache_sel_gr;
    QString flag_text;
    TColor flag_bgcolor = 0;
    TColor flag_textcolor = 0;
    QRect paint_rect;
    QString tag;
    bool btn1_checked = false;
    bool btn2_checked = false;
    QRect btn1_item_rect;
    QRect btn2_item_rect;
    QRect btn1_paint_rect;
    QRect btn2_paint_rect;
};

// Where the grid puts cards of these heights (0: an item without a card,
// which takes no cell): content positions, and the content height. Rows
// advance by the tallest card seen so far, not by the tallest of their own.
struct TkqGridLayout {
    QList<QPoint> positions; // (-1, -1) for an item without a card
    int content_height = 0;
};
TkqGridLayout select_items_grid(const QList<int> &card_heights, int cols, int card_width, int left, int top, int gap);

class TkqSelectItemsPanel : public TkqBaseView
{
public:
    TkqSelectItemsPanel(QWidget *owner, QWidget *form);
    ~TkqSelectItemsPanel() override;

    void begin_update_items();
    void end_update_items();
    int add_item(const QImage &preview_image, const QString &flag_text, TColor flag_textcolor, TColor flag_bgcolor);
    int add_item(const QImage &preview_image, const QImage &btn1, const QImage &btn1_sel, const QImage &btn2,
                 const QImage &btn2_sel, const QString &tag, const QString &flag_text, TColor flag_textcolor,
                 TColor flag_bgcolor, bool btn1_checked, bool btn2_checked);
    void update_item_flag(int index, const QString &flag_text, TColor flag_textcolor, TColor flag_bgcolor);
    void clear();
    void make_selected_item_visible();

    int cols() const { return m_cols; }
    void set_cols(int value);
    int selected_item() const { return m_selected_item; }
    void set_selected_item(int value);
    int count() const { return int(m_items.size()); }
    QString tip() const { return m_tip; }
    void set_tip(const QString &value);
    bool show_tip() const { return m_show_tip; }
    void set_show_tip(bool value);
    int left_margin() const { return m_left_margin; }
    void set_left_margin(int value);
    int right_margin() const { return m_right_margin; }
    void set_right_margin(int value);
    int top_margin() const { return m_top_margin; }
    void set_top_margin(int value);
    const TkqSelectItemsPanelItem &item(int index) const { return *m_items.at(std::size_t(index)); }
    // The card width for the current size, columns and margins.
    int card_width() const;

    TkqSelectItemsPanelSelectItemEvent on_item_selected;
    TkqSelectItemsPanelSelectItemEvent2 on_item_selected2;
    TkqSelectItemsPanelSelectItemEvent2 on_btn1_clicked;
    TkqSelectItemsPanelSelectItemEvent2 on_btn2_clicked;

protected:
    void init_view(QWidget *form) override;
    void done_view() override;
    int paint_content() override;
    void layout_content() override;
    void mouse_up(int x, int y, bool left, bool ctrl, bool shift) override;
    void mouse_move(int x, int y) override;
    int wheel_step() override;

private:
    void render_item(TkqSelectItemsPanelItem &item);
    void drop_cards();
    // Margins change the card width: the rendered cards go.
    void set_margin(int &margin, int value);
    void repaint_unless_updating();
    QRect visible_rect(int index) const;

    int m_cols = 1;
    int m_selected_item = 0;
    std::vector<std::unique_ptr<TkqSelectItemsPanelItem>> m_items;
    int m_updating_items = 0;
    int m_sep = 0;
    QString m_tip;
    bool m_show_tip = false;
    int m_left_margin = 0;
    int m_right_margin = 0;
    int m_top_margin = 0;
};
