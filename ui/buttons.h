#pragma once
// The program's own push buttons, glyph buttons and settings-page buttons,
// painted in theme colours, and the borderless top-most window that shows a
// prepared picture.

#include "ui/kit_paint.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

class QPainter;

// The colours a button is given; any but color and font_color may be clNone.
struct TkqButtonColorSet {
    TColor color = 0;
    TColor font_color = 0;
    TColor border_color = clNone;
    TColor mouseover_color = clNone;
    TColor mousedown_color = clNone;
    TColor mouseover_text_color = clNone;
    TColor mousedown_text_color = clNone;
    TColor mouseover_border_color = clNone;
    TColor mousedown_border_color = clNone;
    TColor disabled_color = clNone;
    TColor disabled_text_color = clNone;
};

struct TkqButtonPaintColors {
    TColor fill;
    TColor text;
    TColor border;
};

// Fill, text and border of a button in a state, the unset colours replaced
// by their fallbacks. hot: hovered, or focused where focus looks hovered.
TkqButtonPaintColors button_paint_colors(const TkqButtonColorSet &colors, bool enabled, bool pressed, bool hot);

// The caption as shown: "&x" underlines x, "&&" shows one "&".
QString caption_display_text(const QString &caption);

class TkqButton : public QWidget
{
public:
    TkqButton(QWidget *owner, QWidget *form);
    ~TkqButton() override;

    bool draw_focus() const { return m_draw_focus; }
    void set_draw_focus(bool value);
    bool draw_border() const { return m_draw_border; }
    void set_draw_border(bool value);
    TColor border_color() const { return m_colors.border_color; }
    void set_border_color(TColor value);
    int border_width() const { return m_border_width; }
    void set_border_width(int value);
    int round_corner() const { return m_round_corner; }
    void set_round_corner(int value);
    TColor parent_color() const { return m_parent_color; }
    void set_parent_color(TColor value);
    TColor mouseover_color() const { return m_colors.mouseover_color; }
    void set_mouseover_color(TColor value);
    TColor mousedown_color() const { return m_colors.mousedown_color; }
    void set_mousedown_color(TColor value);
    TColor mouseover_text_color() const { return m_colors.mouseover_text_color; }
    void set_mouseover_text_color(TColor value);
    TColor mousedown_text_color() const { return m_colors.mousedown_text_color; }
    void set_mousedown_text_color(TColor value);
    TColor mouseover_border_color() const { return m_colors.mouseover_border_color; }
    void set_mouseover_border_color(TColor value);
    TColor mousedown_border_color() const { return m_colors.mousedown_border_color; }
    void set_mousedown_border_color(TColor value);
    TColor disabled_color() const { return m_colors.disabled_color; }
    void set_disabled_color(TColor value);
    TColor disabled_text_color() const { return m_colors.disabled_text_color; }
    void set_disabled_text_color(TColor value);
    int text_bottom_margin() const { return m_text_bottom_margin; }
    void set_text_bottom_margin(int value);
    // Pictures carry their density as device pixel ratio.
    const QPixmap &image() const { return m_image; }
    void set_image(const QPixmap &value);
    const QPixmap &mouseover_image() const { return m_mouseover_image; }
    void set_mouseover_image(const QPixmap &value);
    const QPixmap &mousedown_image() const { return m_mousedown_image; }
    void set_mousedown_image(const QPixmap &value);
    void clear_images();

    // The width the caption and picture need.
    int should_width() const;

    bool Cancel() const { return m_Cancel; }
    void set_cancel(bool value) { m_Cancel = value; }
    bool Default() const { return m_Default; }
    void set_default(bool value);
    // Ends the owning modal dialog with this result on a click (0: nothing).
    int ModalResult() const { return m_modal_result; }
    void set_modal_result(int value) { m_modal_result = value; }

    QString Caption() const { return m_caption; }
    void set_caption(const QString &value);
    TColor Color() const { return m_colors.color; }
    void set_color(TColor value);
    TColor font_color() const { return m_colors.font_color; }
    void set_font_color(TColor value);

    bool is_mouseover() const { return m_mouseover; }
    bool is_mousedown() const { return m_mousedown; }

    // A click as the user gives it.
    void click();

    // The button as it paints now.
    QImage render();

    TkqNotifyEvent OnClick;

protected:
    // Draws over the finished button, on the same canvas.
    virtual void paint_glyph(QPainter &painter);
    int scale(int value) const { return kit_scale(m_form, value); }
    QWidget *form() const { return m_form; }

    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void set_colour(TColor &field, TColor value, bool only_on_change);
    bool hot() const;
    void clear_pressed();

