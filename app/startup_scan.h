#pragma once
// What the program's command line asks for, read before anything else
// starts: the ".nivra" files to open, the sheet to select and the document
// link to follow. A running instance is handed the same values.

#include <QtCore/QString>
#include <QtCore/QStringList>

struct TkqStartupArgs {
    QString files;
    QString sheet_guid;
    QString document_link;
    bool hand_back_dropped = false;
};

// Reads the arguments (the program's name not among them); the first rule
// that matches decides for each:
//   an existing file ending in ".nivra" (ASCII letters in any case) joins the
//     file list, made absolute against working_folder since a running
//     instance has another; the names are joined with join_open_file_names;
//   "nivra://login/..." or "nivraalpha://login/..." (with case) is a sign-in
//     hand-back: dropped, only hand_back_dropped is set;
//   "open-sheet:<guid>" (with case) gives the sheet guid as it is;
//   "nivra://document/..." in any case is the document link;
//   anything else is passed over.
// The last sheet guid and the last link win.
TkqStartupArgs scan_command_line(const QStringList &args, const QString &working_folder);

// The texts a running instance is sent for these values, in the order it
// must receive them; empty values send nothing.
QStringList hand_over_texts(const TkqStartupArgs &args);
