#pragma once
// The thin overlay scroll bars drawn in place of native ones: each shows
// when its owner scrolls, stays while the pointer rests on it or its thumb is
// held, and hides by itself shortly after. TkqScrollBar is the vertical bar
// of every base view, TkqHScrollBar the horizontal bar of the mind map,
// TkqRVEScrollBar the bar that floats beside a rich-text editor. The bars
// never move their own thumbs: a drag reports the wanted offset and the
// owner answers with start_showing.

#include "ui/kit_paint.h"

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <cstdint>
#include <functional>

class TkqKitTimer;

// Fired while the user drags a bar, with the wanted offset or position.
using TkqScrollBarScrollEvent = std::function<void(QObject *sender, int offset)>;

// The thumb's colour in every theme.
constexpr TColor kScrollThumbColor = 0xA2A2A2;

// The thumb of a bar of length extent over content: its start and length
// (content at least as long as the bar: the bar is hidden then).
struct TkqThumb {
    int start = 0;
    int length = 0;
};
TkqThumb scroll_bar_thumb(int extent, int content, int offset, int min_length);
// The offset a drag from press_pos (when the offset was press_offset) to
// pos asks for.
int scroll_bar_drag_offset(int extent, int content, int press_pos, int press_offset, int pos);
// The editor bar's thumb: min_length applies below min_design x ppi / 96
// (compared unrounded). Zero document height or largest position gives a
// thumb at the top, never a division by zero.
TkqThumb rve_scroll_bar_thumb(int height, int doc_height, int max, int pos, int min_length, int ppi);
// The editor position a drag asks for; fallback when the bar's geometry
// leaves nothing to drag over.
int rve_scroll_bar_drag_pos(int height, int doc_height, int max, int grab_y, int y, int fallback);

// The current theme's backdrop picture that blurred views and bars paint
// over; null when it is missing.
QImage library_mask_picture();

// What the three bars share: the show-and-hide timer and the form.
class TkqOverlayBar : public QWidget
{
public:
    TkqOverlayBar(QWidget *owner, QWidget *form);
    ~TkqOverlayBar() override;

    TColor Color() const { return m_color; }
    void set_color(TColor value);
    // Tick time of the last start_showing; 0 while not showing.
    uint64_t start_time() const { return m_start_time; }
    bool thumb_held() const { return m_mousedown; }
    QRect drag_rect() const { return m_drag_rect; }
    TkqKitTimer *timer() const { return m_timer; }

    TkqScrollBarScrollEvent on_dragging_scroll;

    // The bar as it paints now.
    virtual QImage render() = 0;

protected:
    int scale(int px) const { return kit_scale(m_form, px); }
    bool pointer_on_bar() const;
    void paintEvent(QPaintEvent *event) override;
    // Every 500 ms while showing.
    virtual void on_timer() = 0;

    uint64_t m_start_time = 0;
    TkqKitTimer *m_timer = nullptr;
    QRect m_drag_rect;
    bool m_mousedown = false;
    QPointer<QWidget> m_form;
    TColor m_color = 0;
};

// What the vertical and the horizontal bar share: a bar along one edge of
// its parent's contents that scrolls content of a length along that axis.
class TkqAxisBar : public TkqOverlayBar
{
public:
    TkqAxisBar(QWidget *owner, QWidget *form, bool vertical);
    ~TkqAxisBar() override;

    void start_showing(int offset);
    int offset() const { return m_offset; }
    void ppi_changed();

protected:
    // The parent's length along the axis, and the bar's.
    int parent_extent() const;
    int extent() const { return m_vertical ? height() : width(); }
    int along(const QPointF &p) const { return int(m_vertical ? p.y() : p.x()); }
    // Shows when showing and the content does not fit.
    virtual bool content_overflows() const = 0;
    void update_visibility();

    void on_timer() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    bool m_vertical;
    int m_content = 0;
    int m_offset = 0;
    int m_mousedown_pos = 0;
    int m_mousedown_offset = 0;

private:
    // Keeps to the right (vertical) or bottom edge of the parent's contents.
    void align();
};

class TkqScrollBar : public TkqAxisBar
{
public:
    TkqScrollBar(QWidget *owner, QWidget *form);

    int content_height() const { return m_content; }
    void set_content_height(int value);
    int parent_height() const { return m_parent_height; }
    void set_parent_height(int value);
    bool blur() const { return m_blur; }
    void set_blur(bool value);
    void theme_changed();

    QImage render() override;

protected:
    bool content_overflows() const override;

private:
    int m_parent_height = 0;
    bool m_blur = false;
    QImage m_bg;
};

class TkqHScrollBar : public TkqAxisBar
{
public:
    TkqHScrollBar(QWidget *owner, QWidget *form);

    int content_width() const { return m_content; }
    void set_content_width(int value);

    QImage render() override;

protected:
    bool content_overflows() const override;
};

class TkqRVEScrollBar : public TkqOverlayBar
{
public:
    TkqRVEScrollBar(QWidget *owner, QWidget *form);

    void start_showing(int doc_height, int max, int pos);
    // Places the bar beside the editor (top and height in the parent's
    // coordinates) and shows or hides it.
    void update_scrollbar(int top, int height);
    void reset();
    int right_margin() const { return m_right_margin; }
    void set_right_margin(int value);
    int max() const { return m_max; }
    int pos() const { return m_pos; }
    int doc_height() const { return m_doc_height; }

    QImage render() override;

protected:
    void on_timer() override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_max = 0;
    int m_pos = 0;
    int m_doc_height = 0;
    int m_mousedown_yy = 0;
    int m_mousedown_pos = 0;
    int m_right_margin = 0;
};
