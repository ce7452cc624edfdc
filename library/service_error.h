#pragma once

#include <QtCore/QString>

#include <nlohmann/json.hpp>

#include <stdexcept>

// The local service's error: a lower-case code word ("storage_failed",
// "save_failed", ...), the HTTP status it is answered with, and details:
// a text, and the members the answer's JSON object carries after "error".
class EkqServiceError : public std::runtime_error
{
public:
    EkqServiceError(const QString &code, int http_status, const QString &details = QString())
        : std::runtime_error(code.toStdString()), m_code(code), m_http_status(http_status), m_details(details)
    {
    }

    EkqServiceError(const QString &code, int http_status, const nlohmann::ordered_json &members)
        : EkqServiceError(code, http_status)
    {
        if (members.is_object())
            for (auto it = members.begin(); it != members.end(); ++it)
                if (it.key() != "error")
                    m_members[it.key()] = it.value();
    }

    const QString &code() const { return m_code; }
    int http_status() const { return m_http_status; }
    const QString &details() const { return m_details; }

    // {"error": code, then the details' members in their order}.
    nlohmann::ordered_json details_object() const
    {
        nlohmann::ordered_json object = {{"error", m_code.toStdString()}};
        for (auto it = m_members.begin(); it != m_members.end(); ++it)
            object[it.key()] = it.value();
        return object;
    }

private:
    QString m_code;
    int m_http_status;
    QString m_details;
    nlohmann::ordered_json m_members = nlohmann::ordered_json::object();
};
