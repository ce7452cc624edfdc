#pragma once
// Where the sheet editor's spelling dictionaries live, and which languages
// a dictionary folder holds.

#include <QtCore/QString>
#include <QtCore/QStringList>

// The program folder's "dict/": the .aff and .dic pairs the build copies in.
QString spelling_dict_folder();
// Where dictionaries are looked for, in order: the user's "dict/" in the
// data folder, the program folder's, then the system's hunspell folder.
QStringList spelling_dict_folders();
// The user's own words: "custom.dict" in the data folder.
QString spelling_custom_dict_file();
// The languages of the .aff and .dic pairs in a folder, as the spelling_dict
// option names them: lower case ("en_US.dic" gives "en_us"), sorted.
QStringList installed_spelling_languages(const QString &folder);
