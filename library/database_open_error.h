#pragma once
// Why the last database object failed to open its file (the engine's words,
// or the data folder's failure); "" after an open that worked. The start-up
// names it to the user.

#include <QtCore/QString>

QString database_open_error();
