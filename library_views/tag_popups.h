#pragma once
// The two small pop-ups around tags, each shared by the whole process and
// created on first use: the colour picker (ten tag colours and a custom
// colour) and the hover list of a sheet's tags. Their owners are held
// through guarded pointers: a pop-up never calls back into an owner that
// is gone. Also the colour-text helpers the tag views share.

#include "core/arrays.h"

#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>

// The colour chosen in the picker, as "#RRGGBB".
using TkqTagColorSelectedEvent = std::function<void(const QString &color)>;

struct TkqTagHoverItem {
    QString title;
    QString color;
};

// Characters 2-3, 4-5 and 6-7 as red, green and blue; a pair that does not
// read takes the grey of the last palette entry (8E, 8E, 93) for its channel.
QColor hex_to_color(const QString &text);
// "#RRGGBB" with upper-case digits.
QString color_to_hex(const QColor &color);
// Per channel (alpha * a + (255 - alpha) * b) / 255, integer division.
QColor blend_color(const QColor &a, const QColor &b, int alpha);
// The available geometry of the screen holding the rectangle's top-left
// corner, else of the primary screen (empty without screens).
QRect monitor_work_area(const QRect &rect);

// The pure geometry of the two pop-ups, in pixels already scaled.
namespace tag_popup_geometry {
// Swatch i (0..10, 10 the custom colour): five a row, from (gap, gap).
QRect picker_item_rect(int index, int swatch, int gap);
// The first item whose square holds the point, edges included; -1 none.
int picker_hit_test(const QPoint &p, int swatch, int gap);
// The item the ring goes round: the palette entry equal to the colour (any
// letter case), the custom swatch (10) for another non-empty colour, else -1.
int picker_ring_index(const QString &selected_color);
// Below the anchor's left edge, else to its left or above it, kept inside
// the work area. Rectangles are in screen pixels.
QPoint picker_position(const QRect &anchor, const QSize &size, const QRect &work);
// Centred below the anchor, else above it, kept inside the work area.
QPoint hover_position(const QRect &anchor, const QSize &size, const QRect &work);
} // namespace tag_popup_geometry

class TkqTagColorPickerForm : public QWidget
{
public:
    TkqTagColorPickerForm();

    void show_at(const QRect &anchor_rect, const QString &selected_color, QWidget *owner_form, QObject *callback_owner,
                 TkqTagColorSelectedEvent on_selected);
    // Closes when callback_owner is null or is the object that opened it.
    void hide_for(const QObject *callback_owner);

    QString selected_color() const { return m_selected_color; }
    int hover_index() const { return m_hover_index; }
    const QObject *callback_owner() const { return m_callback_owner_key; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void choose(int index);
    void close_picker();
    void forget_owners();

    // The raw key compares owners; the guard tells whether it still lives.
    const QObject *m_callback_owner_key = nullptr;
    QPointer<QObject> m_callback_owner;
    QPointer<QWidget> m_owner_form;
    TkqTagColorSelectedEvent m_on_selected;
    QString m_selected_color;
    qint32 m_hover_index = -1;
    qint32 m_pressed_index = -1;
    qint32 m_swatch_size = 22;
    qint32 m_gap = 8;
    bool m_closing = false;
};

class TkqTagHoverForm : public QWidget
{
public:
    TkqTagHoverForm();

    void show_at(const QRect &anchor_rect, const TkqStringArray &tag_guids, QWidget *owner_form,
                 const void *hover_owner);
    // Ignored when hover_owner is given and did not show the pop-up.
    void hide_for(const void *hover_owner);

    const QList<TkqTagHoverItem> &items() const { return m_items; }
    const void *hover_owner() const { return m_hover_owner; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<TkqTagHoverItem> m_items;
    const void *m_hover_owner = nullptr;
    QPointer<QWidget> m_owner_form;
    qint32 m_row_height = 24;
    qint32 m_dot_size = 8;
    qint32 m_horizontal_padding = 12;
    qint32 m_vertical_padding = 8;
    qint32 m_dot_gap = 8;
    qint32 m_text_width = 0;
};

void show_tag_color_picker(const QRect &anchor_rect, const QString &selected_color, QWidget *owner_form,
                           TkqTagColorSelectedEvent on_selected, QObject *callback_owner);
void hide_tag_color_picker(const QObject *callback_owner);
void show_tag_hover(const QRect &anchor_rect, const TkqStringArray &tag_guids, QWidget *owner_form,
                    const void *hover_owner);
void hide_tag_hover(const void *hover_owner);
// The shared instances, or null before first use.
TkqTagColorPickerForm *tag_color_picker_form();
TkqTagHoverForm *tag_hover_form();
// Frees both (at shut-down, and between tests).
void finalize_tag_popups();
// Registers the hover pop-up with the sheet list unless one is registered.
void install_tag_hover_popup();

// The custom colour's dialog: true with the picked colour on OK. Tests
// replace it; null restores the system colour dialog.
using TkqTagColorDialogRunner = std::function<bool(QWidget *parent, const QColor &initial, QColor &picked)>;
void set_tag_color_dialog_runner(TkqTagColorDialogRunner runner);
