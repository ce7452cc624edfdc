#pragma once
// The program file's version, the computer's name, the single-instance test
// and the cloud API origin.

#include <QtCore/QString>

// The fourth number of the running program's version, in decimal; "" when
// the program file carries no version.
QString exe_build_number();
// The version a program file carries ("0.1.0.1"); "" when it has none.
QString file_product_version(const QString &file_name);
// The host name, at most 15 characters.
QString computer_name();
// Takes the per-user lock of the name and keeps it for the rest of the
// process. True when it was already taken (by another process, or by this
// one earlier) or cannot be taken.
bool mutex_exists(const QString &name);
// The HTTPS origin of the cloud API without a trailing "/": the environment
// variable NIVRA_API_ORIGIN when set, else the built-in default.
QString api_base_url();
