/*
 * Looks up one "group/name" key in the user's INI file through a QSettings object made for the
 * call, and writes nothing.
 */
#include "core/program_settings.h"

#include <QtCore/QSettings>
#include <QtCore/QStandardPaths>

QString program_setting(const QString &name, const QString &default_value)
{
    const QString file =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/nivra/nivra.conf");
    const QString value = QSettings(file, QSettings::IniFormat).value(name).toString();
    return value.isEmpty() ? default_value : value;
}
