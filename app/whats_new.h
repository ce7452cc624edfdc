#pragma once
// The one-time "What's New" dialog after an upgrade from an early build.
// The build last registered lives in the info table ("last_installed_ver");
// saving a sign-in token registers the running build too, so a user who
// signs in on a fresh installation never sees the dialog.

#include "ui/base_form.h"

#include <mutex>
#include <optional>

class QLabel;
class TkqButton;

class TkqWhatsNew
{
public:
    // cur_ver: the running program's build number.
    explicit TkqWhatsNew(int cur_ver);

    // Whether the dialog is due; when it is, the running build is registered
    // at once, so it is due only once.
    bool check_for_whatsnew();
    // Stores the running build as the last registered one. Any thread.
    void register_cur_ver();
    // When the dialog is due: shows it a second later on the main thread,
    // and posts MSG_WHATS_NEW_ACCEPTED when the user takes its button.
    void show_whatsnew();

    bool should_show_whatsnew() const;
    int last_installed_ver() const;
    int cur_ver() const { return m_cur_ver; }

private:
    mutable std::mutex m_lock;
    int m_last_installed_ver = 0;
    const int m_cur_ver;
    bool m_should_show_whatsnew = false;
};

// Creates the record at start-up and lets token saves register the running
// build; cur_ver in place of the program's own build number (tests).
void init_whats_new(std::optional<int> cur_ver = std::nullopt);
// The record; made on first use (safely, from any thread) when start-up has
// not made it.
TkqWhatsNew &get_whats_new();
// Forgets the record and the token-save hook (shut-down and tests).
void free_whats_new();

class TWhatsNewForm : public TkqBaseForm
{
    Q_OBJECT
public:
    TWhatsNewForm(QWidget *owner, QWidget *parent_form);
    ~TWhatsNewForm() override;

    QLabel *picture() const { return m_image; }
    TkqButton *try_button() const { return m_btn_try; }

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;

private:
    QLabel *m_image = nullptr;
    TkqButton *m_btn_try = nullptr;
};
