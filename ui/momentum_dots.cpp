/*
 * Shows a busy indicator: dots chasing each other round a ring, slowing at the top. A timer only
 * asks for repaints; each paint works out the dot positions afresh from the time since start, so
 * late or lost ticks do not slow the motion.
 */
#include "ui/momentum_dots.h"

#include "core/delay.h"
#include "ui/colors.h"
#include "ui/kit_timer.h"

#include <QtGui/QPainter>

#include <cmath>
#include <numbers>

namespace {

// Each dot follows the one before it by this much.
constexpr int kDotLagMs = 90;
// How strongly a dot slows at the top of the ring (below 1/(2 pi) it never
// stops).
constexpr double kMomentum = 0.15;

} // namespace

TkqMomentumDots::TkqMomentumDots(QWidget *owner, QWidget *form) : QWidget(owner), m_form(form)
{
    // Qt will not clear the background first, so paintEvent has to cover the whole widget with its
    // image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(kit_scale(m_form, kStandardSize), kit_scale(m_form, kStandardSize));
    m_timer = new TkqKitTimer(
        30, [this] { update(); }, this);
    // start() does not show the widget; the owner has to.
    hide();
}

TkqMomentumDots::~TkqMomentumDots() = default;

void TkqMomentumDots::start()
{
    m_start = tick_count();
    m_animating = true;
    m_timer->set_enabled(true);
    update();
}

void TkqMomentumDots::stop()
{
    m_animating = false;
    m_timer->set_enabled(false);
    update();
}

void TkqMomentumDots::set_dot_color(TColor value)
{
    m_dot_color = value;
    update();
}

void TkqMomentumDots::set_parent_color(TColor value)
{
    m_parent_color = value;
    update();
}

uint64_t TkqMomentumDots::elapsed() const
{
    // While stopped the time stays at 0, so the dots are drawn in their starting positions.
    return m_animating ? tick_count() - m_start : 0;
}

void TkqMomentumDots::dot_angles(uint64_t ms, double (&angles)[kDotCount])
{
    for (int i = 0; i < kDotCount; ++i) {
        const double t = (double(ms) - double(i * kDotLagMs)) / kPeriodMs;
        // floor rather than truncation, because t is negative until a dot's lag has passed; p
        // still lands in 0 to 1, as if the dot had been running before.
        const double p = t - std::floor(t);
        // Slow through the top, fast through the bottom.
        const double eased = p - kMomentum * std::sin(2 * std::numbers::pi * p);
        // A quarter of the way through, p = 0.25 eases to 0.25 - 0.15 = 0.10, or 36 degrees
        // instead of 90.
        angles[i] = 360.0 * eased;
    }
}

QImage TkqMomentumDots::render()
{
    const TkqColors &c = colors();
    QImage image = kit_paint_buffer(this, m_parent_color == clNone ? c.window_background() : m_parent_color);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kit_qcolor(m_dot_color == clNone ? c.sheet_card_selected_focus_background() : m_dot_color));
    const double size = std::min(width(), height());
    const double dot = std::max(1.0, size * 0.09);
    // Keeps the dots inside the widget: at size 100 the dot radius is 9 and the ring 40.5, so they
    // reach 49.5 from the centre.
    const double ring = size / 2 - dot - 0.5;
    const QPointF centre(width() / 2.0, height() / 2.0);
    double angles[kDotCount];
    dot_angles(elapsed(), angles);
    for (const double angle : angles) {
        // Taking off 90 puts angle 0 at the top; as y grows downwards, larger angles run
        // clockwise.
        const double rad = (angle - 90) * std::numbers::pi / 180;
        painter.drawEllipse(centre + QPointF(ring * std::cos(rad), ring * std::sin(rad)), dot, dot);
    }
    return image;
}

void TkqMomentumDots::paintEvent(QPaintEvent *)
{
    const QImage image = render();
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), image);
}
