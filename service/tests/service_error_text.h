#pragma once
// The error word and HTTP status a service call raises, as one text the
// tests compare; '' when the call raises nothing.

#include "library/service_error.h"

#include <QtCore/QString>

#include <functional>

inline QString error_of(const std::function<void()> &call)
{
    try {
        call();
    } catch (const EkqServiceError &error) {
        return error.code() + QLatin1Char(' ') + QString::number(error.http_status());
    }
    return {};
}
