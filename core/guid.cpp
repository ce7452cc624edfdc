#include "core/guid.h"

#include <QtCore/QUuid>

QString new_guid_text(bool with_dashes)
{
    // QUuid writes the fields in the structure's order: the 32-bit field, the
    // two 16-bit fields, then the eight bytes as they are stored.
    const QUuid id = QUuid::createUuid();
    return id.toString(with_dashes ? QUuid::WithoutBraces : QUuid::Id128).toLower();
}
