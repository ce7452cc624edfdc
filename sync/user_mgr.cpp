/*
 * Keeps the signed-in account in memory as one record under a mutex and mirrors it, field by
 * field, in the database's info table. Construction reads or creates the device identifier, uses
 * it to decipher the stored token, fills the record and then registers the manager. Later changes
 * mostly follow one path: alter the record under the lock, release it, write the changed rows,
 * then tell the rest of the program through a message or a neighbour call. An empty token means
 * signed out, and several setters do nothing in that state, so the token has to be in place before
 * they are called. The avatar file's name is derived from the current avatar URL, so files must be
 * deleted before that URL is cleared.
 */
#include "sync/user_mgr.h"

#include "core/delay.h"
#include "core/download.h"
#include "core/guid.h"
#include "core/image_utils.h"
#include "core/messages.h"
#include "core/login_url.h"
#include "core/options.h"
#include "core/packed_text.h"
#include "core/paths.h"
#include "core/string_cipher.h"
#include "core/threads.h"
#include "library/database.h"
#include "service/local_service.h"
#include "sync/api_scheduler.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFirstAvatarCheckMs = 1500;
constexpr uint64_t kBrowserSignInMs = 10 * 60 * 1000;
// Put in front of the token before it is enciphered. On loading, its presence shows that the text
// was deciphered with the right key.
const QString kTokenPrefix = QStringLiteral("token");

// The function-local static is built on the first call, so registering a provider does not depend
// on the order in which global objects are initialised.
TkqDefaultAvatarProvider &default_avatar_provider()
{
    static TkqDefaultAvatarProvider provider;
    return provider;
}

// The avatar URL as the program uses it: every "http://" becomes
// "https://".
QString https_form(const QString &url)
{
    QString result = url;
    result.replace(QStringLiteral("http://"), QStringLiteral("https://"), Qt::CaseInsensitive);
    return result;
}

// Overwrites a secret's characters before the text is dropped, where this
// copy is the only one.
void wipe_secret(QString &text)
{
    // Filling shared text would first detach it and overwrite only a fresh copy, leaving the other
    // holder's characters as they were. Shared text is therefore just let go.
    if (text.isDetached())
        text.fill(QChar(u'\0'));
    text.clear();
}

// Accepts lower-case hexadecimal digits only, in groups of 8, 4, 4, 4 and 12. Text that fails,
// including the empty text of a missing file, makes load() create a new identifier.
bool is_device_uuid(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return pattern.match(text).hasMatch();
}

// Writes the identifier readable by the user alone: a private temporary
// file renamed over the target.
bool write_device_uuid(const QString &file, const QString &uuid)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // The temporary file lies in the target's own folder, so the rename stays within one file
    // system and replaces the target in a single step. The fresh identifier in its name keeps two
    // writers apart.
    const QByteArray temp = QFile::encodeName(file + QLatin1Char('.') + new_guid_text(false) + QStringLiteral(".tmp"));
    // O_EXCL refuses a file that already exists, and mode 0600 applies from creation, so there is
    // no moment at which others could read the content.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray bytes = uuid.toLatin1() + '\n';
    // A valid identifier is 36 characters plus the newline, 37 bytes. Writing fewer counts as a
    // failure.
    bool ok = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    // The call stands before "&& ok" so that it runs even after a failed write. The same order on
    // the next line makes sure the descriptor is closed.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(temp.constData(), QFile::encodeName(file).constData()) == 0;
    // On any failure the target keeps its previous content and only the temporary file is removed.
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

QString read_device_uuid(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    // 64 bytes are enough for the 36 characters and the newline that trimmed() takes off. A longer
    // file is cut here, and the pattern test in load() judges what is left.
    return QString::fromLatin1(in.read(64)).trimmed();
}

void remove_file_if_exists(const QString &file)
{
    if (QFileInfo::exists(file))
        QFile::remove(file);
}

} // namespace

QString device_uuid_file()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/nivra/device_uuid");
}

void set_default_avatar_provider(TkqDefaultAvatarProvider provider)
{
    default_avatar_provider() = std::move(provider);
}

// ---- Neighbours ----

TkqAPIScheduler &TkqUserMgrNeighbours::scheduler()
{
    // Clearing the upload cache and resetting the session both go through this virtual, so a
    // subclass that overrides it redirects those two as well.
    return sync_api_scheduler();
}

