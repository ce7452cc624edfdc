#pragma once

#include <QtCore/QString>

// A new random (version 4) GUID as lower-case hexadecimal: 36 characters in
// groups of 8-4-4-4-12 with dashes, or the same 32 digits without.
QString new_guid_text(bool with_dashes);
