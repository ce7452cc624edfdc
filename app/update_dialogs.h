#pragma once
// The small dialogs of the update check: the offer of a newer build, the
// notice that the program is current, and the about dialog; and the two
// operations the main window runs when a check reports.

#include "ui/base_form.h"

class QLabel;
class TkqButton;
class TkqCheckBox;

// The picture, title, hint and automatic-check box both update dialogs share.
class TkqUpdateNoticeForm : public TkqBaseForm
{
    Q_OBJECT
public:
    TkqUpdateNoticeForm(QWidget *owner, QWidget *parent_form);

    // Whether the box for automatic checks is ticked.
    bool get_check_update() const;

    QLabel *picture() const { return m_image; }
    QLabel *title_label() const { return m_title; }
    QLabel *hint_label() const { return m_hint; }
    TkqCheckBox *check_box() const { return m_checkupdate; }

protected:
    // Makes the shared controls; the caller applies the UI texts after.
    void init_notice();
    void uninit_notice();
    void do_theme_changed() override;
    // Lays out down to the check box; its bottom.
    int place_notice();

private:
    QLabel *m_image = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_hint = nullptr;
    TkqCheckBox *m_checkupdate = nullptr;
};

class TUpdateForm : public TkqUpdateNoticeForm
{
    Q_OBJECT
public:
    TUpdateForm(QWidget *owner, QWidget *parent_form);
    ~TUpdateForm() override;

    TkqButton *ok_button() const { return m_btn_ok; }
    TkqButton *cancel_button() const { return m_btn_cancel; }

protected:
    void do_init() override;
    void do_uninit() override;
    void do_place_controls() override;
    void do_ppi_changed() override;

private:
    TkqButton *m_btn_ok = nullptr;
    TkqButton *m_btn_cancel = nullptr;
};

class TUpToDateForm : public TkqUpdateNoticeForm
{
    Q_OBJECT
public:
    TUpToDateForm(QWidget *owner, QWidget *parent_form);
    ~TUpToDateForm() override;

protected:
    void do_init() override;
    void do_uninit() override;
    void do_place_controls() override;
    void do_ppi_changed() override;
    void keyPressEvent(QKeyEvent *event) override;
};

class TAboutForm : public TkqBaseForm
{
    Q_OBJECT
public:
    TAboutForm(QWidget *owner, QWidget *parent_form);
    ~TAboutForm() override;

    QLabel *picture() const { return m_image; }
    QLabel *name_label() const { return m_name; }
    QLabel *version_label() const { return m_version; }
    QLabel *notice_label(int index) const { return index == 0 ? m_copyright : m_copyright2; }

protected:
    void do_init() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *m_image = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_version = nullptr;
    QLabel *m_copyright = nullptr;
    QLabel *m_copyright2 = nullptr;
};

// The address the offer of a newer build opens: the product site's
// download page.
QString update_download_url();

// The offer of a newer build over main_window: on OK the main window leaves
// full screen and the download page opens in the browser; nothing is
// started here. In every case the setting autoupdate takes the dialog's
// box. The modal result. Main thread.
int show_update_offer(QWidget *main_window);
// The notice that the program is current; the setting autoupdate takes the
// dialog's box. The modal result. Main thread.
int show_up_to_date(QWidget *main_window);
// The about dialog. Main thread.
int show_about(QWidget *main_window);
