#pragma once
// Standard item views and labels in the program's look, and two painted
// controls of its own.
//
// The check list, the list view and the category buttons keep Qt's own
// scrolling, but their native vertical bar lies under a thin painted overlay
// (TkqWinCtrlScrollBar) that sits beside the host in the host's parent,
// covers the native bar exactly and mirrors its range, value and page step;
// drags and clicks on the overlay set the value. The progress bar and the
// notification bar are painted entirely here. Main thread only.

#include "ui/images.h"
#include "ui/kit_paint.h"

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QWidget>

class QAbstractScrollArea;
class TkqKitTimer;

// ---- Pure rules -------------------------------------------------------------------

// The overlay's thumb over a bar of this height: the native bar's range,
// page step and value, the thumb never shorter than min_length.
struct TkqOverlayThumb {
    int y1 = 0;
    int y2 = 0;
};
TkqOverlayThumb overlay_thumb(int height, int minimum, int maximum, int page_step, int value, int min_length);
// The value a thumb drag by dy pixels asks for, clamped to the range.
int overlay_drag_value(int height, int minimum, int maximum, int page_step, int thumb_length, int press_value, int dy);
// The check box of a check-list row: the platform's size, one less when it
// is odd and the row height even (so it centres on whole pixels).
int check_list_box_size(int platform_size, int row_height);
// Where a list-view caption starts: after the item's picture (and a 10 px
// gap) when the index names one of the pictures, else at left + 10 px.
int list_view_caption_left(int left, int image_index, const TkqImageArray &images, int gap);
// The caption cut at a word boundary with "..." when it is wider than width
// (a single overlong word is cut where it must).
QString word_ellipsis(const QString &text, const QFont &font, int width);

// What the progress bar paints for a position (0 to 1) on a W x H control
// with corner radius r.
struct TkqProgressShape {
    bool track_accent = false; // the whole track in the accent colour
    bool outline = false;      // the track outlined in gray_text
    bool fill = false;         // accent from 0 to fill_right, rounded left
    int fill_right = 0;
    bool end_cap = false; // accent from fill_right - 1 to W, rounded right
};
TkqProgressShape progress_bar_shape(int w, int h, float position, int r);

// ---- Overlay scroll bar ---------------------------------------------------------

class TkqWinCtrlScrollBar : public QWidget
{
public:
    // Sits in parent (the host's parent) beside the host.
    TkqWinCtrlScrollBar(QAbstractScrollArea *ctrl, QWidget *form, QWidget *parent);
    ~TkqWinCtrlScrollBar() override;

    void set_slider(int y1, int y2);
    int y1() const { return m_y1; }
    int y2() const { return m_y2; }
    TColor Color() const { return m_color; }
    void set_color(TColor value);
    // Places, shows or hides the overlay after the host's native bar.
    void update_position();
    QImage render();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QAbstractScrollArea> m_ctrl;
    QPointer<QWidget> m_form;
    int m_y1 = 0;
    int m_y2 = 0;
    TColor m_color = 0;
    bool m_dragging = false;
    int m_press_y = 0;
    int m_press_value = 0;
};

// ---- Hosts ------------------------------------------------------------------------

class TkqCheckListBox : public QListWidget
{
public:
    TkqCheckListBox(QWidget *owner, QWidget *form, QWidget *parent_ctrl);
    ~TkqCheckListBox() override;

    void update_scrollbar();
    TkqWinCtrlScrollBar *scroll_bar() const { return m_scrollbar.data(); }
    TColor Color() const { return m_color; }
    void set_color(TColor value);
    QWidget *form() const { return m_form.data(); }
    // The platform's check-box width.
    int platform_check_size() const;

    // Adds a checkable row.
    QListWidgetItem *add_item(const QString &text, bool checked = false);

private:
    QPointer<QWidget> m_form;
    // Made by the host, parented beside it; its parent may free it first.
    QPointer<TkqWinCtrlScrollBar> m_scrollbar;
    TColor m_color = 0;
};

class TkqListView : public QListWidget
{
public:
    // The item data role holding a row's picture index (-1 for none).
    static constexpr int ImageIndexRole = Qt::UserRole + 1;

    TkqListView(QWidget *owner, QWidget *form, QWidget *parent_ctrl);
    ~TkqListView() override;

