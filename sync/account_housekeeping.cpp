// The account housekeeping tasks of the sync scheduler.

#include "sync/account_housekeeping.h"

#include "core/messages.h"
#include "core/options.h"
#include "core/user_mgr.h"
#include "library/ai_sync_events.h"
#include "library/database.h"
#include "sync/api_caller.h"
#include "sync/api_scheduler.h"
#include "sync/user_mgr.h"

#include <QtCore/QFileInfo>

#include <optional>

namespace {

constexpr int64_t kHousekeepingDay = 86400;
// In seconds: 360 * 86400, so 360 days. A token with less time left than this is refreshed, with
// at least a day between attempts.
constexpr int64_t kHousekeepingRefreshBelow = 31104000;
// Sixteen minutes between routine downloads of the user record, and likewise of the settings.
constexpr int64_t kHousekeepingRecordSeconds = 960;
// A failed download sets its clock back this far: the next comes a minute
// later.
constexpr int64_t kHousekeepingRetryBack = 900;
// These delays count seconds from the scheduler's start time and spread the first requests out:
// settings after 3, the record after 5, presence and notices after 9.
constexpr int64_t kHousekeepingSettingsDelay = 3;
constexpr int64_t kHousekeepingRecordDelay = 5;
constexpr int64_t kHousekeepingAliveDelay = 9;

// Null when the registered manager is of another type, so each caller tests the result before
// using it.
TkqUserMgr *housekeeping_user()
{
    return dynamic_cast<TkqUserMgr *>(&user_mgr());
}

// A lone tab is how the server's value says "no footer". It needs a mark of its own because
// apply_settings() takes an empty string as "nothing received" and would leave the old footer in
// place.
QString housekeeping_footer(const QString &footer)
{
    return footer == QLatin1String("\t") ? QString() : footer;
}

} // namespace

void IkqHousekeepingHooks::save_presets(const QString &presets_json)
{
    ai_sync_events().save_presets(presets_json);
}

// A null hooks argument is replaced by the default implementation, so m_hooks can be used without
// a test.
TkqAccountHousekeeping::TkqAccountHousekeeping(TkqAPIScheduler &scheduler, std::shared_ptr<IkqHousekeepingHooks> hooks)
    : m_scheduler(scheduler), m_hooks(hooks ? std::move(hooks) : std::make_shared<IkqHousekeepingHooks>())
{
    m_scheduler.set_housekeeping_check([this] { check_sync_alive(); });
}

TkqAccountHousekeeping::~TkqAccountHousekeeping()
{
    // The registered check captures this, so it has to be taken off before the object goes.
    m_scheduler.set_housekeeping_check({});
}

// Each task takes this pair when it starts and tests it with valid() later, so that a result is
// tied to the session and user it was asked for.
TkqAccountHousekeeping::Session TkqAccountHousekeeping::session() const
{
    return {m_scheduler.get_sync_session_id(), user_mgr().user_id()};
}

// False once the scheduler is stopping or the session or user has changed. The tasks call it after
// the server has answered, because the user may have signed out or switched during the request. It
// takes the session lock itself.
bool TkqAccountHousekeeping::valid(const Session &s) const
{
    if (m_scheduler.stopping())
        return false;
    const std::lock_guard lock(m_scheduler.session_lock());
    return m_scheduler.is_session_valid(s.id, s.user_id);
}

TDateTime TkqAccountHousekeeping::now() const
{
    return m_scheduler.clock().now();
}

// A time in the future, as after the clock was set back, counts as 0 seconds passed, so it makes
// nothing due early.
int64_t TkqAccountHousekeeping::since(TDateTime when) const
{
    const TDateTime at = now();
    return at < when ? 0 : seconds_between(when, at);
}

// The tasks share one pattern: body calls the server and leaves its result in a shared_ptr, then
// on_done reads it and updates the scheduler's fields. Busy flags are cleared only in on_done, so
// it has to run even when body returned early.
void TkqAccountHousekeeping::start(std::function<void()> body, std::function<void()> on_done)
{
    m_scheduler.run_one_shot(std::move(body), std::move(on_done));
}

