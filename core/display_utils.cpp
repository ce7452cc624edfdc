/*
 * Sizes, colours and window order for the user interface are worked out here from Qt's screens,
 * palette and window events. The scaling functions first pick a PPI, from a form's screen, the
 * primary screen or the design value 96, and then apply a plain ratio. Colours are integers with
 * red in the low byte, and negative ones are looked up in the application palette when resolved.
 * Window order comes from one ActivationOrder object, created on the first query, which listens to
 * the application from then on. Functions that need a GUI application test for one first and
 * return a fixed fallback without it.
 */
#include "core/display_utils.h"

#include <QtCore/QPointer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kDesignPpi = 96;

// The result is at least 1, so callers can divide by it.
int ppi_of_screen(const QScreen *screen)
{
    if (!screen)
        return kDesignPpi;
    const int ppi = round_half_even(screen->logicalDotsPerInch());
    return ppi > 0 ? ppi : kDesignPpi;
}

QScreen *primary_screen()
{
    // The cast fails for a plain QCoreApplication as well as for no application, and both cases
    // give nullptr.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
}

// System colour values carry the system colour index in their low byte.
TColor system_color(int index)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0;
    const QPalette palette = QGuiApplication::palette();
    QPalette::ColorGroup group = QPalette::Active;
    QPalette::ColorRole role = QPalette::Window;
    // The index is the low byte passed by resolve_color: 0x80000005 arrives as 5 and gives the
    // Base colour. An index without a case gives the window background.
    switch (index) {
    case 5:
        role = QPalette::Base;
        break; // window (edit) background
    case 6:
    case 21:
        role = QPalette::Shadow;
        break; // frame, 3D dark shadow
    case 7:
    case 8:
        role = QPalette::WindowText;
        break; // menu text, window text
    case 9:
        role = QPalette::HighlightedText;
        break; // caption text
    case 2:
    case 27:
    case 13:
    case 29:
        role = QPalette::Highlight;
        break;
    case 14:
        role = QPalette::HighlightedText;
        break;
    case 15:
        role = QPalette::Button;
        break;
    case 16:
    case 12:
        role = QPalette::Dark;
        break;
    case 17:
        group = QPalette::Disabled;
        role = QPalette::Text;
        break; // grey text
    case 18:
        role = QPalette::ButtonText;
        break;
    case 19:
        group = QPalette::Inactive;
        role = QPalette::WindowText;
        break;
    case 20:
        role = QPalette::Light;
        break;
    case 22:
        role = QPalette::Midlight;
        break;
    case 23:
        role = QPalette::ToolTipText;
        break;
    case 24:
        role = QPalette::ToolTipBase;
        break;
    case 26:
        role = QPalette::Link;
        break;
    default:
        role = QPalette::Window;
        break;
    }
    return qcolor_to_tcolor(palette.color(group, role));
}

double channel_luminance(int value)
{
    const double c = value / 255.0;
    // Dark values lie on a straight segment and the rest on a power curve: 10 / 255 = 0.0392 is
    // divided by 12.92, while 11 / 255 = 0.0431 takes the power.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The portal answers Read with the value wrapped in a variant twice over.
QVariant unwrap_dbus_variant(QVariant value)
{
    // The loop removes any depth of wrapping, so a value wrapped once or not at all is read as
    // well.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// 1 prefer dark, 2 prefer light, 0 no preference; -1 when there is no answer.
int portal_color_scheme()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return -1;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                       QStringLiteral("/org/freedesktop/portal/desktop"),
                                                       QStringLiteral("org.freedesktop.portal.Settings"),
                                                       QStringLiteral("Read"));
    call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // A short wait: the answer decides a colour, never worth a hanging window.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
    // An error reply, which is also what a timeout produces, counts as no answer.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return -1;
    bool ok = false;
    const uint value = unwrap_dbus_variant(reply.arguments().first()).toUInt(&ok);
    return ok ? static_cast<int>(value) : -1;
}

