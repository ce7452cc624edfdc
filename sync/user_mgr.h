#pragma once
// The one object that knows who is signed in on this computer: the session
// token every cloud call carries, the account record the server reports, a
// per-device identifier, and the avatar picture, cached as a file and
// downloaded when missing. It keeps all of it in the info table so that a
// restart keeps the user signed in, stores the token enciphered under the
// device identifier, and decides what a new sign-in does to the local
// library: the same account keeps everything, another account wipes it, and
// only after the caller confirmed that unsent changes may go.
//
// The record is guarded by a lock of its own: workers store what the server
// answered while windows read it, and readers get copies. Every hub post
// and every picture load happens on the main thread.

#include "core/user_mgr.h"
#include "sync/sync_clock.h"

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class TkqAPIScheduler;

// What the user manager asks of the rest of the program. The defaults reach
// the program's own parts; tests put a recording one in their place.
class TkqUserMgrNeighbours
{
public:
    virtual ~TkqUserMgrNeighbours() = default;
    virtual TkqAPIScheduler &scheduler();
    // The local AI-app service forgets the account's state.
    virtual void reset_local_service_account();
    // The scheduler ends its session and forgets staged uploads.
    virtual void clear_attachment_upload_cache();
    // The database deletes every row of the account.
    virtual void clear_database();
    // The scheduler starts a new session.
    virtual void reset_sync_session();
    // Every setting goes back to its default.
    virtual void reset_settings();
    virtual void clear_publishing_accounts();
    // The publishing accounts' cache reads the list again (through the
    // registered reloader; nothing before one is registered).
    virtual void reload_publishing_accounts();
    // The what's-new record notes the running build (through the
    // registered recorder; nothing before one is registered).
    virtual void register_cur_ver();
    // The pixels per inch the avatar is drawn for: the main window's, the
    // primary screen's until there is one.
    virtual int picture_ppi();
};

// The what's-new record registers how it notes the running build; null
// unregisters it. Called on the thread that saves a token.
using TkqCurVerRecorder = std::function<void()>;
void set_cur_ver_recorder(TkqCurVerRecorder recorder);

// The program registers how the publishing accounts' cache is read again
// (it lives in a layer above this one); null unregisters it. Registered
// before any worker runs; called on the thread that saved the change.
using TkqPublishingAccountsReloader = std::function<void()>;
void set_publishing_accounts_reloader(TkqPublishingAccountsReloader reloader);

// Where the built-in "default_avatar" picture comes from: the program
// registers its picture cache here; until then the default is a null
// picture. Main thread.
using TkqDefaultAvatarProvider = std::function<QImage(int ppi)>;
void set_default_avatar_provider(TkqDefaultAvatarProvider provider);

// The main window registers where its pixels per inch come from while it
// exists (null unregisters; an answer of 0 or less counts as none). Main
// thread.
using TkqPictureppiProvider = std::function<int()>;
void set_picture_ppi_provider(TkqPictureppiProvider provider);

class TkqUserMgr final : public IkqUserMgr
{
public:
    // The outcome of save_token.
    enum class SaveTokenResult {
        stored,
        // Another account signs in while the previous one has changes the
        // server has not received: nothing was stored. pending_changes holds
        // their count; save again with confirmed_wipe to throw them away.
        needs_confirmation,
    };

    // The outcome of a browser sign-in hand-back.
    enum class HandBackResult {
        // Not a hand-back this program asked for (or not one at all):
        // nothing was handed out.
        refused,
        // token and user_id hold the sign-in.
        accepted,
        // The account has reached its device limit; nothing to store.
        device_limit,
    };

    // Main thread. Loads the device identifier, the token and the record,
    // plans the first avatar load 1500 ms later, lets the scheduler try
    // uploads again (creating it through the neighbours) and registers
    // itself as the program's user manager.
    explicit TkqUserMgr(std::shared_ptr<TkqUserMgrNeighbours> neighbours = {},
                        std::shared_ptr<TkqSyncClock> clock = {});
    ~TkqUserMgr() override;
    TkqUserMgr(const TkqUserMgr &) = delete;
    TkqUserMgr &operator=(const TkqUserMgr &) = delete;

