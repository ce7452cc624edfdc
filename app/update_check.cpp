/*
 * Fetches a build number over HTTP on a worker thread, compares it with the running build and
 * posts the outcome to a window from the main thread. A registry used on the main thread maps each
 * check's number to its receiver and its state. The worker shares only that state, whose atomic
 * flag tells it to stop. An entry stays until the thread's end callback removes it, and stopping
 * relies on this to know when the checks are over.
 */
#include "app/update_check.h"

#include "core/messages.h"
#include "core/options.h"
#include "core/system_info.h"
#include "core/threads.h"
#include "core/window_message.h"
#include "sync/api_caller_engine.h"
#include "sync/http_transfer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <atomic>
#include <memory>

namespace {

// The answer is a build number; anything longer is not one.
constexpr qsizetype update_answer_cap = 64;
// The two limits use different units, milliseconds and seconds; both come to half a minute.
constexpr long update_connect_timeout_ms = 30000;
constexpr long update_read_timeout_s = 30;

// The number and the manual mark are set before the worker starts and only read afterwards; the
// stop flag is atomic because the main thread sets it while the worker reads it.
struct UpdateCheckState {
    int id = 0;
    bool manual = false;
    std::atomic<bool> should_stop{false};
};

// Main thread only: the receivers of the running checks and the checks
// themselves, by number.
struct UpdateCheckRegistry {
    int next_id = 1;
    QHash<int, QPointer<QObject>> receivers;
    QHash<int, std::shared_ptr<UpdateCheckState>> running;
};

UpdateCheckRegistry &update_registry()
{
    static UpdateCheckRegistry registry;
    return registry;
}

// Gives an empty text for a failed transfer or a status outside 200 to 299, which
// update_build_number turns into 0, the unknown build.
QString update_fetch_answer(const std::shared_ptr<UpdateCheckState> &state)
{
    TkqHttpRequest request;
    request.url = api_base_url() + QStringLiteral("/api/v1/getkey");
    request.user_agent = "Nivra/UPDATECHECKER";
    request.headers = {"Pragma: no-cache", "Cache-Control: no-cache"};
    request.connect_timeout_ms = update_connect_timeout_ms;
    request.read_timeout_s = update_read_timeout_s;
    request.progress = [state](curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return !state->should_stop.load() && !TkqAPICallerEngine::stop_requested();
    };
    QByteArray body;
    // A piece that would pass the cap is refused whole: with 60 bytes held, 4 more fit and 5 do
    // not.
    request.sink = [&body](const char *data, size_t size) {
        if (body.size() + qsizetype(size) > update_answer_cap)
            return false;
        body.append(data, qsizetype(size));
        return true;
    };
    const TkqHttpResponse response = http_transfer(request);
    if (!response.transfer_ok || response.status < 200 || response.status >= 300)
        return QString();
    return QString::fromUtf8(body).trimmed();
}

} // namespace

// With build 120 running, an offered 121 is announced to a manual check even when autoupdate is
// off, but an automatic check then reports only that it is done. For a manual check, 120 means
// none newer and 0 means failed.
TkqUpdateOutcome update_check_outcome(bool manual, bool autoupdate, qint64 current, qint64 latest)
{
    if (latest > current && (manual || autoupdate))
        return {MSG_UPDATE_AVAILABLE, manual ? 1 : 0};
    if (!manual)
        return {MSG_UPDATE_CHECK_DONE, 0};
    return {latest > 0 ? MSG_UPDATE_NONE : MSG_UPDATE_CHECK_FAILED, 0};
}

qint64 update_build_number(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Checking the digits first refuses signs such as "+5", which toLongLong would take. Empty
    // text and numbers too large for 64 bits pass the loop but fail the conversion, giving 0 as
    // well.
    for (const QChar c : trimmed) {
        if (c < u'0' || c > u'9')
            return 0;
    }
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok);
    return ok ? value : 0;
}

void start_update_check(QObject *receiver, bool manual)
{
    UpdateCheckRegistry &registry = update_registry();
    auto state = std::make_shared<UpdateCheckState>();
    state->id = registry.next_id++;
    state->manual = manual;
    registry.receivers.insert(state->id, QPointer<QObject>(receiver));
    registry.running.insert(state->id, state);
    // Read once here: the worker touches no setting object.
    const bool autoupdate = option().autoupdate();

    TkqThread::execute_in_thread(
        [state, autoupdate] {
            const QString answer = update_fetch_answer(state);
            if (state->should_stop.load())
                return;
            const TkqUpdateOutcome outcome = update_check_outcome(
                state->manual, autoupdate, update_build_number(exe_build_number()), update_build_number(answer));
            const int id = state->id;
            TkqThread::dispatch_to_main_thread([state, id, outcome] {
                // A stop between the answer and this call still silences it.
                if (state->should_stop.load())
                    return;
                // The lookup succeeds only while the check is registered, so this call has to run
                // before the end callback removes the receiver.
                QObject *receiver = update_registry().receivers.value(id).data();
                if (receiver)
                    post_window_message(receiver, outcome.msg, outcome.wparam, 0);
            });
        },
        [id = state->id](TkqThread *) {
            update_registry().running.remove(id);
            update_registry().receivers.remove(id);
        });
}

void stop_update_check()
{
    UpdateCheckRegistry &registry = update_registry();
    // Flagging all checks before waiting lets them wind down side by side.
    for (const auto &state : std::as_const(registry.running))
        state->should_stop.store(true);
    // Events must keep running here, since the end callbacks that empty the registry need the main
    // thread.
    while (!registry.running.isEmpty())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

int running_update_checks()
{
    return int(update_registry().running.size());
}
