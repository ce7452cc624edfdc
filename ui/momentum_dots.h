#pragma once
// The busy indicator of requests that keep a window waiting: a ring of five
// dots that chase each other, slowing at the top and speeding through the
// bottom. Hidden and still until started; it animates on the kit's tick
// clock, so tests step it.

#include "ui/kit_paint.h"

#include <QtWidgets/QWidget>

#include <cstdint>

class TkqKitTimer;

class TkqMomentumDots : public QWidget
{
public:
    // form: the window that scales it. Starts at its standard size, 24 x 24
    // design pixels.
    TkqMomentumDots(QWidget *owner, QWidget *form);
    ~TkqMomentumDots() override;

    static constexpr int kStandardSize = 24;
    static constexpr int kDotCount = 5;
    // One turn of the leading dot, in milliseconds.
    static constexpr int kPeriodMs = 1600;

    void start();
    void stop();
    bool animating() const { return m_animating; }

    // clNone (the default): the theme's focus colour at paint time.
    TColor dot_color() const { return m_dot_color; }
    void set_dot_color(TColor value);
    // What is behind the dots; clNone: the theme's window background.
    TColor parent_color() const { return m_parent_color; }
    void set_parent_color(TColor value);

    // Milliseconds since start, the animation's time.
    uint64_t elapsed() const;
    // Where the dots are after ms of animation, as angles in degrees
    // clockwise from the top.
    static void dot_angles(uint64_t ms, double (&angles)[kDotCount]);

    QImage render();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_form = nullptr;
    TkqKitTimer *m_timer = nullptr;
    bool m_animating = false;
    uint64_t m_start = 0;
    TColor m_dot_color = clNone;
    TColor m_parent_color = clNone;
};
