#pragma once
// The "Connections" page of the settings dialog: the switch of the local
// AI-app service for the signed-in account, the account's connections, and
// one connection's details (scope, permission, last access, recent activity
// with links to recovery points) with its actions. The page keeps no
// controls between builds: a one-second refresh rebuilds it whenever what it
// would show changed. Every change goes through TkqLocalService. Main
// thread.

#include "service/service_access.h"
#include "service/views/service_controls.h"

#include <memory>

class TkqKitTimer;
class TkqLocalService;

class TkqServiceView : public TkqServicePage
{
public:
    // service: null for the program's one service.
    TkqServiceView(QWidget *owner, QWidget *form, TkqLocalService *service = nullptr);
    ~TkqServiceView() override;

    // Runs the connect wizard for the folder (from the library's folder menu).
    void connect_group(const QString &group);
    void show_connection(const QString &id);
    void language_changed();
    void refresh(bool force);
    // The one-second tick.
    void on_timer();

    QString detail() const { return m_detail; }
    bool wizard_open() const { return m_wizard; }
    const QString &signature() const { return m_signature; }
    QString status_text(const TkqJson &record);
    // Tests: the service object behind the page (a restart makes a new one).
    void set_service(TkqLocalService *service) { m_service = service; }

protected:
    void init_view(QWidget *form) override;
    void done_view() override;
    void showEvent(QShowEvent *event) override;

private:
    TkqLocalService &service() const;
    bool has_account() const;
    bool same_account(const QString &account) const;
    void check_account();
    void reload();
    QString make_signature();
    const TkqJson *record_of(const QString &id) const;
    const TkqJson *pause_of(const TkqJson &record, QString &key) const;
    bool setup_available(const QString &id);
    QString folder_label(const QString &id, const QString &name) const;
    QString activity_label(const TkqJson &entry) const;
    int64_t last_used(const QString &id);

    void build_page();
    void build_list(int left, int width);
    void build_details(const TkqJson &record, int left, int width);
    int add_value(const QString &value);

    void on_toggle();
    void connect_app();
    void confirm_enable(bool wait);
    void continue_after_start();
    void open_wizard(const TkqJson *record, int step, bool setup_only);
    void on_reset_token();
    void on_disconnect();
    void on_resume();
    void open_history(const QString &document_id, const QString &history_id);
    void action_failed();
    void focus_key(const QString &key);

    TkqLocalService *m_service = nullptr;
    std::unique_ptr<TkqKitTimer> m_timer;
    TkqJson m_records = TkqJson::array();
    TkqJson m_choices = TkqJson::array();
    TkqJson m_activity = TkqJson::array();
    TkqJson m_pauses = TkqJson::object();
    QHash<QString, QString> m_names;
    QStringList m_values;
    QString m_account;
    QString m_detail;
    QString m_signature;
    QString m_pending_group;
    bool m_wizard = false;
    bool m_busy = false;
    bool m_waiting_for_start = false;
    bool m_inited = false;
};

// Activity labels and titles, as the details page shows them.
QString service_activity_title(const TkqJson &entry);
