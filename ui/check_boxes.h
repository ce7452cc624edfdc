#pragma once
// Check boxes and radio buttons that keep the platform controls' keyboard,
// grouping and check state but paint themselves in theme colours.

#include "ui/kit_paint.h"

#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QRadioButton>

// Box and ring colours of a state; outline is clNone when none is drawn.
struct TkqCheckPaintColors
{
    TColor fill;
    TColor outline;
};
TkqCheckPaintColors check_box_colors(bool checked, bool enabled, bool light_theme, bool disable_dark);
TColor radio_button_color(bool checked, bool enabled);

class TkqCheckBox : public QCheckBox
{
public:
    TkqCheckBox(QWidget *owner, QWidget *form);

    // The width the box and caption need; known once the box has painted.
    int should_width() const { return m_should_width; }
    bool disable_dark() const { return m_disable_dark; }
    void set_disable_dark(bool value);
    TColor Color() const { return m_color; }
    void set_color(TColor value);
    TColor font_color() const { return m_font_color; }
    void set_font_color(TColor value);

    // Paints the control as it looks now (and measures it).
    virtual QImage Paint();

protected:
    void paintEvent(QPaintEvent *event) override;
    // The whole control answers the mouse, as it paints no style frame.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    int m_should_width = 0;
    bool m_disable_dark = false;
    QPointer<QWidget> m_form;
    TColor m_color;
    TColor m_font_color;
};

class TkqRadioButton : public QRadioButton
{
public:
    TkqRadioButton(QWidget *owner, QWidget *form);

    int should_width() const { return m_should_width; }
    TColor Color() const { return m_color; }
    void set_color(TColor value);
    TColor font_color() const { return m_font_color; }
    void set_font_color(TColor value);

    virtual QImage Paint();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

private:
    int m_should_width = 0;
    QPointer<QWidget> m_form;
    TColor m_color;
    TColor m_font_color;
};
