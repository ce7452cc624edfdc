#pragma once
// The connect wizard: the modal dialog in which the user connects an outside
// AI application to the local service. A new connection runs four steps: 0
// the app and the connection's name, 1 what to share, 2 the permission, 3 the
// app's setup (masked texts, copies of the real ones, the install link, the
// live connection status). The Connections page also opens it on an existing
// connection at step 1 or 2, or at step 3 alone to show the setup again.
// Every change of a connection goes through TkqLocalService::save_connection.

#include "service/service_access.h"
#include "ui/base_form.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

class QLineEdit;
class TkqButton;
class TkqCheckBox;
class TkqKitTimer;
class TkqLocalService;
class TkqRadioButton;
class TkqServiceFolderPicker;
class TkqServicePage;

// The wizard's client height on a work area that high (device pixels; scale
// turns design pixels into them): 130 less than the work area, from 360 to
// 590. A screen too short to leave 130 spare keeps only 40, so that the
// setup step shows its card's text rather than a sliver at the page's foot.
int service_wizard_height(int work, const std::function<int(int)> &scale);

class TServiceWizardForm : public TkqBaseForm
{
public:
    TServiceWizardForm(QWidget *owner, QWidget *parent_form, TkqLocalService *service);
    ~TServiceWizardForm() override;

    // initial: the record being edited, or null for a new connection.
    void setup(const TkqJson *initial, int step, bool setup_only, const QString &preset_group);
    bool valid_account() const;
    void show_step(int step);

    int step() const { return m_step; }
    TkqServicePage *body() const { return m_body; }
    bool finished() const { return m_finished; }
    bool created() const { return m_created; }
    const TkqJson &saved_record() const { return m_record; }
    const TkqJson &options() const { return m_options; }
    TkqButton *back_button() const { return m_back; }
    TkqButton *cancel_button() const { return m_cancel; }
    TkqButton *next_button() const { return m_next; }
    // The timer's tick, as it runs every second.
    void on_timer();
    bool can_continue() const;

protected:
    void do_init() override;
    void do_uninit() override;
    void do_theme_changed() override;
    void do_place_controls() override;
    void do_ppi_changed() override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    void build_step();
    void build_app_step(int left, int width, int y);
    void build_scope_step(int left, int width, int y);
    void build_permission_step(int left, int width, int y);
    void build_setup_step(int left, int width, int y);
    void refresh_step();
    void update_buttons();
    void update_next();
    void update_status();
    void collect_step();
    void next_step();
    void previous_step();
    bool confirm_locks();
    void focus_step();
    void clear_step_controls();
    QString current_configuration();
    QString client() const;
    void copy_text(TkqButton *button, const QString &text);
    void install_in_app();
    void on_client(int index);
    void on_scope(bool all);
    void on_permission(bool write);
    void on_unlock(const QString &folder, const QStringList &locked);
    void action_failed();
    void close_with(int result);

    TkqLocalService *m_service = nullptr;
    TkqServicePage *m_body = nullptr;
    TkqButton *m_back = nullptr;
    TkqButton *m_cancel = nullptr;
    TkqButton *m_next = nullptr;
    std::unique_ptr<TkqKitTimer> m_timer;
    QLineEdit *m_name = nullptr;
    TkqRadioButton *m_all = nullptr;
    TkqRadioButton *m_pick = nullptr;
    TkqRadioButton *m_read = nullptr;
    TkqRadioButton *m_write = nullptr;
    TkqCheckBox *m_locked = nullptr;
    TkqCheckBox *m_recursive = nullptr;
    TkqCheckBox *m_ack = nullptr;
    TkqCheckBox *m_create_folders = nullptr;
    TkqCheckBox *m_move_folders = nullptr;
    TkqServiceFolderPicker *m_picker = nullptr;
    TkqButton *m_copy = nullptr;
    int m_status_item = -1;
    QStringList m_clients;
    TkqJson m_options = TkqJson::object();
    TkqJson m_initial; // null for a new connection
    TkqJson m_record;
    TkqJson m_generations = TkqJson::object();
    TkqJson m_choices = TkqJson::array();
    QHash<QString, QString> m_names;
    QSet<QString> m_confirmed_locks;
    QString m_account;
    QString m_folder;
    bool m_subfolders = true;
    bool m_include_locked = false;
    int m_step = 0;
    int m_initial_step = 0;
    bool m_setup_only = false;
    bool m_busy = false;
    bool m_finished = false;
    bool m_created = false;
};

// Runs the wizard modally over parent; true when the user finished it. A
// connection made in a wizard that was not finished is revoked again.
bool run_service_wizard(QWidget *parent, TkqLocalService *service, const TkqJson *record, int step,
                        const QString &preset_group, bool setup_only);

// Tests: called with each wizard once it shows (empty: nothing).
void set_service_wizard_observer(std::function<void(TServiceWizardForm *)> observer);