// The call inside needs its leading "::" to reach the free function of the same name. Without it
// the method would call itself without end.
void TkqUserMgrNeighbours::reset_local_service_account()
{
    ::reset_local_service_account();
}

void TkqUserMgrNeighbours::clear_attachment_upload_cache()
{
    scheduler().clear_attachment_upload_cache();
}

void TkqUserMgrNeighbours::clear_database()
{
    db().clear();
}

void TkqUserMgrNeighbours::reset_sync_session()
{
    scheduler().reset();
}

void TkqUserMgrNeighbours::reset_settings()
{
    option().reset_for_new_login();
}

void TkqUserMgrNeighbours::clear_publishing_accounts()
{
    db().clear_publishing_accounts();
}

namespace {
std::mutex g_cur_ver_recorder_lock;
TkqCurVerRecorder g_cur_ver_recorder;
} // namespace

void set_cur_ver_recorder(TkqCurVerRecorder recorder)
{
    const std::lock_guard guard(g_cur_ver_recorder_lock);
    g_cur_ver_recorder = std::move(recorder);
}

void TkqUserMgrNeighbours::register_cur_ver()
{
    // The recorder is copied under the lock and called after its release, so it may itself call
    // set_cur_ver_recorder without a deadlock, and a slow one does not hold up registration.
    TkqCurVerRecorder recorder;
    {
        const std::lock_guard guard(g_cur_ver_recorder_lock);
        recorder = g_cur_ver_recorder;
    }
    if (recorder)
        recorder();
}

namespace {
// Has no lock of its own, unlike the recorder above. That relies on registration being finished
// before workers start.
TkqPublishingAccountsReloader g_publishing_accounts_reloader;
} // namespace

void set_publishing_accounts_reloader(TkqPublishingAccountsReloader reloader)
{
    g_publishing_accounts_reloader = std::move(reloader);
}

void TkqUserMgrNeighbours::reload_publishing_accounts()
{
    if (g_publishing_accounts_reloader)
        g_publishing_accounts_reloader();
}

namespace {

TkqPictureppiProvider &picture_ppi_provider_slot()
{
    static TkqPictureppiProvider provider;
    return provider;
}

} // namespace

void set_picture_ppi_provider(TkqPictureppiProvider provider)
{
    picture_ppi_provider_slot() = std::move(provider);
}

// Asks the registered provider first and falls back to the primary screen when there is none or
// its answer is not positive.
int TkqUserMgrNeighbours::picture_ppi()
{
    if (const TkqPictureppiProvider &provider = picture_ppi_provider_slot(); provider) {
        if (const int ppi = provider(); ppi > 0)
            return ppi;
    }
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    // Logical density times the scale factor: 96 dots per inch at a ratio of 1.25 gives 120.
    return qRound(screen->logicalDotsPerInch() * screen->devicePixelRatio());
}

// ---- The manager ----

TkqUserMgr::TkqUserMgr(std::shared_ptr<TkqUserMgrNeighbours> neighbours, std::shared_ptr<TkqSyncClock> clock)
    : m_neighbours(neighbours ? std::move(neighbours) : std::make_shared<TkqUserMgrNeighbours>()),
      m_clock(clock ? std::move(clock) : std::make_shared<TkqSyncClock>())
{
    // Comes before set_user_mgr, so whoever reaches the manager through the registration finds the
    // record already filled.
    load();
    set_user_mgr(this);
    delay().run(
        [life = std::weak_ptr<char>(m_life), this] {
            // The manager may be gone when the delay ends. m_life dies with it, and the expired
            // weak pointer then keeps the closure from touching a dangling this.
            if (!life.expired())
                check_avatar();
        },
        kFirstAvatarCheckMs);
    m_neighbours->scheduler().reset_space_full();
}

TkqUserMgr::~TkqUserMgr()
{
    // Another manager may have registered itself in the meantime. Its registration must survive
    // the end of this one.
    if (&user_mgr() == this)
        set_user_mgr(nullptr);
    const std::lock_guard guard(m_lock);
    wipe_secret(m_rec.token);
}

