#pragma once
// The local service of the signed-in account: its switch, its port and the
// connections (grants) through which AI applications reach the library.
// Main thread.
//
// Only the SHA-256 of each access token is stored; the plain tokens live in
// memory for the running session, so a client's set-up text can be shown
// after its connection was made or its token reset, but not after a restart.

#include "service/service_access.h"
#include "service/service_tools.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QTimer;
struct TkqHttpHead;
struct TkqHttpServerRequest;
struct TkqHttpServerResponse;

// The HTTP listener the service runs its requests through.
class IkqServiceListener
{
public:
    virtual ~IkqServiceListener() = default;
    // Listens on 127.0.0.1 at the port (0: any free one) and returns the port
    // it got; raises on failure.
    virtual int start(int port) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
};

// One request waiting for the main thread. Shared by the queue, the
// connection thread that waits for it and the runner.
struct TkqServiceJob {
    std::string path;
    std::string method;
    QString token;    // what follows "Bearer "
    std::string body; // UTF-8
    int generation = 0;
    // Set by the connection thread once it stopped waiting.
    std::atomic<int> cancelled{0};

    ~TkqServiceJob();
    // The first answer is final; later ones are dropped.
    void answer(int status, std::string response, int retry_after = 0);
    // False when no answer came within ms.
    bool wait_ready(int ms);

    std::mutex mutex;
    std::condition_variable changed;
    bool ready = false;
    int status = 503;
    std::string response;
    int retry_after = 0;
};

// The runner's pace and the connection threads' patience.
struct TkqServiceTiming {
    int wait_ms = 15000;
    int tick_ms = 100;
    int search_tick_ms = 15;
    int read_timeout_ms = 5000;
};

class TkqLocalService
{
public:
    TkqLocalService();
    explicit TkqLocalService(const TkqServiceTiming &timing);
    ~TkqLocalService();
    TkqLocalService(const TkqLocalService &) = delete;
    TkqLocalService &operator=(const TkqLocalService &) = delete;

    // Null: no listener, every start fails. The service starts with its own
    // HTTP listener.
    void set_listener(std::unique_ptr<IkqServiceListener> listener);
    void set_tools(TkqServiceToolRunner tools);
    void set_search(TkqServiceSearchFactory search);
    // What requests are handed to; empty until set.
    const TkqServiceToolRunner &tools() const { return m_tools; }
    const TkqServiceSearchFactory &search() const { return m_search_factory; }
    void set_server_version(const QString &version) { m_server_version = version; }

    // The header gate: 0 to go on, else the status of the refusal. Any thread.
    int check_headers(const TkqHttpHead &head) const;
    // Jobs waiting in the queue now.
    int queued_jobs() const;
    // The runner's step: one queued job, or a look at the running search.
    void on_tick();

    bool enabled() const { return m_enabled; }
    // "service_disabled", "service_sign_in", "service_running" or
    // "service_start_failed".
    const QString &status() const { return m_status; }
    const QString &account() const { return m_account; }
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>/mcp" while listening, else empty.
    QString endpoint() const;
    int generation() const;
    bool accepting() const;

    // Switches the service on or off for the signed-in account; raises
    // "sign_in_required" (401) when nobody is signed in.
    void set_enabled(bool enabled);
    // Sign-out or a new login token: stops and stores the grants switched off.
    void reset_account();
    // Follows sign-in and sign-out: loads the grants of a new account.
    void sync_account();

    void start_listener();
    void stop();

    TkqJson grants();
    // The record the token opens, or null; valid until the grants change.
    const TkqJson *authorized(const QString &token, int generation);
    QString save_connection(const QString &id, const TkqJson &options, const TkqJson *expected,
                            const TkqJson &generations);
    void revoke(const QString &id);
    void rotate(const QString &id);
    QString configuration(const QString &id);
    TkqJson folder_choices(TkqJson &generations);
    QSet<QString> connection_locks(const TkqJson *options, const TkqJson *prior);

    // What the Connections page shows of the signed-in account: a
    // connection's recent activity and first and last use, the write pauses
    // (keyed by grant id, "" for the whole account), and ending a pause.
    TkqJson activity(const QString &id);
    TkqJson usage(const QString &id);
    TkqJson pauses();
    bool resume(const QString &id, const QString &pause_id);

    // The info key of an account's grants.
    static QString storage_key(const QString &account);

private:
    struct Answer {
        int status = 503;
        std::string response;
        int retry_after = 0;
    };
    TkqHttpServerResponse on_command(const TkqHttpServerRequest &request);
    // Whether the token's hash is one of the records' (any thread).
    bool token_known(const QString &token) const;
    bool run(const std::shared_ptr<TkqServiceJob> &job, IkqServiceSearch *search, Answer &answer);
    void watch_search();
    void cancel_search();
    void persist(const TkqJson &records, const TkqJson &credentials, bool enabled);
    // Hands the gate the token hashes of the current records.
    void publish_token_hashes();
    const TkqJson *find_record(const QString &id) const;

    TkqJson m_records = TkqJson::array();
    TkqJson m_credentials = TkqJson::object();
    // Tokens of every account seen in this run, so switching back keeps them.
    QHash<QString, TkqJson> m_session_credentials;
    QString m_account;
    bool m_enabled = false;
    int m_port = 0;
    QString m_status = QStringLiteral("service_disabled");
    std::unique_ptr<IkqServiceListener> m_listener;
    mutable std::mutex m_cs;
    int m_generation = 0;
    bool m_accepting = false;
    std::deque<std::shared_ptr<TkqServiceJob>> m_jobs;
    // The port the gate compares the Host header with.
    std::atomic<int> m_gate_port{0};
    // The token hashes of the records, as the gate sees them: a token that
    // matches none is refused before its body is read. Guarded by m_cs.
    std::shared_ptr<const std::vector<QByteArray>> m_token_hashes;

    TkqServiceTiming m_timing;
    std::unique_ptr<QTimer> m_timer;
    bool m_processing = false;
    bool m_destroying = false;
    TkqServiceToolRunner m_tools;
    TkqServiceSearchFactory m_search_factory;
    std::unique_ptr<IkqServiceSearch> m_search;
    std::shared_ptr<TkqServiceJob> m_deferred;
    // The job the runner is inside, so that a stop from within a tool still
    // answers its client.
    std::shared_ptr<TkqServiceJob> m_current;
    QString m_server_version;
};

// The one service, made on first use.
TkqLocalService &get_local_service();
void free_local_service();
// Calls reset_account when the service exists.
void reset_local_service_account();
