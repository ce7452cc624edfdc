#pragma once
// The library the service's tests read and write: the sample library, and
// around it what the document tools must tell apart: a locked folder, a
// folder-scoped and an all-documents grant of each kind, guide sheets, a
// sheet still downloading and one too big, a sheet at exactly the size
// limit, a gallery of images (PNG, JPEG, one whose file is missing, a
// ".bmp" key and a key that reaches for "../"), and a protected recovery
// point. Built into db() and attachments(), which must be empty.

#include "service/service_access.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace service_fixture {

struct Fixture {
    // Folder title -> guid ("Inbox" is "0", "Trash" is "1").
    QHash<QString, QString> folders;
    // "showcase", "chapter", "inbox", "trashed", "locked", "guide",
    // "introduction", "downloading", "too_big", "limit", "gallery", "empty",
    // "lines" -> sheet guid.
    QHash<QString, QString> sheets;
    // "png", "jpeg", "missing", "bmp", "escape" -> image key.
    QHash<QString, QString> images;
    // "read" (Projects and its subfolders, read only), "read_write" (all
    // documents), "organizer" (all, folder creation and moves), "journal"
    // (Journal alone, read-write, no subfolders) -> grant record.
    QHash<QString, TkqJson> grants;
    QString account = QStringLiteral("fixture-user");
};

// Empty on success, else why it failed.
QString build(Fixture &fixture);

// A grant record as the connections page stores it, with its folders'
// generations as they are now.
TkqJson make_grant(const QString &id, const QString &account, const TkqJson &options);

// A generated library below a new top-level folder "Generated": count
// sheets spread over five subfolders; every third holds the word "amber"
// (in its title every ninth, else in its body); update times come in runs
// of four equal ones and every 50th sheet was never updated. The ids in the
// order a listing gives them, newest first, undated last, ties by id: all,
// and those holding the word.
struct GeneratedLibrary {
    QString root;
    QStringList newest_first;
    QStringList amber_newest_first;
};
GeneratedLibrary add_generated_library(int count);

} // namespace service_fixture
