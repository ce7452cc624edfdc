#pragma once
// Settings that live outside the library database, in the user's
// "$XDG_CONFIG_HOME/nivra/nivra.conf": what must be known before the database
// opens, and keys that must not be stored beside what they protect.

#include <QtCore/QString>

// The value of "group/name" in nivra.conf, or the default when it is missing
// or empty.
QString program_setting(const QString &name, const QString &default_value);