// The identifier is settled first because it is the key for the token. The record is then built in
// a local variable and moved in at the end, so the lock is not held during the database reads.
void TkqUserMgr::load()
{
    const QString file = device_uuid_file();
    QString uuid = read_device_uuid(file);
    if (!is_device_uuid(uuid)) {
        uuid = new_guid_text(true);
        // Without a place to keep it the identifier still serves this run;
        // the token stored under it then reads as signed out next time.
        write_device_uuid(file, uuid);
    }
    // Assigned only here, during construction, which is why device_uuid() can read it without the
    // lock.
    m_device_uuid = uuid;

    TkqDB &database = db();
    Record rec;
    QString plain = blowfish_decrypt_text(database.load_info(QStringLiteral("token")), m_device_uuid);
    // Deciphered text "tokenabc" gives the token "abc". Text without the prefix leaves the token
    // empty, which reads as signed out.
    if (plain.startsWith(kTokenPrefix))
        rec.token = plain.mid(kTokenPrefix.size());
    wipe_secret(plain);
    rec.name = database.load_info(QStringLiteral("name"));
    rec.avatar_url = https_form(database.load_info(QStringLiteral("avatar_url")));
    rec.gender = database.load_info_int(QStringLiteral("gender"), 0);
    rec.unionid_id = database.load_info(QStringLiteral("unionid_id"));
    rec.apple_id = database.load_info(QStringLiteral("apple_id"));
    rec.user_id = database.load_info(QStringLiteral("user_id"));
    rec.email = database.load_info(QStringLiteral("email"));
    rec.space = database.load_info_int64(QStringLiteral("space"), 0);
    rec.used_space = database.load_info_int64(QStringLiteral("used_space"), 0);
    rec.login_type = database.load_info_int(QStringLiteral("login_type"), 0);
    rec.lock_password_md5 = database.load_info(QStringLiteral("lock_password_md5"));
    rec.ai_privacy_shown = database.load_info_bool(QStringLiteral("ai_privacy_shown"), false);
    rec.mobile = database.load_info(QStringLiteral("mobile"));
    const std::lock_guard guard(m_lock);
    m_rec = std::move(rec);
}

// ---- Readers ----

bool TkqUserMgr::signed_in() const
{
    const std::lock_guard guard(m_lock);
    return !m_rec.token.isEmpty();
}

QString TkqUserMgr::token() const
{
    const std::lock_guard guard(m_lock);
    return m_rec.token;
}

QString TkqUserMgr::user_id() const
{
    const std::lock_guard guard(m_lock);
    return m_rec.user_id;
}

QString TkqUserMgr::name() const
{
    const std::lock_guard guard(m_lock);
    if (!m_rec.name.isEmpty())
        return m_rec.name;
    // With no name held, the part of the email before the "@" stands in. An "@" at index 3 gives
    // the first three characters; one at index 0, or none at all (-1), gives an empty name.
    const qsizetype at = m_rec.email.indexOf(QLatin1Char('@'));
    return at > 0 ? m_rec.email.left(at) : QString();
}

int64_t TkqUserMgr::space() const
{
    const std::lock_guard guard(m_lock);
    return m_rec.space;
}

int64_t TkqUserMgr::used_space() const
{
    const std::lock_guard guard(m_lock);
    return m_rec.used_space;
}

QString TkqUserMgr::lock_password_md5() const
{
    const std::lock_guard guard(m_lock);
    return m_rec.lock_password_md5;
}

QImage TkqUserMgr::avatar() const
{
    const std::lock_guard guard(m_lock);
    return m_avatar;
}

int TkqUserMgr::gender() const
{
    const std::lock_guard guard(m_lock);
    return m_rec.gender;
}

QString TkqUserMgr::avatar_url() const
{
    const std::lock_guard guard(m_lock);
    return m_rec.avatar_url;
}

QString TkqUserMgr::unionid_id() const
{
    const std::lock_guard guard(m_lock);
    return m_rec.unionid_id;
}

QString TkqUserMgr::apple_id() const
{
    const std::lock_guard guard(m_lock);
    return m_rec.apple_id;
}

QString TkqUserMgr::email() const
{
    const std::lock_guard guard(m_lock);
    return m_rec.email;
}

int TkqUserMgr::login_type() const
{
    const std::lock_guard guard(m_lock);
    return m_rec.login_type;
}