bool palette_is_dark()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    const QPalette palette = QGuiApplication::palette();
    // Equal lightness counts as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

// The program's own record of window activation, newest first: the desktop
// does not tell an application how its windows are stacked.
class ActivationOrder : public QObject
{
public:
    ActivationOrder()
    {
        auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        if (!app)
            return;
        // The first query may come from another thread, and Qt requires an event filter to live in
        // the same thread as the object it watches.
        moveToThread(app->thread());
        connect(app, &QGuiApplication::focusWindowChanged, this, &ActivationOrder::activated);
        // A window shown or raised without activation (the statistics
        // window) comes to the top too.
        app->installEventFilter(this);
        // The signal reports only later changes, so the window that has the focus now is entered
        // by hand.
        activated(QGuiApplication::focusWindow());
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange) {
            // A top-level widget has no windowHandle until its native window exists, and until
            // then there is nothing to record.
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->isWindow() && widget->windowHandle())
                activated(widget->windowHandle());
        }
        return false;
    }

    // The visible top-level windows, top first.
    QList<QWindow *> stacking() const
    {
        QList<QWindow *> result;
        const QList<QWindow *> all = QGuiApplication::topLevelWindows();
        // Recorded windows come first, in activation order. The second loop adds visible windows
        // that were never recorded, below them and in Qt's own order.
        for (const QPointer<QWindow> &w : m_order) {
            if (w && w->isVisible() && all.contains(w.data()))
                result << w.data();
        }
        for (QWindow *w : all) {
            if (w->isVisible() && !result.contains(w))
                result << w;
        }
        return result;
    }

private:
    void activated(QWindow *window)
    {
        if (!window)
            return;
        // Removing the window before prepending it keeps each window in the list once. The second
        // call clears out entries whose window has been destroyed, since those pointers have
        // turned null.
        m_order.removeAll(QPointer<QWindow>(window));
        m_order.removeAll(QPointer<QWindow>());
        m_order.prepend(window);
    }

    QList<QPointer<QWindow>> m_order;
};

} // namespace

TColor qcolor_to_tcolor(const QColor &color)
{
    return static_cast<TColor>(color.red() | (color.green() << 8) | (color.blue() << 16));
}

QColor tcolor_to_qcolor(TColor color, int alpha)
{
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, alpha);
}

int round_half_even(double value)
{
    // The default floating-point rounding mode rounds halves to even.
    return static_cast<int>(std::nearbyint(value));
}

TkqWindowsVersion reported_windows_version()
{
    return TkqWindowsVersion{};
}

bool is_win8_or_later(const TkqWindowsVersion &v)
{
    // Version 6.1 fails and 6.2 passes; any major version above 6 passes whatever its minor
    // number.
    return v.nt_platform && ((v.major == 6 && v.minor > 1) || v.major > 6);
}

bool is_win10_1607_or_later(const TkqWindowsVersion &v)
{
    // The bound is the last build that fails: 14392 fails and 14393 passes. The build tests below
    // work the same way, and the reported build 26100 just passes the highest of them, 26099.
    return v.nt_platform && v.major > 9 && v.build > 14392;
}

bool is_win10_1803_or_later(const TkqWindowsVersion &v)
{
    return v.nt_platform && v.major > 9 && v.build > 17133;
}

bool is_win11(const TkqWindowsVersion &v)
{
    return v.nt_platform && v.major > 9 && v.build > 21999;
}

bool is_win11_24h2_or_later(const TkqWindowsVersion &v)
{
    return v.nt_platform && v.major > 9 && v.build > 26099;
}

bool is_win8_or_later()
{
    return is_win8_or_later(reported_windows_version());
}

bool is_win10_1607_or_later()
{
    static const bool value = is_win10_1607_or_later(reported_windows_version());
    return value;
}

bool is_win10_1803_or_later()
{
    static const bool value = is_win10_1803_or_later(reported_windows_version());
    return value;
}

