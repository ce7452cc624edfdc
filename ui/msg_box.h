#pragma once
// The program's one themed modal message box, and the four ways to show
// it. The box has no texts of its own: callers pass the prompt, the caption
// and one caption per button kind in the set (in the kinds' order, normally
// from the UI texts); a missing caption takes the kind's standard text. The
// last button made is the Cancel button (Escape clicks it), the default
// kind's button the one Enter clicks. Without a parent form the box is
// centred on the main form. The modal loop keeps running queued closures
// and hub messages.

#include "core/msg_box.h"
#include "ui/base_form.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <memory>

class QLabel;
class TkqCheckBox;

// The modal result a button kind gives.
int msg_button_result(TkqMsgButton kind);
// The kind's standard caption, for a caption the caller left out.
QString msg_button_standard_caption(TkqMsgButton kind);
// The picture resource of a dialog type; empty for the custom type.
QString msg_box_icon_name(TkqMsgDlgType type);

class TMsgBoxForm : public TkqBaseForm
{
public:
    TMsgBoxForm(QWidget *owner, QWidget *parent_form);

    // A box ready to show: laid out, themed and centred. warning_texts:
    // the warnings to tick before the first button enables (then always the
    // warning icon, and no apply-to-all box).
    static std::unique_ptr<TMsgBoxForm> make(const QString &text, const QString &caption, TkqMsgDlgType dlg_type,
                                             int buttons, TkqMsgButton def_button,
                                             const QStringList &custom_button_captions,
                                             const QString &apply_to_all_caption, QWidget *parent_form,
                                             const QStringList &warning_texts = {});

    void create_buttons(int buttons, TkqMsgButton def_button, const QStringList &custom_button_captions);
    void create_apply_to_all(const QString &apply_to_all_caption);
    void create_warnings(const QStringList &warning_texts);

    QLabel *lbl_prompt = nullptr;
    QLabel *Image1 = nullptr;
    const QList<TkqButton *> &box_buttons() const { return m_buttons; }
    TkqCheckBox *apply_to_all_box() const { return m_cb; }
    const QList<TkqCheckBox *> &warning_boxes() const { return m_warning_cbs; }
    bool icon_shown() const { return m_icon_shown; }

protected:
    void do_init() override;
    void do_theme_changed() override;
    void do_ppi_changed() override;
    void showEvent(QShowEvent *event) override;

private:
    void set_icon(TkqMsgDlgType type);
    void update_confirm_button();

    QList<TkqButton *> m_buttons;
    TkqCheckBox *m_cb = nullptr;
    QList<TkqCheckBox *> m_warning_cbs;
    bool m_icon_shown = false;
    QPixmap m_icon;
};

int msg_box(const QString &text, const QString &caption, TkqMsgDlgType dlg_type, int buttons, TkqMsgButton def_button,
            const QStringList &custom_button_captions, QWidget *parent_form = nullptr);
int msg_box_apply_to_all(const QString &text, const QString &caption, TkqMsgDlgType dlg_type, int buttons,
                         TkqMsgButton def_button, const QStringList &custom_button_captions,
                         const QString &apply_to_all_caption, bool &apply_to_all, QWidget *parent_form = nullptr);
int msg_box_ex(const QString &text, const QString &caption, TkqMsgDlgType dlg_type, int buttons,
               TkqMsgButton def_button, const QStringList &custom_button_captions, const QString &apply_to_all_caption,
               bool &apply_to_all, QWidget *parent_form = nullptr);
int msg_box_with_warnings(const QString &text, const QString &caption, const QStringList &warning_texts, int buttons,
                          TkqMsgButton def_button, const QStringList &custom_button_captions,
                          QWidget *parent_form = nullptr);

// At start-up: puts this box behind the lower layers' requests and shows
// every database error the hub reports as a warning box, one at a time.
void register_msg_box();
// Tests: takes both back.
void unregister_msg_box();