void TkqAccountHousekeeping::check_sync_alive()
{
    // Runs on each scheduler tick and only starts tasks, without waiting for them. Apart from the
    // uploads the steps do not exclude each other, so one tick may start several. A busy flag is
    // set before its task starts, which keeps the next tick from starting the same one twice.
    TkqAPIScheduler &s = m_scheduler;
    if (s.stopping())
        return;

    // 1. One pending upload per tick.
    if (s.m_need_update_username.load() && !s.m_updating_username) {
        // With all three uploads pending, this tick starts the name. If that is still running at
        // the next tick, the first test fails and the avatar starts, then the settings.
        s.m_updating_username = true;
        upload_name();
    } else if (s.m_need_update_avatar.load() && !s.m_updating_avatar) {
        s.m_updating_avatar = true;
        upload_avatar();
    } else if (s.m_need_update_settings.load() && !s.m_updating_settings) {
        s.m_updating_settings = true;
        upload_settings();
    }

    // 2. The session token.
    if (s.m_token_seconds_left == 0) {
        // Zero asks for a check on every tick until one stores another number. refresh_token()
        // sets it to zero for that purpose.
        s.m_last_sync_token_seconds = now();
        if (!m_checking_token)
            check_token();
    } else if (since(s.m_last_sync_token_seconds) >= kHousekeepingDay) {
        // Stamped before the answer is known, so a failed daily check is not repeated until the
        // next day.
        s.m_last_sync_token_seconds = now();
        if (!m_checking_token)
            check_token();
    } else if (s.m_token_seconds_left < kHousekeepingRefreshBelow && !m_refreshing_token && !m_checking_token &&
               (m_last_token_refresh == 0 || since(m_last_token_refresh) >= kHousekeepingDay)) {
        // Reached only when no check is due. With 30000000 seconds left, below the limit of
        // 31104000, a refresh starts; with 31200000 it does not.
        refresh_token();
    }

    const int64_t running = since(s.m_start_time);
    // 3. Presence.
    if (since(s.m_last_sync_alive) >= s.m_sync_alive_interval && running > kHousekeepingAliveDelay) {
        // Stamped on sending, so a failed signal is not repeated before the next interval.
        s.m_last_sync_alive = now();
        signal_alive();
    }

    // 4. The user record; without a name it is fetched again after each one.
    if (!s.m_syncing_username && running > kHousekeepingRecordDelay) {
        // A routine fetch waits for the 960 seconds, any other does not. For a user with a name
        // whose record came 500 seconds ago nothing happens, unless m_need_sync_username is set;
        // then it is fetched at once.
        const bool routine = !user_mgr().name().isEmpty() && !s.m_need_sync_username.load();
        if (!routine || since(s.m_last_sync_username) >= kHousekeepingRecordSeconds) {
            s.m_syncing_username = true;
            download_user_record();
        }
    }

    // 5. Settings, never while local ones wait to go up.
    if (!s.m_need_update_settings.load() && !s.m_syncing_settings && running > kHousekeepingSettingsDelay &&
        (s.m_need_sync_settings.load() || since(s.m_last_sync_settings) >= kHousekeepingRecordSeconds)) {
        s.m_syncing_settings = true;
        download_settings();
    }

    // 6. Notices, once a day.
    if (since(s.m_last_check_notice) > kHousekeepingDay - 1 && running > kHousekeepingAliveDelay) {
        // since() gives whole seconds, so more than 86399 is the same as at least 86400. A failed
        // download also waits for the next day.
        s.m_last_check_notice = now();
        download_notices();
    }
}

// ---- Uploads ----

void TkqAccountHousekeeping::upload_name()
{
    const Session s = session();
    // Read before the task starts, so the task sends the name as it was at this moment.
    const QString name = user_mgr().name();
    auto done = std::make_shared<bool>(false);
    start(
        [this, s, name, done] {
            QString server_name, avatar_url;
            if (!api_caller().update_username_and_avatar(name, QString(), server_name, avatar_url) || !valid(s))
                return;
            *done = true;
            // Clears the saved request; the one in memory is cleared in the second function. The
            // name then stored is the one the server returned, which may differ from the one sent.
            db().save_info(QStringLiteral("sync_username"), false);
            if (TkqUserMgr *user = housekeeping_user())
                user->save_name(server_name);
        },
        [this, done] {
            // After a failure the request stays set while the busy flag is cleared, so a later
            // tick tries again.
            if (*done)
                m_scheduler.m_need_update_username = false;
            m_scheduler.m_updating_username = false;
        });
}

