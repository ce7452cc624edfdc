// The local service under load over loopback: 8 clients sending small
// requests at once (calls per second, ping latency p50/p99, share of "busy"
// answers), and the processor time the idle service costs.

#include "core/options.h"
#include "core/user_mgr.h"
#include "library/database.h"
#include "service/bench/bench_application.h"
#include "service/local_service.h"
#include "service/tests/raw_http_client.h"
#include "testing/temp_data_dir.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace local_service_bench {

// Runs the real service inside the bench process and measures it from outside, over HTTP, and by
// its processor time. Each bench builds its own Service, which signs in a fixed user, switches the
// service on, saves a connection and cuts the token for the requests out of its configuration
// text. Clients run on their own threads while the main thread keeps its event loop turning,
// because the service's jobs are run there. Setup and teardown follow a fixed order, since the
// service relies on the application object, the user and the database.
class BenchUser : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString user_id() const override { return QStringLiteral("bench-user"); }
};

// Runs the main thread's events until done() holds or 60 s passed.
void run_events_while(const std::function<bool()> &done)
{
    // The limit ends the wait even if done() never holds; the caller has to cope with that case
    // itself.
    QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        // The timer wakes the loop after 1 ms so that done() is checked again even when no other
        // event arrives. Between checks exec() handles the events queued for the main thread.
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// User and system time of all threads of the process, in seconds. For example, 1 s 250,000 µs of
// user time and 500,000 µs of system time give 1.75.
double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Members are destroyed in reverse order, so the user and the data folder outlive the service.
struct Service {
    TempDataDir dir;
    BenchUser user;
    std::unique_ptr<TkqLocalService> service;
    std::string token;
    int port = 0;

    Service()
    {
        ensure_bench_application();
        // Only a pointer to the member is handed over, so the destructor has to take it back
        // before user goes.
        set_user_mgr(&user);
        service = std::make_unique<TkqLocalService>();
        service->set_enabled(true);
        port = service->port();
        TkqJson generations;
        // Fills generations, which save_connection takes below, so this call has to come first.
        service->folder_choices(generations);
        const QString id = service->save_connection(
            QString(),
            TkqJson{{"name", "Bench"}, {"access", "read_write"}, {"scope_kind", "all"}, {"groups", TkqJson::array()}},
            nullptr,
            generations);
        const QString configuration = service->configuration(id);
        // "Bearer " has 7 characters and the token is the 64 after it: found at position 100, it
        // gives characters 107 to 170.
        token = configuration.mid(configuration.indexOf(QStringLiteral("Bearer ")) + 7, 64).toStdString();
    }

    ~Service()
    {
        // The service goes first, while the options, the database and the user it works with still
        // exist. Left to the member's own destruction, it would go after all of them.
        service.reset();
        free_option();
        free_db();
        set_user_mgr(nullptr);
    }

    std::string ping() const
    {
        const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
        // Content-Length is taken from the body, here 40 bytes, so a changed body needs no other
        // edit. The empty line ends the headers.
        return "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nAuthorization: Bearer " + token +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               body;
    }
};

void BM_LoadOfEightClients(benchmark::State &state)
{
    Service bench;
    const std::string request = bench.ping();
    constexpr int k_clients = 8;
    const int per_client = int(state.range(0));
    std::vector<double> latencies;
    int busy = 0;
    int answered = 0;
    double seconds = 0;
    for (auto _ : state) {
        // One list per client: each thread appends only to its own, so the lists need no lock. The
        // counters that all threads change are atomic.
        std::vector<std::vector<double>> times(k_clients);
        std::atomic<int> busy_now{0};
        std::atomic<int> finished{0};
        const auto begin = std::chrono::steady_clock::now();
        std::vector<std::thread> clients;
        for (int c = 0; c < k_clients; ++c) {
            clients.emplace_back([&, c] {
                for (int i = 0; i < per_client; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    const std::string answer = raw_http::round_trip(bench.port, request);
                    const auto end = std::chrono::steady_clock::now();
                    // A refused call is counted but not timed, so quick refusals don't pull the
                    // percentiles down.
                    if (raw_http::status_line(answer) == "HTTP/1.1 429 Too Many Requests")
                        ++busy_now;
                    else
                        times[size_t(c)].push_back(std::chrono::duration<double, std::milli>(end - start).count());
                }
                ++finished;
            });
        }
        // Joining straight away would block the main thread, and clients waiting for an answer
        // that needs its events would never end. The joins come once all have reported in.
        run_events_while([&] { return finished == k_clients; });
        for (std::thread &client : clients)
            client.join();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        for (const auto &list : times)
            latencies.insert(latencies.end(), list.begin(), list.end());
        busy += busy_now;
        // Busy answers are included, which makes this the base of both the call rate and
        // busy_share; 250 calls per client add 2,000.
        answered += k_clients * per_client;
    }
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        // With 2,000 latencies, p50 reads index 1000 and p99 index 1980. The cap keeps p = 1
        // inside the list, and an empty list, when every call was busy, gives 0.
        return latencies.empty() ? 0.0
                                 : latencies[std::min(latencies.size() - 1, size_t(p * double(latencies.size())))];
    };
    state.counters["calls_per_s"] = double(answered) / seconds;
    state.counters["ping_p50_ms"] = percentile(0.50);
    state.counters["ping_p99_ms"] = percentile(0.99);
    state.counters["busy_share"] = answered ? double(busy) / double(answered) : 0.0;
}
// Real time is reported because the clients' work happens on threads other than the one being
// timed.
BENCHMARK(BM_LoadOfEightClients)->Arg(250)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Processor time of the switched-on service with nobody calling, as a share
// of one core.
void BM_IdleService(benchmark::State &state)
{
    Service bench;
    for (auto _ : state) {
        const double cpu_before = cpu_seconds();
        const auto begin = std::chrono::steady_clock::now();
        // An event loop instead of a sleep, so that whatever the service does on the main thread
        // while idle is counted too.
        QEventLoop loop;
        QTimer::singleShot(int(state.range(0)), &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // For example, 0.03 s of processor time over 3 s gives 0.01, one percent of a core.
        state.counters["idle_core_share"] = (cpu_seconds() - cpu_before) / wall;
    }
}
BENCHMARK(BM_IdleService)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace local_service_bench
