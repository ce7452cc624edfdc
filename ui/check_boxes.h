#pragma once
// Check boxes and radio buttons that keep the platform controls' keyboard,
// grouping and check state but paint themselves in theme colours.

#include "ui/kit_paint.h"

#include <QtCore/QPointer>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QRadioButton>

// Box and ring colours of a state; outline is clNone when none is drawn.
struct TkqCheckPaintColors {
    TColor fill;
    TColor outline;
};
TkqCheckPaintColors check_box_colors(bool checked, bool enabled, bool light_theme, bool disable_dark);
TColor radio_button_color(bool checked, bool enabled);

// What the check box and the radio button share: colours, the form and
// the width measured by the last paint.
template <class Base>
class TkqCheckControl : public Base
{
public:
    TkqCheckControl(QWidget *owner, QWidget *form)
        : Base(owner), m_form(form), m_color(qcolor_to_tcolor(this->palette().color(QPalette::Window))),
          m_font_color(qcolor_to_tcolor(this->palette().color(QPalette::WindowText)))
    {
        this->setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // The width the mark and caption need; known once the control has painted.
    int should_width() const { return m_should_width; }
    TColor Color() const { return m_color; }
    void set_color(TColor value)
    {
        m_color = value;
        this->update();
    }
    TColor font_color() const { return m_font_color; }
    void set_font_color(TColor value)
    {
        m_font_color = value;
        this->update();
    }

    // Paints the control as it looks now (and measures it).
    virtual QImage Paint() = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QImage image = Paint();
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), image);
    }
    // The whole control answers the mouse, as it paints no style frame.
    bool hitButton(const QPoint &pos) const override { return this->rect().contains(pos); }

    int m_should_width = 0;
    QPointer<QWidget> m_form;
    TColor m_color;
    TColor m_font_color;
};

class TkqCheckBox : public TkqCheckControl<QCheckBox>
{
public:
    using TkqCheckControl::TkqCheckControl;

    bool disable_dark() const { return m_disable_dark; }
    void set_disable_dark(bool value);

    QImage Paint() override;

private:
    bool m_disable_dark = false;
};

class TkqRadioButton : public TkqCheckControl<QRadioButton>
{
public:
    using TkqCheckControl::TkqCheckControl;

    QImage Paint() override;
};