bool is_win11()
{
    static const bool value = is_win11(reported_windows_version());
    return value;
}

bool is_win11_24h2_or_later()
{
    static const bool value = is_win11_24h2_or_later(reported_windows_version());
    return value;
}

int form_ppi(const QWidget *form)
{
    if (!form || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return kDesignPpi;
    // Per-monitor PPI, as on every system the program reports (see the
    // version tests).
    return ppi_of_screen(form->screen());
}

int monitor_ppi_of_window(const QWidget *window)
{
    return form_ppi(window);
}

int screen_ppi()
{
    return ppi_of_screen(primary_screen());
}

int primary_ppi()
{
    const QScreen *screen = primary_screen();
    if (screen && screen->logicalDotsPerInch() > 0)
        return ppi_of_screen(screen);
    return screen_ppi();
}

int scale_by_ppi(int value, int ppi)
{
    // Computing in double keeps the product from overflowing int. At 120 PPI, 2 becomes 2.5 and
    // rounds to 2, while 6 becomes 7.5 and rounds to 8.
    return round_half_even(static_cast<double>(value) * ppi / kDesignPpi);
}

// The ppi must not be 0. Rounding makes this an inexact inverse of scale_by_ppi: at 120 PPI, 7
// unscales to 6, which scales back to 8.
int unscale_by_ppi(int value, int ppi)
{
    return round_half_even(static_cast<double>(value) * kDesignPpi / ppi);
}

int scale_for_form(int value, const QWidget *form)
{
    return scale_by_ppi(value, form ? form_ppi(form) : screen_ppi());
}

float scale_float_for_form(const QWidget *form, float value)
{
    const int ppi = form ? form_ppi(form) : kDesignPpi;
    return value * ppi / kDesignPpi;
}

int unscale_for_form(int value, const QWidget *form)
{
    // Without a form the value comes back unchanged, whereas scale_for_form then uses the screen
    // PPI.
    return unscale_by_ppi(value, form ? form_ppi(form) : kDesignPpi);
}

float unscale_float_for_form(const QWidget *form, float value)
{
    const int ppi = form ? form_ppi(form) : kDesignPpi;
    return value * kDesignPpi / ppi;
}

float scale_float_to_form(const QWidget *form, float value)
{
    const int ppi = form ? form_ppi(form) : screen_ppi();
    // The value is taken as already scaled for the primary screen, so only the ratio of the two
    // PPIs is applied: 10 on a 96 PPI primary becomes 15 on a 144 PPI form.
    return value * ppi / primary_ppi();
}

int scale_to_form(int value, const QWidget *form)
{
    return round_half_even(scale_float_to_form(form, static_cast<float>(value)));
}

float unscale_float_from_primary(const QWidget *, float value)
{
    return value * kDesignPpi / primary_ppi();
}

int unscale_from_primary(int value, const QWidget *form)
{
    return round_half_even(unscale_float_from_primary(form, static_cast<float>(value)));
}

float scale_float_to_primary(float value)
{
    return value * primary_ppi() / kDesignPpi;
}

TArgb make_argb(int alpha, TColor color)
{
    const quint32 c = static_cast<quint32>(color);
    // Red and blue trade places between the two formats: colour 0x00332211 with alpha 255 becomes
    // 0xFF112233. Alpha keeps only its low eight bits, so 256 wraps to 0.
    const quint32 r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return (static_cast<quint32>(alpha & 0xFF) << 24) | (r << 16) | (g << 8) | b;
}

TColor blend_colors(TColor a, TColor b, int alpha)
{
    // Alpha is the weight of a: 255 gives a, 0 gives b, and 51 (t = 0.2) mixes 200 over 100 to
    // 120. The clamp below matters only when alpha is outside 0 to 255.
    const double t = alpha / 255.0;
    quint32 result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int ca = (static_cast<quint32>(a) >> shift) & 0xFF;
        const int cb = (static_cast<quint32>(b) >> shift) & 0xFF;
        const int mixed = round_half_even((1 - t) * cb + t * ca);
        result |= static_cast<quint32>(qBound(0, mixed, 255)) << shift;
    }
    return static_cast<TColor>(result);
}

