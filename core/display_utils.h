#pragma once
// What every window needs to look right on the system and monitor it runs
// on: the system version tests, design pixels (defined at 96 pixels per inch)
// to device pixels and back, colour arithmetic for themes and contrast, and
// the system's light or dark choice.
//
// DPI and colour functions read the screen and widget objects, which belong
// to the main thread: call them there.

#include <QtCore/QList>
#include <QtCore/QtGlobal>

class QColor;
class QRect;
class QWidget;
class QWindow;

// 0x00BBGGRR, red in the low byte. A negative value names a system colour;
// only relative_luminance resolves those, the other functions use the bytes
// as they are.
using TColor = qint32;
// 0xAARRGGBB.
using TArgb = quint32;

// The "no colour" value: a control whose colour property holds it falls back
// to another colour of its own choosing.
constexpr TColor clNone = 0x1FFFFFFF;

// Red, green and blue of the low three bytes; the high byte is ignored.
QColor tcolor_to_qcolor(TColor color, int alpha = 255);
// Red, green and blue into the low three bytes; the opacity is dropped.
TColor qcolor_to_tcolor(const QColor &color);

// ---- System version tests -------------------------------------------------
//
// Callers branch on these to pick the look and behaviour of a current
// Windows 10/11 desktop (per-monitor DPI, rounded corners, dark title bars).
// On Linux that modern branch is the right one everywhere, so the program
// reports itself as running on Windows 11 24H2 (NT, 10.0, build 26100) and
// every test below answers true. The rules themselves are kept, and checked,
// on an explicit version record.

struct TkqWindowsVersion {
    bool nt_platform = true;
    int major = 10;
    int minor = 0;
    int build = 26100;
};

// The version the program reports (see above).
TkqWindowsVersion reported_windows_version();

bool is_win8_or_later(const TkqWindowsVersion &version);
bool is_win10_1607_or_later(const TkqWindowsVersion &version);
bool is_win10_1803_or_later(const TkqWindowsVersion &version);
bool is_win11(const TkqWindowsVersion &version);
bool is_win11_24h2_or_later(const TkqWindowsVersion &version);

// The same tests on the reported version; all but the first cache their
// answer after the first call.
bool is_win8_or_later();
bool is_win10_1607_or_later();
bool is_win10_1803_or_later();
bool is_win11();
bool is_win11_24h2_or_later();

// ---- DPI scaling ------------------------------------------------------------
//
// The PPI values are Qt's logical dots per inch. Qt already maps widget
// coordinates to device pixels by the screen's device pixel ratio, so a
// screen scaled that way reports 96 here and design pixels are not scaled
// twice; a larger value means the desktop asks for bigger text on top of it.
// Without a screen (no GUI application) every PPI is 96.

// Rounds to the nearest integer, halves to the even neighbour (2.5 -> 2,
// 3.5 -> 4).
int round_half_even(double value);

// The PPI of the screen the form is shown on; 96 without a form or screen.
int form_ppi(const QWidget *form);
// Where a window of rect lies on area: moved in first, then narrowed or
// shortened only where area is smaller than it.
QRect fitted_on(const QRect &rect, const QRect &area);
// The PPI of the screen nearest to the window.
int monitor_ppi_of_window(const QWidget *window);
// The system's PPI (the primary screen's).
int screen_ppi();
// The primary monitor's PPI, or screen_ppi when it reports 0 or less.
int primary_ppi();

// round(value * P / 96), P the form's PPI, or the screen PPI without a form.
int scale_for_form(int value, const QWidget *form);
// value * P / 96, P the form's PPI, or 96 without a form.
float scale_float_for_form(const QWidget *form, float value);
// round(value * 96 / P), P the form's PPI, or 96 without a form.
int unscale_for_form(int value, const QWidget *form);
float unscale_float_for_form(const QWidget *form, float value);
// value * P / primary PPI, P the form's PPI, or the screen PPI without a form.
float scale_float_to_form(const QWidget *form, float value);
int scale_to_form(int value, const QWidget *form);
// value * 96 / primary PPI; the form is not used.
float unscale_float_from_primary(const QWidget *form, float value);
int unscale_from_primary(int value, const QWidget *form);
// value * primary PPI / 96.
float scale_float_to_primary(float value);

// The arithmetic behind the functions above, for an explicit PPI.
int scale_by_ppi(int value, int ppi);
int unscale_by_ppi(int value, int ppi);

// ---- Colours ----------------------------------------------------------------

// alpha << 24 with red, green and blue from the colour's low, middle and
// high byte.
TArgb make_argb(int alpha, TColor color);
// Per channel round((1 - t) * b + t * a), t = alpha / 255; high byte 0.
TColor blend_colors(TColor a, TColor b, int alpha);
// WCAG 2 relative luminance, 0 (black) to 1 (white). System colours are
// resolved through the application palette.
double relative_luminance(TColor color);
// (lighter + 0.05) / (darker + 0.05): 1 to 21.
double contrast_ratio(TColor a, TColor b);

// The RGB a colour value shows: system colours resolved through the
// application palette, other values with the high byte cleared.
TColor resolve_color(TColor color);

// ---- The system's look ------------------------------------------------------

// True when the desktop prefers a dark look: the desktop portal's
// "color-scheme" setting (org.freedesktop.appearance) when the portal answers
// with a preference, otherwise a dark application palette (a window colour
// darker than its text).
bool is_system_dark_mode();
// Linux title bars are drawn by the window manager; there is no accent
// setting to follow, so this is false.
bool dwm_accent_on_title_bars();
// The desktop's accent colour: the palette's highlight, opaque.
TArgb dwm_colorization_argb();
// The colour the program draws its own window frame with: the accent when
// title bars follow it, else opaque black.
TArgb window_frame_color();

// ---- Windows ----------------------------------------------------------------

// How many of the program's visible top-level windows lie below the window,
// minus one (-1 when none does). The stacking order is the order of
// activation, newest on top, as the program observes it (showing or
// raising a window counts as activating it); windows never activated lie
// below those that were; activations are recorded from the
// first call on. Callers compare two counts to learn which window lies above.
int count_windows_below(const QWidget *window);
// The program's visible, non-minimised top-level windows, top first, in the
// same activation order (recorded from the first call of either on).
QList<QWindow *> program_windows_top_first();
