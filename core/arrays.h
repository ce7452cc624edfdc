#pragma once
// The array and dictionary types that carry rows, JSON objects and cloud
// payloads between the subsystems.

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <memory>

using TkqStringArray = QStringList;
using TkqIntegerArray = QList<qint32>;
using TkqInt64Array = QList<qint64>;

// Keys are case-sensitive; nothing may depend on the iteration order.
using TkqDict = QHash<QString, QString>;

// Copying the array shares the dictionaries; clone_dict_array copies them.
// Shared ownership frees every dictionary once the last array lets go, so a
// receiver that forgets free_dict_array leaks nothing.
using TkqDictArray = QList<std::shared_ptr<TkqDict>>;

// Rows of an SQL result, every column as text.
using TkqResults = QList<TkqStringArray>;
