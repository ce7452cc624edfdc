#pragma once
#include <QtCore/QString>
QString app_data_folder();
bool ensure_directory(const QString &path);