    int m_round_corner = 0;
    TColor m_parent_color = clNone;
    TkqButtonColorSet m_colors;
    QPixmap m_image;
    QPixmap m_mouseover_image;
    QPixmap m_mousedown_image;
    bool m_Cancel = false;
    bool m_Default = false;
    int m_modal_result = 0;
    bool m_draw_border = false;
    int m_border_width = 0;
    QPointer<QWidget> m_form;
    bool m_draw_focus = true;
    int m_text_bottom_margin = 0;
    bool m_mouseover = false;
    bool m_mousedown = false;
    // The press came from the mouse (the release may click).
    bool m_mouse_pressed = false;
    bool m_destroying = false;
    QString m_caption;
};

// An X in line_color; the base form's close button.
class TkqCloseButton : public TkqButton
{
public:
    TkqCloseButton(QWidget *owner, QWidget *form);

    TColor line_color() const { return m_line_color; }
    void set_line_color(TColor value);
    int core_size() const { return m_core_size; }
    void set_core_size(int value);

protected:
    void paint_glyph(QPainter &painter) override;
    // Two strokes in line_color, anti-aliased, 1 design pixel wide.
    void draw_strokes(QPainter &painter, QPointF a1, QPointF a2, QPointF b1, QPointF b2);

private:
    TColor m_line_color;
    int m_core_size = 10;
};

// Glyphs in fractions of the button's width and height.
class TkqClearButton : public TkqCloseButton
{
public:
    using TkqCloseButton::TkqCloseButton;

protected:
    void paint_glyph(QPainter &painter) override;
};

class TkqLeftArrowButton : public TkqCloseButton
{
public:
    using TkqCloseButton::TkqCloseButton;

protected:
    void paint_glyph(QPainter &painter) override;
};

class TkqRightArrowButton : public TkqCloseButton
{
public:
    using TkqCloseButton::TkqCloseButton;

protected:
    void paint_glyph(QPainter &painter) override;
};

class TkqUpArrowButton : public TkqCloseButton
{
public:
    using TkqCloseButton::TkqCloseButton;

protected:
    void paint_glyph(QPainter &painter) override;
};

class TkqDownArrowButton : public TkqCloseButton
{
public:
    using TkqCloseButton::TkqCloseButton;

protected:
    void paint_glyph(QPainter &painter) override;
};

// Which strokes a glyph button draws, as end points in its own pixels
// (two segments: a1-a2 and b1-b2).
struct TkqGlyphStrokes {
    QPointF a1, a2, b1, b2;
};
TkqGlyphStrokes close_glyph_strokes(int width, int height, int side);
enum class TkqGlyph { clear, left, right, up, down };
TkqGlyphStrokes glyph_strokes(TkqGlyph glyph, int width, int height);

// A page tab of the settings dialog.
class TkqPageButton : public QWidget
{
public:
    TkqPageButton(const QString &cap, QWidget *form);

    const QPixmap &image() const { return m_image; }
    void set_image(const QPixmap &value);
    TColor sel_color() const { return m_sel_color; }
    void set_sel_color(TColor value);
    TColor bar_color() const { return m_bar_color; }
    void set_bar_color(TColor value);
    bool selected() const { return m_seleted; }
    void set_selected(bool value);
    QString Caption() const { return m_caption; }
    void set_caption(const QString &value);
    TColor Color() const { return m_color; }
    void set_color(TColor value);
    TColor font_color() const { return m_font_color; }
    void set_font_color(TColor value);

    void click();
    QImage render();

    TkqNotifyEvent OnClick;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPixmap m_image;
    TColor m_sel_color = clNone;
    TColor m_bar_color = clNone;
    bool m_seleted = false;
    QPointer<QWidget> m_form;
    TColor m_color = 0;
    TColor m_font_color = 0;
    QString m_caption;
    bool m_pressed = false;
};

// One borderless window above all others that shows a picture without
// taking the focus.
class TAlphaForm : public QWidget
{
public:
    // The picture is not owned; it must outlive its showing.
    void set_bg(const QImage *bg);
    void show_noactive();

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    friend TAlphaForm *alpha_form();
    TAlphaForm();
    const QImage *m_bg = nullptr;
};

// The single instance, made on first use; freed when the application ends.
TAlphaForm *alpha_form();