void TkqAccountHousekeeping::upload_avatar()
{
    const Session s = session();
    TkqUserMgr *user = housekeeping_user();
    // Without a usable manager the path stays empty, and the task then treats the request as one
    // with nothing to send.
    const QString file = user ? user->get_avatar_local_file() : QString();
    auto done = std::make_shared<bool>(false);
    start(
        [this, s, file, done] {
            if (file.isEmpty() || !QFileInfo(file).isFile()) {
                // Nothing to send: the request is dropped.
                if (valid(s)) {
                    *done = true;
                    db().save_info(QStringLiteral("sync_avatar"), false);
                }
                return;
            }
            QString server_name, avatar_url;
            if (!api_caller().update_username_and_avatar(QString(), file, server_name, avatar_url) || !valid(s))
                return;
            *done = true;
            db().save_info(QStringLiteral("sync_avatar"), false);
            // An empty address in the reply must not replace the stored one.
            if (TkqUserMgr *manager = housekeeping_user(); manager && !avatar_url.isEmpty())
                manager->save_avatar_url(avatar_url);
        },
        [this, done] {
            if (*done)
                m_scheduler.m_need_update_avatar = false;
            m_scheduler.m_updating_avatar = false;
        });
}

void TkqAccountHousekeeping::upload_settings()
{
    const Session s = session();
    auto done = std::make_shared<bool>(false);
    start(
        [this, s, done] {
            // Unlike the name, the settings are read inside the task, so a change made before it
            // runs is still sent.
            TkqOption &options = option();
            QString footer, publishing, image_size;
            int reading_speed = 0;
            // The publishing accounts go with their passwords: the account
            // keeps them for the user's other computers.
            if (!api_caller().update_settings(options.export_footer(),
                                              db().get_publishing_accounts_sync(),
                                              options.show_image_size(),
                                              options.reading_speed(),
                                              footer,
                                              publishing,
                                              image_size,
                                              reading_speed) ||
                !valid(s))
                return;
            *done = true;
            db().save_info(QStringLiteral("sync_settings"), false);
            // The server answers with its own view of the settings. only_changes is true, so the
            // footer, image size and publishing accounts are written only where they differ from
            // the local ones.
            apply_settings(s, footer, publishing, image_size, reading_speed, true);
        },
        [this, done] {
            if (*done)
                m_scheduler.m_need_update_settings = false;
            m_scheduler.m_updating_settings = false;
        });
}

// ---- The token ----

void TkqAccountHousekeeping::check_token()
{
    // While this is set, step 2 starts neither a second check nor a refresh.
    m_checking_token = true;
    const Session s = session();
    // -1 stands for "no usable answer" and keeps a failed request apart from a real answer of 0
    // seconds.
    auto seconds = std::make_shared<int64_t>(-1);
    start(
        [this, s, seconds] {
            int64_t left = 0;
            if (api_caller().token_seconds_left(left) && valid(s))
                *seconds = left;
        },
        [this, s, seconds] {
            // Cleared before the validity test. If the early return came first, the flag would
            // stay set after a change of user and block all later checks.
            m_checking_token = false;
            if (*seconds < 0 || !valid(s))
                return;
            // Limited before it is narrowed to int: 3000000000 seconds become 2147483647 instead
            // of overflowing.
            m_scheduler.m_token_seconds_left = int(std::min<int64_t>(*seconds, INT32_MAX));
            db().save_info(QStringLiteral("token_seconds"), m_scheduler.m_token_seconds_left);
        });
}

void TkqAccountHousekeeping::refresh_token()
{
    m_refreshing_token = true;
    // Stamped at the start, so a failed refresh also counts and the next attempt comes a day
    // later.
    m_last_token_refresh = now();
    const Session s = session();
    auto refreshed = std::make_shared<bool>(false);
    start(
        [this, s, refreshed] {
            QString token;
            // The session is tested before saving, so that a token fetched for one user is not
            // stored with the next.
            if (!api_caller().refresh_token(token) || token.isEmpty() || !valid(s))
                return;
            if (TkqUserMgr *user = housekeeping_user())
                user->save_token(token, QString());
            *refreshed = true;
        },
        [this, s, refreshed] {
            m_refreshing_token = false;
            if (!*refreshed || !valid(s))
                return;
            // The next tick checks the new token.
            m_scheduler.m_token_seconds_left = 0;
            db().save_info(QStringLiteral("token_seconds"), 0);
        });
}

// ---- Presence ----

void TkqAccountHousekeeping::signal_alive()
{
    const Session s = session();
    auto answer = std::make_shared<std::pair<int, int>>(-1, -1);
    start(
        [answer] {
            // The body stores nothing, so the session is tested only afterwards, where the answer
            // is applied. An interval of 0 or less keeps the current one.
            int count = 0, interval = 0;
            if (api_caller().sync_alive(count, interval))
                *answer = {count, interval};
        },
        [this, s, answer] {
            if (answer->first < 0 || !valid(s))
                return;
            m_scheduler.m_online_clients = answer->first;
            if (answer->second > 0)
                m_scheduler.m_sync_alive_interval = answer->second;
        });
}

