// The library calls' own work on large sheet lists: the metadata batcher and
// the sheet-list request against the fake cloud on the loopback interface.

#include "sync/api_caller.h"
#include "sync/api_caller_engine.h"

#include "core/user_mgr.h"
#include "testing/fake_cloud.h"

#include <benchmark/benchmark.h>

namespace api_bench {

// Times two pieces of client work over 10,000 generated records each. The record builders run
// before the timed loops, so building the input is not measured. The batching benchmark needs
// neither a server nor a user. The request benchmark starts a fake cloud, copies the token of the
// account it adds into a BenchUser and installs that as the process-wide user manager for as long
// as its loop runs.
class BenchUser final : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString token() const override { return m_token; }
    QString user_id() const override { return QStringLiteral("5f2b7c0e9a1d4e3f8b6a7c5d"); }

    QString m_token;
};

// Metadata records as the database builds them.
TkqDictArray metadata_records(int count)
{
    TkqDictArray out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The index in hexadecimal, padded to 32 digits, gives each record its own id of constant
        // length: 255 becomes thirty zeros and then ff.
        out.append(std::make_shared<TkqDict>(
            TkqDict{{QStringLiteral("local_id"), QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'))},
                    {QStringLiteral("usn"), QString::number(100000 + i)},
                    {QStringLiteral("directory_local_id"), QStringLiteral("7d1c0b6a5e4f3a2b1c0d9e8f7a6b5c4d")},
                    {QStringLiteral("history_directory_local_id"), QString()},
                    {QStringLiteral("sort"), QString::number(i * 10)},
                    {QStringLiteral("fav"), QStringLiteral("0")},
                    {QStringLiteral("pin"), QStringLiteral("0")},
                    {QStringLiteral("tag_local_ids"), QStringLiteral("[\"a1\",\"b2\"]")}}));
    }
    return out;
}

// The local list get_sheets sends: id, usn and content usn per sheet.
TkqDictArray local_records(int count)
{
    TkqDictArray out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        out.append(std::make_shared<TkqDict>(
            TkqDict{{QStringLiteral("local_id"), QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'))},
                    {QStringLiteral("usn"), QString::number(100000 + i)},
                    {QStringLiteral("content_usn"), QString::number(200000 + i)}}));
    }
    return out;
}

} // namespace api_bench

// Target: under 50 ms.
static void BM_MetadataBatchFrom10000Sheets(benchmark::State &state)
{
    const TkqDictArray sheets = api_bench::metadata_records(10000);
    for (auto _ : state) {
        // The limit the scheduler starts with; the batch stops at 500.
        int taken = 0;
        // The step is the size of the batch just taken, set in the body before the increment runs.
        // The loop ends only because each batch takes at least one sheet; with full batches of 500
        // it makes 20 passes.
        for (qsizetype from = 0; from < sheets.size(); from += taken) {
            const TkqSheetBatch batch = TkqAPICaller::metadata_batch_from_sheets(sheets.mid(from), 500);
            taken = int(batch.sheets.size());
            benchmark::DoNotOptimize(batch.json_text.size());
        }
    }
}
BENCHMARK(BM_MetadataBatchFrom10000Sheets)->Unit(benchmark::kMillisecond);

// Target: under 100 ms.
static void BM_GetSheetsWith10000LocalRecords(benchmark::State &state)
{
    FakeCloud cloud;
    cloud.use_as_cloud();
    const FakeCloud::Account account = cloud.add_account(QStringLiteral("5f2b7c0e9a1d4e3f8b6a7c5d"));
    // Both lists in the answer are empty, so the time goes mainly into sending the local records,
    // not into reading results.
    cloud.script("POST",
                 "/api/v1/alldata/article",
                 FakeCloud::envelope(
                     200, "success", {{"article", nlohmann::json::array()}, {"delete", nlohmann::json::array()}}));
    api_bench::BenchUser user;
    user.m_token = account.clients[0].token;
    set_user_mgr(&user);
    const TkqDictArray local = api_bench::local_records(10000);
    for (auto _ : state) {
        TkqDictArray sync_sheets, deleted;
        if (!api_caller().get_sheets(local, sync_sheets, deleted))
            state.SkipWithError("get_sheets failed");
        cloud.clear_requests();
    }
    // user is a local, so the global pointer must be dropped before it goes out of scope.
    set_user_mgr(nullptr);
}
BENCHMARK(BM_GetSheetsWith10000LocalRecords)->Unit(benchmark::kMillisecond);
