/*
 * Points NIVRA_DATA_DIR at a temporary folder and puts the earlier state back on destruction; a
 * variable that was unset is unset again, not left empty.
 */
#include "testing/temp_data_dir.h"

#include <cstdlib>

TempDataDir::TempDataDir()
{
    m_had_value = qEnvironmentVariableIsSet("NIVRA_DATA_DIR");
    m_old_value = qgetenv("NIVRA_DATA_DIR");
    qputenv("NIVRA_DATA_DIR", m_dir.path().toUtf8());
}

TempDataDir::~TempDataDir()
{
    if (m_had_value)
        qputenv("NIVRA_DATA_DIR", m_old_value);
    else
        qunsetenv("NIVRA_DATA_DIR");
}

QString TempDataDir::path() const
{
    return m_dir.path() + "/";
}

QString TempDataDir::file(const QString &name) const
{
    return path() + name;
}
