/*
 * Answers each question with a short call into the platform helpers, Qt or the environment, and
 * caches nothing.
 */
#include "core/system_info.h"

#include "platform/instance_lock.h"
#include "platform/version_stamp.h"

#include <QtCore/QSysInfo>

namespace {

constexpr char default_api_origin[] = "https://api.nivra.invalid";
// The room the system's computer-name buffer leaves for the name.
constexpr qsizetype computer_name_length = 15;

} // namespace

QString exe_build_number()
{
    // The link leads to the running executable itself, whatever path or working directory it was
    // started with.
    return file_build_number(QStringLiteral("/proc/self/exe"));
}

QString file_product_version(const QString &file_name)
{
    return read_version_stamp(file_name);
}

QString computer_name()
{
    return QSysInfo::machineHostName().left(computer_name_length);
}

bool mutex_exists(const QString &name)
{
    return !take_instance_lock(name);
}

QString api_base_url()
{
    QString origin = qEnvironmentVariable("NIVRA_API_ORIGIN");
    while (origin.endsWith(u'/'))
        origin.chop(1);
    return origin.isEmpty() ? QString::fromLatin1(default_api_origin) : origin;
}