bool TkqUserMgr::ai_privacy_shown() const
{
    const std::lock_guard guard(m_lock);
    return m_rec.ai_privacy_shown;
}

QString TkqUserMgr::mobile() const
{
    const std::lock_guard guard(m_lock);
    return m_rec.mobile;
}

// ---- Main-thread hand-over ----

void TkqUserMgr::on_main(std::function<void(TkqUserMgr &)> proc)
{
    // On the main thread the closure runs at once, before on_main returns. From another thread it
    // is queued, so the caller cannot count on its effect yet, and it is dropped if the manager
    // has ended by then.
    if (TkqThread::is_in_main_thread()) {
        proc(*this);
        return;
    }
    TkqThread::dispatch_to_main_thread([life = std::weak_ptr<char>(m_life), this, proc = std::move(proc)] {
        if (!life.expired())
            proc(*this);
    });
}

void TkqUserMgr::post_on_main(int msg)
{
    // The closure captures only the message number and not the manager, so it needs no check of
    // m_life.
    TkqThread::ensure_in_main_thread([msg] { messages().post_message(msg); });
}

// ---- Sign-in and sign-out ----

TkqUserMgr::SaveTokenResult TkqUserMgr::save_token(const QString &token, const QString &user_id, bool confirmed_wipe,
                                                   int *pending_changes)
{
    // Set at the start, so that the caller reads 0 whenever the result is stored.
    if (pending_changes)
        *pending_changes = 0;
    const QString held_user_id = this->user_id();
    // Both ids must be known for a conflict. A first sign-in holds no id and a token refresh
    // passes none, so neither counts as another account. The held id survives sign_out(), so the
    // comparison also works after one.
    const bool other_account = !user_id.isEmpty() && !held_user_id.isEmpty() && held_user_id != user_id;
    if (other_account && !confirmed_wipe) {
        // Unsent edits of the previous account stay on disk after a sign-out;
        // wiping them silently would lose the user's writing.
        int pending = 0;
        try {
            pending = db().count_pending_changes().total();
        } catch (...) {
            pending = 0;
        }
        // With 3 unsent changes the caller gets 3 and needs_confirmation, while record and
        // database are still untouched. Calling again with confirmed_wipe skips this whole block.
        if (pending > 0) {
            if (pending_changes)
                *pending_changes = pending;
            return SaveTokenResult::needs_confirmation;
        }
    }
    {
        // The new token goes in before the wipe below, because wipe_previous_account() ends in
        // save(), which returns at once while the token is empty and would leave the old account's
        // fields in the record.
        const std::lock_guard guard(m_lock);
        wipe_secret(m_rec.token);
        m_rec.token = token;
    }
    if (!user_id.isEmpty()) {
        // The wipe must precede the storing of the new id: it clears the database and sets the
        // record's user id to empty, so an id stored earlier would be lost.
        if (other_account)
            wipe_previous_account();
        db().save_info(QStringLiteral("user_id"), user_id);
        const std::lock_guard guard(m_lock);
        m_rec.user_id = user_id;
    }
    // Written after the possible wipe, since clearing the database would delete this row too. It
    // is enciphered under the device identifier, so load() can read it only with the same
    // identifier.
    QString plain = kTokenPrefix + token;
    db().save_info(QStringLiteral("token"), blowfish_encrypt_text(plain, m_device_uuid));
    wipe_secret(plain);
    m_neighbours->register_cur_ver();
    return SaveTokenResult::stored;
}

// Requires a non-empty token in the record, or the closing save() does nothing. The avatar files
// go before that save(), because it empties the URL from which their name is derived. The empty
// values then replace the fields of the old account that differ, and only those are written.
void TkqUserMgr::wipe_previous_account()
{
    m_neighbours->reset_local_service_account();
    m_neighbours->clear_attachment_upload_cache();
    m_neighbours->clear_database();
    m_neighbours->reset_sync_session();
    m_neighbours->reset_settings();
    delete_avatar_files();
    save(QString(), QString(), 0, QString(), QString(), QString(), QString(), 0, 0, 0, QString(), false, QString());
}

