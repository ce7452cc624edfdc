#pragma once
// The publishing account chooser: a box showing the chosen account that
// drops down a menu of all accounts, and a link that leads to adding one.
// OK with an account: choice().account is a copy the caller owns; OK with
// the wish to add one: choice().go_add_account. Cancel: neither.

#include "export/export_dialogs.h"
#include "ui/base_form.h"

#include <QtGui/QAction>

#include <optional>

class QMenu;
class TkqButton;
class TkqKitTimer;
class TkqLinkLabel;
class TkqPublishingAccountBox;

// A menu item that stands for one account.
class TkqMenuItem : public QAction
{
public:
    using QAction::QAction;
    QString m_uid;
};

class TPublishingForm : public TkqBaseForm
{
public:
    TPublishingForm(QWidget *owner, QWidget *parent_form);
    ~TPublishingForm() override;

    TkqPublishingChoice choice() const;

    // The box was pressed: the menu opens 200 ms later unless it is open.
    void account_box_pressed();
    // The menu item of uid was picked.
    void pick_account(const QString &uid);
    // A link of the label was clicked.
    void link_clicked(const QString &target);

    QMenu *popmenu_accounts() const { return m_popmenu_accounts; }
    bool showing_account_menu() const { return m_showing_account_menu; }
    QString account_label_text() const;
    TkqButton *btn_done() const { return m_btn_done; }
    TkqButton *btn_cancel() const { return m_btn_cancel; }
    TkqLinkLabel *lbl_addaccount() const { return m_lbl_addaccount; }

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;

private:
    void display();
    void rebuild_menu();
    void open_menu();
    void menu_closed();

    QMenu *m_popmenu_accounts = nullptr;
    TkqPublishingAccountBox *m_shape_account = nullptr;
    TkqLinkLabel *m_lbl_addaccount = nullptr;
    QWidget *m_shape_line = nullptr;
    TkqButton *m_btn_done = nullptr;
    TkqButton *m_btn_cancel = nullptr;
    TkqKitTimer *m_open_timer = nullptr;
    TkqKitTimer *m_closed_timer = nullptr;
    std::optional<TkqPublishingAccount> m_publishing_account;
    bool m_showing_account_menu = false;
    bool m_go_add_account = false;
};

// Runs the chooser over parent_form.
TkqPublishingChoice run_publishing_form(QWidget *parent_form);
