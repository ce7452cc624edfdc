#pragma once
// The small controls the settings dialog is built from: a painted rounded
// frame behind a value box or a number edit, and an up-down of two arrow
// buttons. The up-down only holds a position and reports it: parsing,
// clamping and writing the setting stay with the dialog, so one set of
// commit rules applies to typing, arrows and closing alike.

#include "ui/kit_paint.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class TkqSettingsShape : public QWidget
{
public:
    explicit TkqSettingsShape(QWidget *owner);

    void set_colors(TColor brush, TColor pen);
    TColor brush() const { return m_brush; }
    TColor pen() const { return m_pen; }

    // A left-button press anywhere inside the frame, edges included.
    std::function<void()> OnPress;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    TColor m_brush = 0;
    TColor m_pen = 0;
};

class TkqUpDown : public QWidget
{
public:
    explicit TkqUpDown(QWidget *owner);

    void set_range(int min, int max);
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    void set_increment(int step) { m_step = step; }
    int increment() const { return m_step; }
    int position() const { return m_position; }
    // Stores the position and reports it through OnChanging, also when it
    // is outside the range: the handler clamps.
    void set_position(int value);
    // Stores the position without a report (refreshing from the setting).
    void set_position_silently(int value) { m_position = value; }
    void step_up();
    void step_down();
    void set_arrow_color(TColor color);

    std::function<void(int new_value)> OnChanging;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int m_min = 0;
    int m_max = 100;
    int m_step = 1;
    int m_position = 0;
    TColor m_arrow = 0;
};

// The text of a percent setting shown as a decimal number in the user's
// notation: 140 → "1.4" (or "1,4"), 200 → "2".
QString settings_percent_text(int percent);
// A typed decimal, commas read as decimal points, cut after its first
// decimal digit, as percent: "1,6" → 160, "1.45" → 140, "0.07" → 0; no value
// for a text that is no number.
std::optional<int> settings_parse_percent(const QString &text);
// A typed whole number; no value for anything else.
std::optional<int> settings_parse_int(const QString &text);
// The first max UTF-16 units of the text, one fewer when the cut would split
// a surrogate pair.
QString settings_cut_text(const QString &text, int max_units);