// With an empty URL both paths are the same file. The existence test makes the second removal
// harmless then.
void TkqUserMgr::delete_avatar_files()
{
    remove_file_if_exists(get_avatar_local_file());
    remove_file_if_exists(get_empty_avatar_local_file());
}

// Unlike wipe_previous_account(), this does not call clear_database(); it empties chosen info rows
// and the publishing accounts. Because the user id stays, save_token() can later tell the same
// account from another one.
void TkqUserMgr::sign_out()
{
    m_neighbours->reset_local_service_account();
    {
        const std::lock_guard guard(m_lock);
        // From here on save(), save_name() and save_avatar_url() return early, so a worker's late
        // answer through them cannot refill the record that is being emptied.
        wipe_secret(m_rec.token);
    }
    m_neighbours->clear_attachment_upload_cache();
    // Has to run while the record still holds the avatar URL, which names the file.
    delete_avatar_files();
    TkqDB &database = db();
    database.save_info(QStringLiteral("token"), QString());
    database.save_info(QStringLiteral("token_seconds"), QString());
    database.save_info(QStringLiteral("sync_settings"), QString());
    database.save_info(QStringLiteral("check_attachment_deletion"), 0);
    m_neighbours->clear_publishing_accounts();
    database.save_info(QStringLiteral("email"), QString());
    database.save_info(QStringLiteral("space"), 0);
    database.save_info(QStringLiteral("used_space"), 0);
    database.save_info(QStringLiteral("lock_password_md5"), QString());
    database.save_info(QStringLiteral("ai_privacy_shown"), QStringLiteral("0"));
    database.save_info(QStringLiteral("mobile"), QString());
    {
        const std::lock_guard guard(m_lock);
        m_rec.email.clear();
        m_rec.space = 0;
        m_rec.used_space = 0;
        m_rec.lock_password_md5.clear();
        m_rec.ai_privacy_shown = false;
        m_rec.mobile.clear();
        // The stored URL stays for the next sign-in of the same account.
        m_rec.avatar_url.clear();
    }
    // The URL is empty by now, so this puts the default picture in place of the account's.
    on_main([](TkqUserMgr &mgr) { mgr.check_avatar(); });
}

QString TkqUserMgr::begin_browser_sign_in()
{
    // Unguessable, so that no page can hand back a sign-in of its own
    // making in its place.
    QString state = QStringLiteral("nivra.");
    // Each round adds one 32-bit value as 8 digits, padded with zeros so that the length is fixed:
    // 0x1a2b becomes "00001a2b". Four rounds give 32 digits. The system generator draws on the
    // operating system's random source.
    for (int i = 0; i < 4; ++i)
        state += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    const std::lock_guard guard(m_lock);
    // Start time and state change under one lock, so take_login_hand_back() cannot pair the time
    // of one sign-in with the state of another.
    m_browser_sign_in_tick = m_clock->tick_count();
    m_browser_sign_in_state = state;
    return state;
}

// Both outputs are emptied first and filled only for accepted, so a caller never finds values from
// an earlier call after another result.
TkqUserMgr::HandBackResult TkqUserMgr::take_login_hand_back(const QString &url, QString &token, QString &user_id)
{
    token.clear();
    user_id.clear();
    {
        // A hand-back is only taken for a browser sign-in this program
        // started, recently, while nobody is signed in: otherwise any page
        // could sign the user into another account.
        const std::lock_guard guard(m_lock);
        if (!m_rec.token.isEmpty() || !m_browser_sign_in_tick)
            return HandBackResult::refused;
        // The limit itself is already too late: at 599,999 ms the sign-in still waits, at 600,000
        // ms it is dropped.
        if (m_clock->tick_count() - *m_browser_sign_in_tick >= kBrowserSignInMs) {
            m_browser_sign_in_tick.reset();
            return HandBackResult::refused;
        }
        // A wrong state leaves the tick in place, so a foreign hand-back cannot use up the sign-in
        // that the user is still completing.
        if (login_url_state(url) != m_browser_sign_in_state)
            return HandBackResult::refused;
    }
    QString parsed_token;
    QString parsed_user_id;
    bool device_over = false;
    const bool ok = parse_login_url(url, parsed_token, parsed_user_id, device_over);
    // An unreadable hand-back also leaves the sign-in waiting. Only a parsed token or the
    // device-limit answer goes on to end it.
    if (!ok && !device_over)
        return HandBackResult::refused;
    {
        const std::lock_guard guard(m_lock);
        m_browser_sign_in_tick.reset();
    }
    if (!ok)
        return HandBackResult::device_limit;
    token = parsed_token;
    user_id = parsed_user_id;
    // After the assignment above, token shares these characters, so wipe_secret() only drops this
    // reference and the caller's text stays whole.
    wipe_secret(parsed_token);
    return HandBackResult::accepted;
}

