#include "core/paths.h"
#include <QtCore/QDir>
QString app_data_folder() { return qEnvironmentVariable("NIVRA_DATA_DIR") + "/"; }
bool ensure_directory(const QString &path) { return QDir().mkpath(path); }
