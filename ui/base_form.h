#pragma once
// The base of every dialog and secondary window: a frameless window with its
// own caption, close button and one-pixel border, themed dialog buttons,
// scaling by the form's pixels per inch, and the reactions to the hub's
// theme, language and sign-out messages.
//
// A form is made through Create or CreateWithParentForm, which end its
// construction with the set-up hook do_init; the constructors of derived
// forms take (owner, parent_form, ...) and hand both on unchanged. The
// base destructor can no longer reach a derived form's do_uninit: a derived
// form calls its do_uninit from its own destructor (children go with the
// form anyway).
//
// Modal results are the numbers of the kit's buttons (core/msg_box.h):
// the close button gives close_modalresult (Cancel unless set), reject()
// and closing the window give Cancel (2). Escape does nothing but click a
// Cancel button (ui/dialog_keys.h).

#include "core/display_utils.h"
#include "core/msg_box.h"
#include "ui/kit_paint.h"

#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

#include <utility>

class QLabel;
class QScreen;
class TkqButton;
class TkqCloseButton;

class TkqBaseForm : public QDialog
{
public:
    // owner: the window this form belongs to and is freed with (may be null).
    template <class Form, class... Args>
    static Form *Create(QWidget *owner, Args &&...args)
    {
        Form *form = new Form(owner, nullptr, std::forward<Args>(args)...);
        form->finish_create();
        return form;
    }
    // A dialog of parent_form's window: unowned (the caller frees it), kept
    // above that window, centred on it when shown, and scaled like it until
    // set up.
    template <class Form, class... Args>
    static Form *CreateWithParentForm(QWidget *parent_form, Args &&...args)
    {
        Form *form = new Form(nullptr, parent_form, std::forward<Args>(args)...);
        form->finish_create();
        return form;
    }

    TkqBaseForm(QWidget *owner, QWidget *parent_form);
    ~TkqBaseForm() override;

    void place_controls();
    void theme_changed();

    // A standard themed dialog button; the caller parents, places and
    // connects it.
    TkqButton *add_button(const QString &caption, bool is_default, bool is_cancel);
    void remove_button(TkqButton *button);
    QSize button_size() const;

    int ppi() const;
    int scale(int px) const;
    // A size the form asks for, made no larger than the work area it shows
    // on (its parent form's before it is shown): a form that sets its own
    // size keeps its buttons on a small screen.
    QSize within_work_area(const QSize &wanted) const;
    int scale_font_size(int pt) const;

    QString get_caption() const { return windowTitle(); }
    void set_caption(const QString &text);
    int real_top() const { return m_real_top; }
    int top_offs() const { return m_top_offs; }
    bool show_close() const { return m_show_close; }
    void set_show_close(bool value);
    QString fixed_theme() const { return m_fixed_theme; }
    void set_fixed_theme(const QString &key) { m_fixed_theme = key; }
    bool draw_border() const { return m_draw_border; }
    void set_draw_border(bool value);
    int close_modalresult() const { return m_close_modalresult; }
    void set_close_modalresult(int value) { m_close_modalresult = value; }
    bool inited() const { return m_inited; }
    bool active() const { return m_active; }
    QWidget *parent_form() const { return m_parent_form.data(); }
    TkqCloseButton *close_button() const { return m_close_btn; }
    QLabel *caption_label() const { return m_cap_label; }
    const QList<TkqButton *> &buttons() const { return m_buttons; }
    TArgb border_color() const { return m_border_color; }
    TArgb inactive_border_color() const { return m_inactive_border_color; }

    // For forms laid out as if a native caption were above them: moves every
    // child but the caption and close button down by real_top and grows the
    // form by as much.
    void _adjust_top_for_controls();
    // Theme colours on the plain labels and lists of such a form.
    void _apply_theme();

    // Cancel (2), never QDialog's 0.
    void reject() override;
    // Shown modal, the keys typed straight after the command that opened it
    // reach it (exec_modal).
    int exec() override;

protected:
    // Hooks, all empty in the base.
    virtual void do_init() {}
    virtual void do_uninit() {}
    virtual void do_theme_changed() {}
    virtual void do_place_controls() {}
    virtual void do_ppi_changed() {}
    virtual void do_language_changed() {}
    // false: the window is kept above no other window.
    virtual bool do_create_params() { return true; }

    // The close button's action.
    void close_clicked();

    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finish_create();
    // The form, before set-up its parent form or the main form: whose PPI
    // scales it.
    const QWidget *scaling_form() const;
    void set_active(bool value);
    void watch_screen(QScreen *screen);
    void dpi_changed();
    void apply_button_theme(TkqButton *button) const;
    void begin_move(const QPointF &global_pos);

    TArgb m_border_color = 0;
    TArgb m_inactive_border_color = 0;
    int m_top_offs = 0;
    TkqCloseButton *m_close_btn = nullptr;
    bool m_show_close = true;
    QString m_fixed_theme;
    QLabel *m_cap_label = nullptr;
    QList<TkqButton *> m_buttons;
    int m_top_border = 0;
    bool m_active = false;
    bool m_inited = false;
    int m_real_top = 0;
    int m_last_ppi = 0;
    qreal m_last_dpr = 0;
    bool m_changing_ppi = false;
    bool m_draw_border = true;
    int m_close_modalresult = MR_CANCEL;
    QPointer<QWidget> m_parent_form;
    bool m_registered = false;
    QMetaObject::Connection m_screen_change;
    QMetaObject::Connection m_screen_dpi;
};

// The work area of the screen a window stands on; empty without a screen.
QRect work_area_of(const QWidget *window);
// Keeps a top-level window on its work area that way; a maximised or
// full-screen window is the window system's to place.
void keep_on_work_area(QWidget *window);