TColor resolve_color(TColor color)
{
    // The sign bit alone marks a system colour. clNone is positive, so it is not looked up and
    // comes out as white, 0xFFFFFF.
    if (color < 0)
        return system_color(color & 0xFF);
    return color & 0x00FFFFFF;
}

double relative_luminance(TColor color)
{
    const quint32 c = static_cast<quint32>(resolve_color(color));
    return 0.2126 * channel_luminance(c & 0xFF) + 0.7152 * channel_luminance((c >> 8) & 0xFF) +
           0.0722 * channel_luminance((c >> 16) & 0xFF);
}

double contrast_ratio(TColor a, TColor b)
{
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    // Taking the larger luminance on top makes the argument order irrelevant, and the 0.05 keeps
    // the divisor above zero. Black against white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool is_system_dark_mode()
{
    // The portal is asked on each call, so a changed setting shows at once, but a call can block
    // for up to the portal timeout. No preference (0) and no answer (-1) both fall through to the
    // palette.
    switch (portal_color_scheme()) {
    case 1:
        return true;
    case 2:
        return false;
    default:
        return palette_is_dark();
    }
}

bool dwm_accent_on_title_bars()
{
    return false;
}

TArgb dwm_colorization_argb()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0xFF000000u;
    // Qt's rgb value already has the 0xAARRGGBB layout, so no bytes need swapping as in make_argb.
    return QGuiApplication::palette().color(QPalette::Highlight).rgb() | 0xFF000000u;
}

TArgb window_frame_color()
{
    if (dwm_accent_on_title_bars())
        return dwm_colorization_argb();
    return 0xFF000000u;
}

namespace {

ActivationOrder *activation_order()
{
    static ActivationOrder *const order = new ActivationOrder; // lives as long as the program
    return order;
}

} // namespace

QList<QWindow *> program_windows_top_first()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    QList<QWindow *> result = activation_order()->stacking();
    // Minimised windows are dropped only here; count_windows_below still counts those that Qt
    // reports as visible.
    result.removeIf([](const QWindow *w) { return w->windowStates().testFlag(Qt::WindowMinimized); });
    return result;
}

int count_windows_below(const QWidget *window)
{
    if (!window || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return -1;
    ActivationOrder *const order = activation_order();
    const QWidget *top = window->window();
    const QList<QWindow *> stacking = order->stacking();
    // A child widget is judged by its top-level window. One that has no native window yet has a
    // null handle, which is not in the list, and so gives -1.
    const int index = stacking.indexOf(top->windowHandle());
    if (index < 0)
        return -1;
    // With three windows the top one gives 3 - 0 - 1 - 1 = 1, the middle one 0 and the lowest -1,
    // so the higher of two windows has the larger count. The lowest window shares its -1 with a
    // window that is not found.
    return static_cast<int>(stacking.size()) - index - 1 - 1;
}

QRect fitted_on(const QRect &rect, const QRect &area)
{
    if (area.isEmpty())
        return rect;
    // The size is reduced first so that the clamp bounds below stay in order: with w no larger
    // than the area, the upper bound cannot fall under the lower.
    const int w = std::min(rect.width(), area.width());
    const int h = std::min(rect.height(), area.height());
    // QRect's right() is the last column inside the area, hence the + 1. A 400 wide window at x
    // 1800 on an area 1920 wide starting at 0 moves to 1919 + 1 - 400 = 1520.
    const int x = std::clamp(rect.x(), area.left(), area.right() + 1 - w);
    const int y = std::clamp(rect.y(), area.top(), area.bottom() + 1 - h);
    return QRect(x, y, w, h);
}
