/*
 * Packs file names into one text and splits it again at the same separator.
 */
#include "core/open_file_list.h"

namespace {
constexpr QChar separator(u'\0');
}

QString join_open_file_names(const QStringList &names)
{
    return names.join(separator);
}

QStringList split_open_file_names(const QString &text)
{
    return text.split(separator, Qt::SkipEmptyParts);
}
