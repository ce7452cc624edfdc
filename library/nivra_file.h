#pragma once
// The single-sheet file ".nivra": one sheet with its images. It is a zip
// archive whose first two bytes read "NC" instead of "PK", every entry
// encrypted with the traditional zip cipher under the setting
// "nivra_file/password". Inside: "nivra_sheet.db", an unkeyed database with
// the table sheet and one row, and "media/" + key for each image of the
// sheet's text.
//
// Files may come from anybody: their inner database is read only through the
// read-only defensive open, entry names never reach outside the folder they
// are unpacked into, and image keys taken from their text must be plain
// attachment keys. Files are always replaced in one rename, never rewritten
// in place.

#include "core/arrays.h"
#include "core/date_time.h"

#include <QtCore/QIODevice>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>

class TkqSheet;

// The password of the archives.
QString nivra_file_password();

// A read-only view of a ".nivra" file that gives it back its zip signature:
// byte 0 reads "P" and byte 1 "K"; everything else is the file's. The source
// is not owned and must stay open for reading.
class TkqNivraZipStream : public QIODevice
{
public:
    explicit TkqNivraZipStream(QIODevice *source);
    // Only for reading; any write mode is refused.
    bool open(OpenMode mode) override;
    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;

protected:
    qint64 readData(char *data, qint64 max_size) override;
    // Raises std::logic_error "Nivra ZIP stream is read-only".
    qint64 writeData(const char *data, qint64 size) override;

private:
    QIODevice *m_source;
};

class TkqNivraFile
{
public:
    TkqNivraFile() = delete;

    // A new file holding the text; an existing file of the name is kept and
    // the new one gets a counter in its name.
    static bool create_sheet_file(const QString &content, const QString &to_file);
    // One sheet of the library (or of a local folder, "ext:" guid) to a
    // file, replacing it; false for the sheet's own file.
    static bool export_single_sheet(const QString &sheet_guid, const QString &to_file);
    // Several sheets into a folder, each under a free name; the titles of
    // those that failed are appended to failed_sheets.
    static bool export_sheets(const TkqStringArray &sheet_guids, const QString &to_dir, TkqStringArray &failed_sheets);
    // Packs an opened local sheet file's work folder (its database already
    // holding content) back into to_file. to_file is replaced only when the
    // whole new file was written.
    static bool pack_sheet_to(const QString &src_dir, const QString &content, const QString &to_file);
    // Reads a file for import into the library. True when a new sheet is to
    // be made from the outputs; its images are then in the attachment store
    // under new keys (full: some had to be dropped). With check_exists, a
    // sheet already in the library gives false with exists set.
    static bool import_sheet_from(const QString &nivra_file, bool check_exists, bool &exists, bool &same_version,
                                  bool &full, QString &content, int &rank, int64_t &create_time, int64_t &update_time);
    // Opens a local sheet file for editing: temp_dir receives a private
    // "nivra_sheet.db" holding the file's row (or a fresh one).
    static bool extract_sheet_from(const QString &nivra_file, const QString &temp_dir, QString &content,
                                   TDateTime &create_time, TDateTime &update_time);
    // Unpacks the file's images into temp_dir's "media/"; attachments gets
    // the full path of each image of content found there.
    static bool extract_sheet_attachments_from(const QString &nivra_file, const QString &content,
                                               const QString &temp_dir, TkqStringArray &attachments);

    // The name of the database inside the file.
    static const QString kDatabaseName;

private:
    enum class UnpackMode { everything, all_but_database, database_only };
    static bool pack_sheet_file(TkqSheet &sheet, const QString &to_file);
    static bool unpack_sheet_file(const QString &nivra_file, const QString &to_dir, UnpackMode mode,
                                  QString &database_path);
};

// A Unix time read from a file: values above 10000000000 are milliseconds.
int64_t nivra_file_seconds(int64_t value);
