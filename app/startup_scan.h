#pragma once
// What the program's command line asks for (replaced by the scan's own header at merge).

#include <QtCore/QString>

struct TkqStartupArgs { QString files; QString sheet_guid; QString document_link; bool hand_back_dropped = false; };
