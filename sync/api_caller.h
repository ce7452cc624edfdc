#pragma once
// The process-wide cloud API client. Its endpoint methods each run one
// TkqAPICallerEngine on the calling thread; the object itself holds no state.

#include "core/arrays.h"

#include <QtCore/QString>

#include <optional>

class TkqAPICaller {
public:
    // The live-engine count and the last result of TkqAPICallerEngine.
    int running_engine_count() const;
    int last_result() const;

    // The common path of the explicit-method endpoints: the signed-in
    // user's token, the v1 API. ok when code is 200, msg is "success" in any
    // letter case and the data is an object; response is that object
    // flattened (nested values as JSON text), none otherwise.
    bool call_with_method(const QString &act, const QString &http_method, const TkqDict *data, int &code,
                          std::optional<TkqDict> &response);

    // The cloud form of a sheet's content, under the signed-in user's id.
    QString pack_content(const QString &text) const;
    QString unpack_content(const QString &packed) const;
};

// The instance; made on first use.
TkqAPICaller &api_caller();
// At start-up, at the API client's place among the singletons.
void init_api_caller();
// At shut-down: frees the instance.
void finalize_api_caller();
