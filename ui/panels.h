#pragma once
// Panels and picture controls the windows are assembled from.

#include "ui/kit_paint.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class QGraphicsOpacityEffect;
class QLabel;

// The base of the large composite panels, with the base form's life-cycle
// hooks. The owner calls init after creating it and uninit before freeing it.
class TkqPanel : public QWidget
{
public:
    explicit TkqPanel(QWidget *owner = nullptr);

    void init(QWidget *form);
    void uninit();
    void place_controls();
    void theme_changed();
    void ppi_changed();
    void before_ppi_change();
    void after_ppi_changed();
    int scale(int px) const { return kit_scale(m_form, px); }
    bool inited() const { return m_inited; }

protected:
    virtual void do_init() {}
    virtual void do_uninit() {}
    virtual void do_place_controls() {}
    virtual void do_theme_changed() {}
    virtual void do_ppi_changed() {}
    virtual void do_before_ppi_change() {}
    virtual void do_after_ppi_changed() {}

    void resizeEvent(QResizeEvent *event) override;

    QPointer<QWidget> m_form;
    bool m_inited = false;
};

// A panel shown with a constant opacity over what lies below it; it and its
// children fade together.
class TkqAlphaPanel : public QWidget
{
public:
    explicit TkqAlphaPanel(QWidget *owner = nullptr);

    int alpha() const { return m_alpha; }
    void set_alpha(int value);
    TColor Color() const { return m_color; }
    void set_color(TColor value);

    TkqNotifyEvent OnMouseEnter;
    std::function<void(QObject *sender, Qt::KeyboardModifiers, int x, int y)> OnMouseMove;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;

private:
    int m_alpha = 255;
    TColor m_color;
    QGraphicsOpacityEffect *m_effect = nullptr;
};

// A rounded rectangle with a border; outside it the parent's colour.
class TkqRoundRectPanel : public QWidget
{
public:
    explicit TkqRoundRectPanel(QWidget *owner = nullptr);

    TColor parent_color() const { return m_parent_color; }
    void set_parent_color(TColor value);
    TColor border_color() const { return m_border_color; }
    void set_border_color(TColor value);
    int round_corner() const { return m_round_corner; }
    void set_round_corner(int value);
    TColor Color() const { return m_color; }
    void set_color(TColor value);

    QImage render();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TColor m_parent_color = 0;
    TColor m_border_color = 0;
    int m_round_corner = 0;
    TColor m_color;
};

// h rows from one colour to the other, channel by channel, halves to even.
QImage gradient_strip(TColor from_color, TColor to_color, int h);

// A vertical two-colour gradient whose top band moves the window.
class TkqGradientPanel : public QWidget
{
public:
    TkqGradientPanel(QWidget *owner, QWidget *form);

    TColor from_color() const { return m_from_color; }
    void set_from_color(TColor value);
    TColor to_color() const { return m_to_color; }
    void set_to_color(TColor value);
    void update_color(TColor from_color, TColor to_color);

    // The strip in use (null until the first paint after a colour change).
    const QImage &cache() const { return m_cache; }
    QImage render();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TColor m_from_color;
    TColor m_to_color;
    QImage m_cache;
    QPointer<QWidget> m_form;
};

// A picture clipped to the ellipse of the control.
class TkqRoundedImage : public QWidget
{
public:
    explicit TkqRoundedImage(QWidget *owner = nullptr);

    virtual void set_image(const QImage &picture);
    TColor Color() const { return m_color; }
    void set_color(TColor value);

    QImage render();

protected:
    void paintEvent(QPaintEvent *event) override;

    // The picture as drawn: 32 bits, its alpha not used.
    static QImage as_bitmap(const QImage &picture);

    QImage m_image;
    TColor m_color;
};

// The picture's lower third darkened from 75 % to 25 % at the bottom edge.
QImage darken_lower_third(const QImage &picture);

// The account picture: on hover the lower third darkens and "edit" shows.
class TkqAvatarView : public TkqRoundedImage
{
public:
    TkqAvatarView(QWidget *owner, QWidget *form);

    void set_image(const QImage &picture) override;
    TColor text_color() const;
    void set_text_color(TColor value);
    QLabel *edit_label() const { return m_lbl_edit; }
    const QImage &normal_image() const { return m_normal_image; }
    const QImage &mouseon_image() const { return m_mouseon_image; }

    TkqNotifyEvent OnEdit;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place_label();

    QImage m_normal_image;
    QImage m_mouseon_image;
    QPointer<QWidget> m_form;
    QLabel *m_lbl_edit = nullptr;
    TColor m_text_color = 0xFFFFFF;
};
