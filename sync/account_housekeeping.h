#pragma once
// The account housekeeping of the sync scheduler: the first check of every
// tick starts, each on a one-shot worker of its own, the pending uploads of
// the user name, the avatar and the synced settings; the check and refresh
// of the session token; the presence signal; the downloads of the user
// record, the synced settings and the server notices. Each task has its own
// clock or in-flight flag, and no two of the same task run at once.
//
// Scheduler fields change on the main thread only: a worker hands its
// outcome to its on-done handler. What a worker stores for the account (the
// record, the settings, notices) is applied only while the sign-in it
// started for still holds.

#include "core/date_time.h"

#include <QtCore/QString>

#include <cstdint>
#include <functional>
#include <memory>

class TkqAPIScheduler;

// What housekeeping hands on to the rest of the program. Main thread.
class IkqHousekeepingHooks
{
public:
    virtual ~IkqHousekeepingHooks() = default;
    // The account's AI presets text (the AI catalogue stores it).
    virtual void save_presets(const QString &presets_json);
    // The publishing accounts changed: their cache reads them again.
    virtual void reload_publishing_accounts() {}
};

class TkqAccountHousekeeping
{
public:
    // Becomes the scheduler's first check; must outlive its workers.
    explicit TkqAccountHousekeeping(TkqAPIScheduler &scheduler, std::shared_ptr<IkqHousekeepingHooks> hooks = {});
    ~TkqAccountHousekeeping();
    TkqAccountHousekeeping(const TkqAccountHousekeeping &) = delete;
    TkqAccountHousekeeping &operator=(const TkqAccountHousekeeping &) = delete;

    // Main thread, from the tick.
    void check_sync_alive();

    bool token_check_running() const { return m_checking_token; }
    bool token_refresh_running() const { return m_refreshing_token; }

private:
    struct Session {
        uint32_t id = 0;
        QString user_id;
    };
    Session session() const;
    // The session still holds and shut-down was not asked; takes the
    // session lock.
    bool valid(const Session &s) const;
    TDateTime now() const;
    int64_t since(TDateTime when) const;
    // Runs body on a one-shot worker and then on_done on the main thread
    // while the session holds (done_always: also when it does not).
    void start(std::function<void()> body, std::function<void()> on_done);

    void upload_name();
    void upload_avatar();
    void upload_settings();
    void check_token();
    void refresh_token();
    void signal_alive();
    void download_user_record();
    void download_settings();
    void download_notices();
    // Stores the synced settings the server answered.
    void apply_settings(const Session &s, const QString &footer, const QString &publishing, const QString &image_size,
                        int reading_speed, bool only_changes);

    TkqAPIScheduler &m_scheduler;
    std::shared_ptr<IkqHousekeepingHooks> m_hooks;
    bool m_checking_token = false;
    bool m_refreshing_token = false;
    // The last token refresh: a server that hands out tokens of under 360
    // days would otherwise be asked for a new one every few ticks.
    TDateTime m_last_token_refresh = 0;
};
