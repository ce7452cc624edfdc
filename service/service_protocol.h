#pragma once
// The two request formats of the local service: JSON-RPC on "/mcp"
// (initialize, ping, tools/list, tools/call) and one plain JSON object of
// arguments on "/v1/<tool>". The tool list with its schemas and texts, and
// the check of a call's arguments against its tool's schema. Stateless;
// callable from any thread.

#include "service/service_access.h"

#include <functional>
#include <optional>
#include <string>

// Runs one tool and returns its result object; raises EkqServiceError.
using TkqServicePerform = std::function<TkqJson(const QString &tool, const TkqJson &arguments)>;

// Containers nested deeper than this make a body an invalid request; our
// own requests need fewer than ten levels.
inline constexpr size_t kServiceBodyMaxDepth = 64;

enum class TkqServiceBody { object, not_object, too_deep };
// Parses a request body in time linear in its size. Only an object counts
// (object is set then); invalid JSON and any other value give not_object.
// A body nested deeper than kServiceBodyMaxDepth gives too_deep and is never
// built. A member named twice in one object keeps the last value and leaves
// a mark in that object which no schema declares, so the argument check
// refuses it.
TkqServiceBody parse_service_body(const std::string &utf8, TkqJson &object);
// Compact JSON text with every character below 32 or above 127 escaped.
std::string service_json_text(const TkqJson &value);

// The tools this grant is offered, in their fixed order.
TkqJson tool_list(const TkqJson &grant);
// Raises "invalid_request" (400) for missing or bad arguments and
// "forbidden" (403) for a tool that does not exist or is not offered to this
// grant. Null arguments: there was no arguments object.
void validate_tool_arguments(const QString &tool, const TkqJson *arguments, const TkqJson &grant);

// Answers one "/mcp" request. body: the parsed request object, or null.
// status: 200, or 202 for a notification (then nothing is returned).
// Service errors of a tool become tool results; anything else perform raises
// passes through.
std::optional<TkqJson> dispatch_json_rpc(const TkqJson *body, const TkqJson &grant, const QString &server_version,
                                         int &status, const TkqServicePerform &perform);

// The "instructions" text of the handshake.
QString service_instructions();