// ---- The record the server reports ----

void TkqUserMgr::save(const QString &name, const QString &avatar_url, int gender, const QString &unionid_id,
                      const QString &apple_id, const QString &user_id, const QString &email, int login_type,
                      int64_t space, int64_t used_space, const QString &lock_password, bool ai_privacy_shown,
                      const QString &mobile)
{
    // An empty password is kept as empty text and not as the hash of empty text.
    const QString lock_md5 = lock_password.isEmpty() ? QString() : md5_hex(lock_password);
    // Changed rows are gathered under the lock and written after its release, so readers do not
    // wait for the database.
    QList<std::pair<QString, QString>> writes;
    {
        const std::lock_guard guard(m_lock);
        if (m_rec.token.isEmpty())
            return;
        auto text_field = [&writes](QString &field, const QString &value, const char *key, const QString &stored) {
            if (field == value)
                return;
            field = value;
            writes.append({QString::fromLatin1(key), stored});
        };
        // Generic because it serves both int and int64_t fields. A held 100 that becomes 200 is
        // queued as the text "200"; an equal value queues nothing.
        auto int_field = [&writes](auto &field, auto value, const char *key) {
            if (field == value)
                return;
            field = value;
            writes.append({QString::fromLatin1(key), QString::number(value)});
        };
        text_field(m_rec.name, name, "name", name);
        // Compared in the form the field keeps, or an "http://" address
        // would count as changed at every call.
        text_field(m_rec.avatar_url, https_form(avatar_url), "avatar_url", avatar_url);
        int_field(m_rec.gender, gender, "gender");
        text_field(m_rec.unionid_id, unionid_id, "unionid_id", unionid_id);
        text_field(m_rec.apple_id, apple_id, "apple_id", apple_id);
        text_field(m_rec.user_id, user_id, "user_id", user_id);
        text_field(m_rec.email, email, "email", email);
        int_field(m_rec.login_type, login_type, "login_type");
        int_field(m_rec.space, space, "space");
        int_field(m_rec.used_space, used_space, "used_space");
        text_field(m_rec.lock_password_md5, lock_md5, "lock_password_md5", lock_md5);
        if (m_rec.ai_privacy_shown != ai_privacy_shown) {
            m_rec.ai_privacy_shown = ai_privacy_shown;
            writes.append(
                {QStringLiteral("ai_privacy_shown"), ai_privacy_shown ? QStringLiteral("1") : QStringLiteral("0")});
        }
        text_field(m_rec.mobile, mobile, "mobile", mobile);
    }
    // A report that equals the record ends here, without a database write, a message or a reload
    // of the avatar.
    if (writes.isEmpty())
        return;
    TkqDB &database = db();
    for (const auto &[key, value] : writes)
        database.save_info(key, value);
    on_main([](TkqUserMgr &mgr) {
        messages().post_message(MSG_USER_INFO_CHANGED);
        mgr.check_avatar();
    });
}

void TkqUserMgr::save_name(const QString &name)
{
    {
        const std::lock_guard guard(m_lock);
        if (m_rec.token.isEmpty())
            return;
        m_rec.name = name;
    }
    // The row is written before the reload and the message, so whoever reads the table in response
    // finds the new name.
    db().save_info(QStringLiteral("name"), name);
    m_neighbours->reload_publishing_accounts();
    post_on_main(MSG_USER_INFO_CHANGED);
}

