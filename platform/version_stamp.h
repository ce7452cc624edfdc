#pragma once
// The program's version ("major.minor.release.build") travels inside every
// program file in an ELF section of its own, so that another program can
// read it from the file without running it.

#include <QtCore/QString>

// The version this program file was built with.
QString own_version_stamp();
// The version stamp of an ELF file; "" when it has none or is no ELF file.
QString read_version_stamp(const QString &file_name);
// The fourth number of the file's stamp (its low 16 bits) in decimal; ""
// when the file has no stamp of four numbers.
QString file_build_number(const QString &file_name);
