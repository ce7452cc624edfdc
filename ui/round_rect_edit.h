#pragma once
// The framed text box of the program's dialogs: a painted rounded rectangle
// around one one-line field, with an optional text button at its right end.

#include "ui/kit_paint.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>

class QKeyEvent;
class TkqButton;
class TkqRVSingleLineEditor;

// A key handler: setting *handled keeps the key from the field.
using TkqKeyEvent = std::function<void(QObject *sender, QKeyEvent *event, bool *handled)>;

class TkqRoundRectEdit : public QWidget
{
public:
    TkqRoundRectEdit(QWidget *owner, QWidget *form);
    ~TkqRoundRectEdit() override;

    QString get_content() const;
    void load_content(const QString &content);
    void clear_all();
    void select_all();
    // Entering the field selects its text, as the program's dialogs do.
    void select_all_on_enter();
    void set_focus();
    void set_text_hint(const QString &value);
    void set_text_hint_color(TColor value);
    void enable_button(bool value);
    bool button_enabled() const;
    void place_controls();
    void begin_force_focused();
    void end_force_focused();
    // One item of the URL or e-mail style holding "@".
    bool is_valid_email() const;
    bool Focused() const;

    TColor parent_color() const { return m_parent_color; }
    void set_parent_color(TColor value);
    TColor border_color() const { return m_border_color; }
    void set_border_color(TColor value);
    TColor focused_border_color() const { return m_focused_border_color; }
    void set_focused_border_color(TColor value);
    int round_corner() const { return m_round_corner; }
    void set_round_corner(int value);
    QString password_char() const;
    void set_password_char(const QString &value);
    void set_button_text_color(TColor value);
    bool show_button() const { return m_show_button; }
    void set_show_button(bool value);
    QString button_text() const;
    void set_button_text(const QString &value);
    bool read_only() const;
    void set_read_only(bool value);
    QString for_theme() const;
    void set_for_theme(const QString &value);
    TColor Color() const { return m_color; }
    void set_color(TColor value);
    // Points; the field's styles and the button follow.
    int font_size() const { return m_font_size; }
    void set_font_size(int points);

    TkqRVSingleLineEditor *editor() const { return m_editor; }
    TkqButton *right_button() const { return m_right_button; }
    QImage render();

    TkqNotifyEvent OnChange;
    TkqKeyEvent OnKeyDown;
    TkqNotifyEvent OnButtonClick;
    TkqNotifyEvent OnEnter;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void focus_changed();
    void resize_controls();
    void paint_into(QImage &image);

    TkqRVSingleLineEditor *m_editor = nullptr;
    QWidget *m_form = nullptr;
    TColor m_border_color = 0xC0C0C0;
    TColor m_focused_border_color = 0x808080;
    int m_round_corner = 5;
    TkqButton *m_right_button = nullptr;
    TColor m_parent_color = clNone;
    bool m_force_focused = false;
    bool m_show_button = false;
    TColor m_color = 0xFFFFFF;
    int m_font_size = 10;
    int m_field_height = 0;
    // Keys the field has had: a selection that waits for the focus change
    // to settle is not made over letters typed meanwhile.
    quint64 m_keys_seen = 0;
};