// ---- Downloads ----

void TkqAccountHousekeeping::download_user_record()
{
    const Session s = session();
    // Three outcomes: no value means the fetch failed or the session ended, an empty string means
    // a record without presets, and any other text is the presets to save.
    auto outcome = std::make_shared<std::optional<QString>>();
    start(
        [this, s, outcome] {
            TkqUserInfo info;
            if (!api_caller().get_user_info(info) || !valid(s))
                return;
            if (TkqUserMgr *user = housekeeping_user())
                user->save(info.name,
                           info.avatar,
                           info.gender,
                           info.unionid,
                           info.apple_id,
                           info.user_id,
                           info.email,
                           info.login_type,
                           info.space,
                           info.used_space,
                           info.lock_password,
                           info.ai_privacy_shown,
                           info.mobile);
            *outcome = info.ai_preset;
        },
        [this, s, outcome] {
            m_scheduler.m_syncing_username = false;
            if (!valid(s))
                return;
            if (!outcome->has_value()) {
                // The clock counts in days, hence the division. It now reads as if the last fetch
                // was 900 seconds ago, so the 960 of a routine fetch are reached after 60 more. A
                // fetch that is not routine ignores this clock and may start on the next tick.
                m_scheduler.m_last_sync_username = now() - double(kHousekeepingRetryBack) / 86400.0;
                return;
            }
            m_scheduler.m_last_sync_username = now();
            m_scheduler.m_need_sync_username = false;
            if (!(*outcome)->isEmpty())
                m_hooks->save_presets(**outcome);
        });
}

void TkqAccountHousekeeping::download_settings()
{
    const Session s = session();
    auto done = std::make_shared<bool>(false);
    start(
        [this, s, done] {
            QString footer, publishing, image_size;
            int reading_speed = 0;
            if (!api_caller().get_settings(footer, publishing, image_size, reading_speed) || !valid(s))
                return;
            *done = true;
            // only_changes is false, so what was received is written even when it equals the local
            // value. Only the reading speed is compared in either case.
            apply_settings(s, footer, publishing, image_size, reading_speed, false);
        },
        [this, s, done] {
            m_scheduler.m_syncing_settings = false;
            if (!valid(s))
                return;
            if (*done) {
                m_scheduler.m_last_sync_settings = now();
                m_scheduler.m_need_sync_settings = false;
            } else {
                // As with the user record, the next routine attempt comes 60 seconds later; if
                // m_need_sync_settings is still set, the next tick may try again.
                m_scheduler.m_last_sync_settings = now() - double(kHousekeepingRetryBack) / 86400.0;
            }
        });
}

// Serves both the reply to an upload and a download. An empty text or a speed of 0 or less means
// the server sent no value, and the local setting stays.
void TkqAccountHousekeeping::apply_settings(const Session &s, const QString &footer, const QString &publishing,
                                            const QString &image_size, int reading_speed, bool only_changes)
{
    TkqOption &options = option();
    if (!footer.isEmpty() && (!only_changes || footer != options.export_footer()))
        options.set_export_footer(housekeeping_footer(footer));
    if (reading_speed > 0 && reading_speed != options.reading_speed())
        options.set_reading_speed(reading_speed);
    if (!image_size.isEmpty() && (!only_changes || image_size != options.show_image_size()))
        options.set_show_image_size(image_size);
    if (!publishing.isEmpty() && (!only_changes || publishing != db().get_publishing_accounts_sync())) {
        // This runs inside a task's body, so the reload is queued to the main thread, and only if
        // the accounts could be stored.
        if (db().set_publishing_accounts_sync(publishing))
            m_scheduler.queue_to_main_thread([this, s] {
                // Tested once more because the session may end between queueing and running.
                if (valid(s))
                    m_hooks->reload_publishing_accounts();
            });
    }
}

void TkqAccountHousekeeping::download_notices()
{
    const Session s = session();
    auto fresh = std::make_shared<bool>(false);
    start(
        [this, s, fresh] {
            TkqDictArray notices;
            if (!api_caller().notice(notices) || !valid(s))
                return;
            for (const auto &notice : notices) {
                // Entries may be null and are skipped. One accepted notice is enough to set the
                // flag.
                if (notice && db().message_add(*notice))
                    *fresh = true;
            }
        },
        [this, s, fresh] {
            // Posted once for the whole batch, however many notices were added, and not at all
            // when none was.
            if (*fresh && valid(s))
                messages().post_message(MSG_CHECK_SERVER_MESSAGE);
        });
}
