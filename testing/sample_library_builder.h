#pragma once
// A realistic sample library: nested folders, tags, sheets using every line
// kind and every object of the sheet text, pictures in the attachment store,
// edit history, favourites and pins, a folder in the Trash, and a local
// folder ("Local notes/" in the data folder) with Markdown and sheet files. It is built through the library's own
// storage operations into the open database (db()), and can be checked against what was built after the database was
// closed and opened again. Benchmarks and acceptance checks share it.

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace sample_library {

// What the sample library holds.
struct Summary {
    int folders = 0;         // live folders, those in the Trash included
    int trashed_folders = 0; // folders inside the Trash at any depth
    int sheets = 0;          // every sheet, those in the Trash included
    int sheets_outside_trash = 0;
    int tags = 0;
    int images = 0; // pictures in the attachment store
    int tag_relations = 0;
    int history_rows = 0;
    int local_folders = 0; // the mounted folder and its sub-folders
    int local_sheets = 0;  // ".md" and ".nivra" files in them
};

Summary expected_summary();

// Builds the sample library into db() and attachments(), which must hold no
// folders, sheets or tags yet. Empty on success, else why it failed.
QString build();

// Compares db() with the sample library: folders, sheets and their texts,
// images, tags, history, the Trash, search results and the parsed line kinds
// and objects. The mismatches found; empty when everything matches.
QStringList check();

} // namespace sample_library
