// The database inside a received ".nivra" file, as anyone could make it:
// importing it and opening it in a local folder must end, within the step
// budget, without crashing, whatever its schema, views and rows are. The
// input is the database file itself; the harness packs it into a sheet file.
#include "core/paths.h"
#include "core/zip_utils.h"
#include "library/fuzz/fuzz_input.h"
#include "library/nivra_file.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> g_root;

bool write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_root = std::make_unique<QTemporaryDir>();
    for (const char *sub : {"data", "run", "in"})
        QDir(g_root->path()).mkpath(QString::fromLatin1(sub));
    qputenv("NIVRA_DATA_DIR", QFile::encodeName(g_root->path() + "/data"));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(g_root->path() + "/run"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool import = data[0] & 1;
    const QString in = g_root->path() + "/in/";
    const QByteArray database(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    fuzz_check(write_bytes(in + TkqNivraFile::kDatabaseName, database));
    const QString zip = g_root->path() + "/sheet.zip";
    QFile::remove(zip);
    fuzz_check(zip_folder(in, zip, QString(), nivra_file_password()));
    QFile archive(zip);
    fuzz_check(archive.open(QIODevice::ReadWrite));
    fuzz_check(archive.write("NC", 2) == 2);
    archive.close();

    QString content;
    if (import) {
        bool exists = false, same_version = false, full = false;
        int rank = 0;
        int64_t created = 0, updated = 0;
        TkqNivraFile::import_sheet_from(zip, false, exists, same_version, full, content, rank, created, updated);
        fuzz_check(!exists && !full);
    } else {
        const QString work = g_root->path() + "/work/";
        TDateTime created = 0, updated = 0;
        TkqNivraFile::extract_sheet_from(zip, work, content, created, updated);
        QDir(work).removeRecursively();
    }
    // Nothing stays behind in the work folder.
    fuzz_check(QDir(disk_work_folder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    return 0;
}