    // ---- Readers; any thread ----
    bool signed_in() const override;
    QString token() const override;
    QString user_id() const override;
    QString name() const override;
    int64_t space() const override;
    int64_t used_space() const override;
    QString lock_password_md5() const override;
    QImage avatar() const;
    QString device_uuid() const override { return m_device_uuid; }
    int gender() const;
    QString avatar_url() const;
    QString unionid_id() const;
    QString apple_id() const;
    QString email() const;
    int login_type() const;
    bool email_login() const { return login_type() == 3; }
    bool wechat_login() const { return login_type() == 1; }
    bool apple_login() const { return login_type() == 2; }
    bool google_login() const { return login_type() == 4; }
    bool ai_privacy_shown() const override;
    QString mobile() const;

    // ---- Sign-in and sign-out ----
    // Stores a new session token. With a user id other than the one held,
    // the previous account's local data are wiped first; while it has
    // changes the server has not received, only with confirmed_wipe. An
    // empty user id (a token refresh) changes the token alone. The main
    // thread for a sign-in; a worker may refresh.
    SaveTokenResult save_token(const QString &token, const QString &user_id, bool confirmed_wipe = false,
                               int *pending_changes = nullptr);
    // Main thread. Keeps the user id, name, gender, login type, union and
    // Apple ids, so that the same account finds its library again.
    void sign_out() override;

    // A browser sign-in starts (the Google and Apple buttons): for the next
    // 10 minutes one hand-back that carries the state given here ("nivra."
    // and 32 random hexadecimal digits, sent to the browser with the
    // sign-in) is accepted. A new sign-in replaces the one before. Main
    // thread.
    QString begin_browser_sign_in();
    // Gives out the hand-back's token and user id only while nobody is
    // signed in and the browser sign-in begun in this process less than 10
    // minutes ago waits, and only when the hand-back carries that sign-in's
    // state; the sign-in is used up by any such answer. Hand-backs without
    // its state are refused and leave it waiting. Stores nothing. Main
    // thread.
    HandBackResult take_login_hand_back(const QString &url, QString &token, QString &user_id);

    // ---- The record the server reports; any thread ----
    // Nothing while signed out. Each field that differs is stored; when one
    // did, MSG_USER_INFO_CHANGED is posted and the avatar is loaded again.
    void save(const QString &name, const QString &avatar_url, int gender, const QString &unionid_id,
              const QString &apple_id, const QString &user_id, const QString &email, int login_type, int64_t space,
              int64_t used_space, const QString &lock_password, bool ai_privacy_shown, const QString &mobile);
    void save_name(const QString &name);
    void save_avatar_url(const QString &avatar_url);
    // Also while signed out.
    void save_space(int64_t space, int64_t used_space);
    void save_email_login();
    void set_email(const QString &value);
    void save_lock_password(const QString &lock_password) override;
    void save_mobile(const QString &mobile);

    // ---- Changes made by the user; main thread ----
    void update_name(const QString &name);
    void update_avatar(const QImage &avatar);
    void update_ai_privacy_shown() override;

    // ---- The avatar ----
    // The data folder followed by the MD5 of the current URL (of the empty
    // text for get_empty_avatar_local_file).
    QString get_avatar_local_file() const;
    static QString get_empty_avatar_local_file();
    // (Re)loads the picture, downloading it on a worker when its file is
    // missing. Main thread (queued there from any other).
    void check_avatar();

private:
    struct Record {
        QString token;
        QString name;
        int gender = 0;
        QString avatar_url;
        QString unionid_id;
        QString apple_id;
        QString user_id;
        QString email;
        int login_type = 0;
        int64_t space = 0;
        int64_t used_space = 0;
        QString lock_password_md5;
        bool ai_privacy_shown = false;
        QString mobile;
    };

    void load();
    void wipe_previous_account();
    void post_on_main(int msg);
    void on_main(std::function<void(TkqUserMgr &)> proc);
    QImage default_avatar() const;
    void delete_avatar_files();

    std::shared_ptr<TkqUserMgrNeighbours> m_neighbours;
    std::shared_ptr<TkqSyncClock> m_clock;
    // Lives as long as the manager: closures queued to the main thread and
    // the delayed first avatar load test it.
    std::shared_ptr<char> m_life = std::make_shared<char>(0);
    QString m_device_uuid;

    mutable std::mutex m_lock;
    Record m_rec;
    QImage m_avatar;
    std::optional<uint64_t> m_browser_sign_in_tick;
    QString m_browser_sign_in_state;
    // Avatar files being downloaded; main thread.
    QSet<QString> m_downloading;
};

// The program's user manager, made on first use (main thread).
TkqUserMgr &sync_user_mgr();
// At shut-down.
void finalize_user_mgr();

// Where the device identifier is kept: "device_uuid" in the program's
// configuration folder ($XDG_CONFIG_HOME/nivra/).
QString device_uuid_file();
