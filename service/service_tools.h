#pragma once
// What the local service hands a request to: the document tools, and the
// document search, which runs on a thread of its own while the request
// waits parked.

#include "service/service_access.h"

#include <functional>
#include <memory>
#include <stdexcept>

// Raised by the search tool to park a request until its search finished.
class EkqServiceDeferred : public std::runtime_error
{
public:
    EkqServiceDeferred() : std::runtime_error("search_documents") {}
};

// False once the request's grant changed, was removed or its client gave up.
using TkqServiceAuthorize = std::function<bool()>;

// Runs one tool (any but "search_documents") for one request on the main
// thread and returns its result object; raises EkqServiceError.
using TkqServiceToolRunner = std::function<TkqJson(const QString &tool, const TkqJson &arguments, const TkqJson &grant,
                                                   const TkqServiceAuthorize &authorize)>;

// A document search over a snapshot, on its own thread. Destroying it waits
// for the thread.
class IkqServiceSearch
{
public:
    virtual ~IkqServiceSearch() = default;
    // Asks the thread to end soon; returns at once.
    virtual void terminate() = 0;
    virtual bool finished() const = 0;
    // The result once finished; raises the search's own error.
    virtual TkqJson take_result() = 0;
    // The grant the search was started for.
    virtual const TkqJson &grant() const = 0;
};

// Starts a search; raises EkqServiceError for bad arguments.
using TkqServiceSearchFactory =
    std::function<std::unique_ptr<IkqServiceSearch>(const TkqJson &arguments, const TkqJson &grant)>;
