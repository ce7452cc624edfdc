#pragma once

#include <QtCore/QString>

#include <stdexcept>

// The local service's error: a lower-case code word ("storage_failed",
// "save_failed", ...), the HTTP status it is answered with, and details.
class EkqServiceError : public std::runtime_error {
public:
    EkqServiceError(const QString &code, int http_status, const QString &details = QString())
        : std::runtime_error(code.toStdString()), m_code(code), m_http_status(http_status), m_details(details)
    {
    }

    const QString &code() const { return m_code; }
    int http_status() const { return m_http_status; }
    const QString &details() const { return m_details; }

private:
    QString m_code;
    int m_http_status;
    QString m_details;
};