void TkqUserMgr::save_avatar_url(const QString &avatar_url)
{
    const QString url = https_form(avatar_url);
    QString old_file;
    {
        const std::lock_guard guard(m_lock);
        if (m_rec.token.isEmpty())
            return;
        // The path is built here instead of through get_avatar_local_file(), which takes m_lock
        // itself; std::mutex is not recursive, so that call would deadlock. An unchanged URL
        // leaves old_file empty and the cached picture is kept.
        if (!m_rec.avatar_url.isEmpty() && m_rec.avatar_url != url)
            old_file = app_data_folder() + md5_hex(m_rec.avatar_url);
        m_rec.avatar_url = url;
    }
    if (!old_file.isEmpty())
        remove_file_if_exists(old_file);
    db().save_info(QStringLiteral("avatar_url"), avatar_url);
    on_main([](TkqUserMgr &mgr) { mgr.check_avatar(); });
}

// Each value is compared separately. If only the used space goes from 10 to 12, one row is
// written, and a change of both still posts a single message.
void TkqUserMgr::save_space(int64_t space, int64_t used_space)
{
    bool space_changed = false;
    bool used_changed = false;
    {
        const std::lock_guard guard(m_lock);
        space_changed = m_rec.space != space;
        used_changed = m_rec.used_space != used_space;
        m_rec.space = space;
        m_rec.used_space = used_space;
    }
    if (space_changed)
        db().save_info(QStringLiteral("space"), space);
    if (used_changed)
        db().save_info(QStringLiteral("used_space"), used_space);
    if (space_changed || used_changed)
        post_on_main(MSG_SPACE_SAVED);
}

void TkqUserMgr::save_email_login()
{
    {
        const std::lock_guard guard(m_lock);
        // 3 is the value that email_login() tests for.
        m_rec.login_type = 3;
    }
    db().save_info(QStringLiteral("login_type"), 3);
}

void TkqUserMgr::set_email(const QString &value)
{
    db().save_info(QStringLiteral("email"), value);
    {
        const std::lock_guard guard(m_lock);
        m_rec.email = value;
    }
    // While no name is held, a new email also changes what name() returns.
    m_neighbours->reload_publishing_accounts();
}

void TkqUserMgr::save_lock_password(const QString &lock_password)
{
    const QString hash = md5_hex(lock_password);
    {
        const std::lock_guard guard(m_lock);
        // Setting the same password again yields the same hash and ends here, with no write and no
        // message.
        if (hash == m_rec.lock_password_md5)
            return;
        m_rec.lock_password_md5 = hash;
    }
    db().save_info(QStringLiteral("lock_password_md5"), hash);
    post_on_main(MSG_LOCK_PASSWORD_CHANGED);
}

void TkqUserMgr::save_mobile(const QString &mobile)
{
    {
        const std::lock_guard guard(m_lock);
        m_rec.mobile = mobile;
    }
    db().save_info(QStringLiteral("mobile"), mobile);
}

// ---- Changes made by the user ----

void TkqUserMgr::update_name(const QString &name)
{
    // An empty name is ignored entirely, so it neither replaces the held one nor marks anything
    // for upload.
    if (name.isEmpty())
        return;
    db().save_info(QStringLiteral("name"), name);
    {
        const std::lock_guard guard(m_lock);
        m_rec.name = name;
    }
    // Marked only after the row and the record hold the new name, so an upload that starts from
    // this mark finds it. save_name(), which takes the server's own answer, sets no such mark.
    m_neighbours->scheduler().set_need_upload_username();
    m_neighbours->reload_publishing_accounts();
    messages().post_message(MSG_USER_INFO_CHANGED);
}

// The picture is stored under the name derived from the current URL, so a later check_avatar()
// finds it on disk and does not download the server's picture.
void TkqUserMgr::update_avatar(const QImage &avatar)
{
    // The upload sends this file as a JPEG picture.
    if (avatar.save(get_avatar_local_file(), "JPG", 90))
        make_file_private(get_avatar_local_file());
    {
        const std::lock_guard guard(m_lock);
        m_avatar = avatar;
    }
    m_neighbours->scheduler().set_need_upload_avatar();
    messages().post_message(MSG_AVATAR_CHANGED);
}

void TkqUserMgr::update_ai_privacy_shown()
{
    {
        const std::lock_guard guard(m_lock);
        m_rec.ai_privacy_shown = true;
    }
    db().save_info(QStringLiteral("ai_privacy_shown"), QStringLiteral("1"));
}

// ---- The avatar ----

