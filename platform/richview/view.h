#pragma once
// The widget that shows a document: formats it at its client width, scrolls
// it vertically (no scroll bars of its own: an outside bar follows the
// vscrolled signal and calls set_vscroll_pos), places the embedded controls
// and paints everything else through one off-screen image.

#include "platform/richview/document.h"

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

#include <algorithm>

class RtStyleTable;

class RtView : public QWidget
{
    Q_OBJECT

public:
    explicit RtView(QWidget *parent = nullptr);
    ~RtView() override;

    RtDocument &document() { return m_doc; }
    const RtDocument &document() const { return m_doc; }

    // Not owned; the owner keeps it alive as long as the view.
    void set_style_table(RtStyleTable *styles);
    RtStyleTable *style_table() const { return m_styles; }

    QColor color() const { return m_color; }
    void set_color(const QColor &color);

    // Document margins, and wrapping at the client width (off: one line per
    // paragraph, scrolled horizontally).
    void set_margins(int left, int top, int right, int bottom);
    QMargins margins() const { return m_doc.margins(); }
    void set_word_wrap(bool on);

    // Lays out everything at the client width; format_changed only the
    // paragraphs changed since. Both keep the scroll position in range,
    // place the controls and repaint.
    void format();
    void format_changed();

    int document_height() const { return m_doc.height(); }
    int vscroll_pos() const { return m_vpos; }
    int vscroll_max() const;
    void set_vscroll_pos(int pos);
    int hscroll_pos() const { return m_hpos; }
    int hscroll_max() const;
    void set_hscroll_pos(int pos);
    // Scrolling steps in pixels: a small step, and the wheel's step per
    // notch in small steps.
    int vsmall_step() const { return m_vsmall_step; }
    void set_vsmall_step(int px) { m_vsmall_step = std::max(1, px); }
    int wheel_step() const { return m_wheel_step; }
    void set_wheel_step(int steps) { m_wheel_step = std::max(1, steps); }
    // The small step the owner reports for its scroller; the engine's own
    // keyboard and scroller steps ask this.
    virtual int small_step() const { return m_vsmall_step; }
    void scroll_small_steps(int steps); // positive: down

    QPoint client_to_document(QPoint client) const { return client + QPoint(m_hpos, m_vpos); }
    QPoint document_to_client(QPoint doc) const { return doc - QPoint(m_hpos, m_vpos); }
    QRect item_client_rect(int item) const;
    // The first and last items with anything on screen, or -1.
    int first_visible_item() const;
    int last_visible_item() const;
    // The item under a client point (inside table cells too).
    RtHit item_at(QPoint client) const;

    // The whole client area as painted, without the embedded controls.
    QImage render_image();

signals:
    void vscrolled();

protected:
    // Runs after the default painting, on the off-screen image.
    virtual void paint_overlay(QPainter &painter);
    // False keeps an item out of the selected look.
    virtual bool draws_selected(const RtDocument &data, int item) const;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void after_format();
    void ensure_formatted();
    void place_controls();
    void place_controls_of(const RtDocument &doc, QPoint origin);
    int client_height() const { return height(); }
    void paint_into(QImage &image, const QRect &clip);

    RtDocument m_doc;
    RtStyleTable *m_styles = nullptr;
    QColor m_color = QColor(255, 255, 255);
    int m_vpos = 0;
    int m_hpos = 0;
    int m_vsmall_step = 1;
    int m_wheel_step = 10;
    int m_wheel_rest = 0;
    QImage m_buffer;
};