    void update_scrollbar();
    TkqWinCtrlScrollBar *scroll_bar() const { return m_scrollbar.data(); }
    QWidget *form() const { return m_form.data(); }
    // The pictures rows name by index; the caller keeps them.
    const TkqImageArray &images() const { return m_images; }
    void set_images(const TkqImageArray &images);

    QListWidgetItem *add_item(const QString &caption, int image_index = -1);

private:
    QPointer<QWidget> m_form;
    // Made by the host, parented beside it; its parent may free it first.
    QPointer<TkqWinCtrlScrollBar> m_scrollbar;
    TkqImageArray m_images;
};

// Categories of buttons in a tree; only the scroll bar is the program's own.
class TkqCategoryButtons : public QTreeWidget
{
public:
    TkqCategoryButtons(QWidget *owner, QWidget *form, QWidget *parent_ctrl);
    ~TkqCategoryButtons() override;

    void update_scrollbar();
    TkqWinCtrlScrollBar *scroll_bar() const { return m_scrollbar.data(); }

private:
    QPointer<QWidget> m_form;
    // Made by the host, parented beside it; its parent may free it first.
    QPointer<TkqWinCtrlScrollBar> m_scrollbar;
};

// A label whose links are drawn in its font colour, like its plain text.
class TkqLinkLabel : public QLabel
{
public:
    explicit TkqLinkLabel(QWidget *parent = nullptr);
    // Rich text with links.
    QString caption() const { return m_caption; }
    void set_caption(const QString &html);
    void set_font_color(TColor color);

protected:
    void changeEvent(QEvent *event) override;

private:
    void follow_font_color();
    QString m_caption;
};

class TkqProgressBar : public QWidget
{
public:
    explicit TkqProgressBar(QWidget *owner = nullptr);

    float position() const { return m_position; }
    void set_position(float value);
    TColor parent_color() const { return m_parent_color; }
    void set_parent_color(TColor value);
    QImage render();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float m_position = 0;
    TColor m_parent_color = 0;
    QPointer<QWidget> m_form;
};

class IkqNotificationBarDelegate
{
public:
    virtual ~IkqNotificationBarDelegate() = default;
    virtual void button_clicked(QObject *sender, const QString &tag) = 0;
};

// A 30 px message strip with an optional outlined button; it stays at least
// hide_delay ms and while the pointer rests on it, then slides away. A
// message too long for one line is wrapped and the strip grows to hold it.
class TkqNotificationBar : public QWidget
{
public:
    TkqNotificationBar(QWidget *form, QWidget *parent);
    ~TkqNotificationBar() override;

    void place_controls();
    void theme_changed();
    // level: "warn", "error", anything else is a plain message.
    void show(const QString &msg, const QString &level, const QString &button_title, const QString &button_tag,
              int hide_delay);
    void hide_me();

    IkqNotificationBarDelegate *delegate() const { return m_delegate; }
    void set_delegate(IkqNotificationBarDelegate *value) { m_delegate = value; }
    QRect button_rect() const { return m_button_rect; }
    // Where the last rendering drew the message.
    QRectF message_rect() const { return m_message_rect; }
    QString cur_level() const { return m_cur_level; }
    TkqKitTimer *timer() const { return m_timer; }
    bool hiding() const { return m_hiding; }
    QImage render();

    // The background and text colours of a level.
    static TColor level_background(const QString &level);
    static TColor level_text(const QString &level);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The message's and the button title's boxes and the strip's height for
    // a width.
    struct Layout {
        QRectF message;
        QRectF button_title;
        int height = 0;
    };
    Layout layout_for(int bar_width) const;
    QFont message_font() const;
    void on_timer();
    int scale(int px) const { return kit_scale(m_form, px); }

    QPointer<QWidget> m_form;
    IkqNotificationBarDelegate *m_delegate = nullptr;
    uint64_t m_should_end_time = 0;
    QString m_cur_level;
    QString m_msg;
    QString m_btn_title;
    QString m_btn_tag;
    TkqKitTimer *m_timer = nullptr;
    bool m_hiding = false;
    bool m_destroying = false;
    QRect m_button_rect;
    QRectF m_message_rect;
};