QString TkqUserMgr::get_avatar_local_file() const
{
    // A new URL gives a new file name, so the cached picture of an old URL is not taken for the
    // current one. avatar_url() takes m_lock, so this must not be called with the lock held.
    return app_data_folder() + md5_hex(avatar_url());
}

QString TkqUserMgr::get_empty_avatar_local_file()
{
    return app_data_folder() + md5_hex(QString());
}

QImage TkqUserMgr::default_avatar() const
{
    const TkqDefaultAvatarProvider &provider = default_avatar_provider();
    return provider ? provider(m_neighbours->picture_ppi()) : QImage();
}

// Picks the picture in order: the default when there is no URL, the cached file when one exists,
// otherwise the default for now and a download that calls this method again on success.
void TkqUserMgr::check_avatar()
{
    if (!TkqThread::is_in_main_thread()) {
        on_main([](TkqUserMgr &mgr) { mgr.check_avatar(); });
        return;
    }
    {
        // The old picture goes first, so until one of the branches below sets another, avatar()
        // returns a null image.
        const std::lock_guard guard(m_lock);
        m_avatar = QImage();
    }
    const QString url = avatar_url();
    const QImage fallback = default_avatar();
    auto set_avatar = [this](const QImage &picture) {
        const std::lock_guard guard(m_lock);
        m_avatar = picture;
    };
    if (url.isEmpty()) {
        set_avatar(fallback);
        return;
    }
    const QString file = get_avatar_local_file();
    if (QFileInfo::exists(file)) {
        uint8_t kind = IMAGE_KIND_NONE;
        try {
            // The file name is a bare hash without an extension, so the format has to come from
            // the content. A read that throws counts as an unknown format.
            kind = image_type_of_file(file);
        } catch (...) {
            kind = IMAGE_KIND_NONE;
        }
        const char *format = kind == IMAGE_KIND_JPEG  ? "JPG"
                             : kind == IMAGE_KIND_PNG ? "PNG"
                             : kind == IMAGE_KIND_BMP ? "BMP"
                                                      : nullptr;
        if (format) {
            QImage picture;
            if (picture.load(file, format)) {
                set_avatar(picture);
                messages().post_message(MSG_AVATAR_CHANGED);
            } else {
                set_avatar(fallback);
                // A file that cannot be decoded is removed so that it does not block later checks.
                // This call starts no download; the next check finds the file missing and does.
                QFile::remove(file);
            }
        } else {
            set_avatar(fallback);
            messages().post_message(MSG_AVATAR_CHANGED);
            QFile::remove(file);
        }
        return;
    }
    set_avatar(fallback);
    // One download per file at a time: a second check meanwhile waits for
    // its result.
    if (m_downloading.contains(file))
        return;
    m_downloading.insert(file);
    // The worker uses only the captured copies of url and file. The manager itself is touched back
    // on the main thread, after the check that it still exists.
    TkqThread::execute_in_thread([life = std::weak_ptr<char>(m_life), this, url, file] {
        const bool saved = download_to_file(url, file) && make_file_private(file);
        TkqThread::dispatch_to_main_thread([life, this, file, saved] {
            if (life.expired())
                return;
            // The mark is removed whether or not the download worked, so a later check can try
            // again. On success check_avatar() starts over with the URL current by then, which may
            // no longer be the one downloaded.
            m_downloading.remove(file);
            if (saved)
                check_avatar();
        });
    });
}

// ---- The instance ----

namespace {

std::mutex g_user_mgr_lock;
std::unique_ptr<TkqUserMgr> g_user_mgr_instance;

} // namespace

// The manager is constructed while g_user_mgr_lock is held, so nothing its constructor runs may
// call this function.
TkqUserMgr &sync_user_mgr()
{
    const std::lock_guard guard(g_user_mgr_lock);
    if (!g_user_mgr_instance)
        g_user_mgr_instance = std::make_unique<TkqUserMgr>();
    return *g_user_mgr_instance;
}

void finalize_user_mgr()
{
    // Declared outside the locked block so that the manager is destroyed on return, after the lock
    // is released; its destructor thus runs without g_user_mgr_lock. With no manager made, nothing
    // happens.
    std::unique_ptr<TkqUserMgr> instance;
    {
        const std::lock_guard guard(g_user_mgr_lock);
        instance = std::move(g_user_mgr_instance);
    }
}
