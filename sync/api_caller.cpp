/*
 * Runs cloud calls through one shared client that is made under a lock on first use. Start-up also
 * registers the account call table, and shut-down withdraws it before the client is freed. A call
 * takes the current user's token, runs one engine and flattens the JSON object it gets back.
 */
#include "sync/api_caller.h"

#include "core/json_utils.h"
#include "core/user_mgr.h"
#include "sync/account_calls.h"
#include "sync/api_caller_engine.h"
#include "sync/content_packing.h"

#include <memory>
#include <mutex>

namespace {

std::mutex g_api_caller_lock;
std::unique_ptr<TkqAPICaller> g_api_caller_instance;
TkqAccountCalls g_api_account_calls;

} // namespace

TkqAPICaller &api_caller()
{
    const std::lock_guard<std::mutex> guard(g_api_caller_lock);
    if (!g_api_caller_instance)
        g_api_caller_instance = std::make_unique<TkqAPICaller>();
    // The lock covers only the making; the reference is used without it, so no call may still be
    // running when finalize_api_caller frees the object.
    return *g_api_caller_instance;
}

void init_api_caller()
{
    api_caller();
    set_account_calls(&g_api_account_calls);
}

void finalize_api_caller()
{
    // A table that other code has set in the meantime stays in place.
    if (&account_calls() == &g_api_account_calls)
        set_account_calls(nullptr);
    const std::lock_guard<std::mutex> guard(g_api_caller_lock);
    g_api_caller_instance.reset();
}

int TkqAPICaller::running_engine_count() const
{
    return TkqAPICallerEngine::running_engine_count();
}

int TkqAPICaller::last_result() const
{
    return TkqAPICallerEngine::last_result();
}

bool TkqAPICaller::call_with_method(const QString &act, const QString &http_method, const TkqDict *data, int &code,
                                    std::optional<TkqDict> &response)
{
    code = 0;
    response.reset();
    TkqAPICallerEngine engine(act, user_mgr().token(), http_method, data, false);
    QString msg;
    std::optional<nlohmann::ordered_json> json;
    code = engine.act(msg, json);
    // The data is handed over even when the code is a refusal, so the caller can read what came
    // with it.
    if (json && json->is_object()) {
        TkqDict dict;
        json_object_to_dict(*json, dict);
        response = std::move(dict);
    }
    return code == 200 && msg.compare(QLatin1String("success"), Qt::CaseInsensitive) == 0 && response;
}

QString TkqAPICaller::pack_content(const QString &text) const
{
    return ::pack_content(text, user_mgr().user_id());
}

QString TkqAPICaller::unpack_content(const QString &packed) const
{
    return ::unpack_content(packed, user_mgr().user_id());
}
