#pragma once
// A sheet of a local folder: a ".nivra" or ".md" file in a folder on disk,
// listed and edited like a library sheet but written back to its file and
// never uploaded. A ".nivra" file is unpacked into a private work folder
// whose database takes every save and is packed back into the file a second
// after the last one; a ".md" file is read into sheet text and written back
// as Markdown, its images copied in and out of the work folder.
//
// Main thread, except the folder scan (list_folder_sheets), which builds its
// objects on the sheet list's worker.

#include "core/arrays.h"
#include "core/sqlite/sql_open.h"
#include "library/import_markdown.h"
#include "library/markdown_source.h"
#include "library/sheet.h"

#include "library/text_encoding.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QString>

enum TkqExternalSheetFileType { esftNivra, esftMarkdown };

// A ".md" or ".nivra" file: one a local folder lists as a sheet.
bool is_local_sheet_file_name(const QString &path);

// What a file on disk looked like: enough to tell that another program
// changed it since (its bytes' hash), and a cheap look (size, modification
// time, inode) that tells it did not without reading it.
struct TkqFileStamp {
    bool known = false; // taken at all
    bool exists = false;
    qint64 size = 0;
    qint64 mtime_ns = 0;
    quint64 inode = 0;
    QByteArray hash; // empty when only looked at

    // The same bytes (or both missing); the hashes must have been taken.
    bool same_bytes(const TkqFileStamp &other) const;
    // Nothing that a write changes differs.
    bool same_look(const TkqFileStamp &other) const;
};
TkqFileStamp file_stamp(const QString &path, bool with_hash);

// The free name beside file for the writer's text when another program
// changed the file meanwhile: "notes (edited in Nivra 2026-12-17 10.42).md",
// with " (2)", " (3)" ... before the extension when that is taken.
QString edited_copy_name(const QString &file, const QDateTime &when);

// What a check of the file against the sheet found.
enum class TkqOutsideChange {
    none,        // the file is what the sheet was read from
    reloaded,    // another program changed it; the sheet now holds its text
    kept_beside, // ... while the writer had an edit: the sheet is now a copy
                 // beside it, holding the writer's text
    followed,    // another program renamed it; the sheet follows the name
    deleted,     // another program deleted it; the sheet keeps its text
};

class TkqExternalSheet;

// The Markdown writer of local Markdown sheets; the export side registers
// it. It gives sheet text (the lines the writer changed or added) as
// Markdown, asking the sheet for each image's reference
// (markdown_image_url), or raises. Until one is registered Markdown sheets
// cannot be saved.
class IkqExternalMarkdownWriter
{
public:
    virtual ~IkqExternalMarkdownWriter() = default;
    virtual QString markdown_of(TkqExternalSheet &sheet, const QString &content) = 0;
};
IkqExternalMarkdownWriter *external_markdown_writer();
// The caller keeps the writer alive until it registers null again.
void set_external_markdown_writer(IkqExternalMarkdownWriter *writer);

// The Markdown importer for a file of a local folder: image references go
// through the sheet (import_markdown_image).
class TkqExternalMarkdownImport : public TkqImportMarkdown
{
public:
    explicit TkqExternalMarkdownImport(TkqExternalSheet &sheet) : m_sheet(sheet) {}

protected:
    QString image_reference(const QString &src) override;
    // An underscore inside a word is a letter in Markdown ("snake_case"),
    // not the start of italics as in the sheet text: it is kept literal.
    QString convert_line(const QString &line, const QString &previous_line, bool escape) override;
    // Reads the file block by block and tells the sheet which sheet lines
    // each block made (set_markdown_source).
    bool do_import(const QString &filename, const QString &external_folder, TkqStringArray &contents,
                   TkqStringArray &spare) override;

private:
    static QString drop_needless_escapes(const QString &converted);

    TkqExternalSheet &m_sheet;
};

class TkqExternalSheet : public TkqSheet
{
public:
    // The guid is "ext:" + filename (its case kept: file names differ by
    // case here). temp_dir is the sheet's private work folder.
    TkqExternalSheet(const QString &filename, const QString &temp_dir, qint32 rank, qint32 pos, qint32 scroll_pos,
                     TDateTime update_time, TDateTime create_time, bool used_ai, bool fav, bool pin);
    // Saves a pending edit and writes the file, releases the images and
    // deletes the work folder.
    ~TkqExternalSheet() override;

    const QString &temp_dir() const { return m_temp_dir; }
    // Takes a work folder (with a trailing "/"), makes its "media/" and, for
    // a ".nivra" sheet, opens its "nivra_sheet.db".
    void set_temp_dir(const QString &value);
    const QString &media_dir() const { return m_media_dir; }
    sqlite3 *sheet_db() const { return m_db.get(); }
    const QString &original_filename() const { return m_original_filename; }
    TkqExternalSheetFileType file_type() const { return m_file_type; }
    bool attachments_ready() const { return m_attachments_ready; }
    void set_attachments_ready(bool value) { m_attachments_ready = value; }
    bool keep() const { return m_keep; }
    void set_keep(bool value) { m_keep = value; }
    // The file still has to be written.
    bool need_sync() const { return m_need_sync; }
    // Image key -> the reference written in the Markdown file.
    const QHash<QString, QString> &markdown_image_urls() const { return m_markdown_image_urls; }
    // The file's text as loaded (or last written) and what each of its
    // blocks is in the sheet.
    const TkqMarkdownSource &markdown_source() const { return m_markdown_source; }
    void set_markdown_source(TkqMarkdownSource source) { m_markdown_source = std::move(source); }
    // The file's text for the sheet text content: the blocks the writer did
    // not change keep their bytes, the rest is written anew. Updates the
    // source to the text returned.
    QString markdown_file_text(const QString &content);

    // Registers the sheet's images with the attachment store so that the
    // editor shows them.
    void make_attachments_ready();
    void add_attachment(const QString &filename);
    void add_attachment_by_key(const QString &key);

    // Saves a pending edit and writes the file at once.
    bool save_for_close(bool need_save_pos) override;
    // Writes the file now; false (announced) when it could not be written,
    // and the file on disk then stays as it was. A file that another program
    // changed since it was read is never replaced: the writer's text goes to
    // a copy beside it (edited_copy_name) and the sheet stands for that copy
    // from then on, so that every further key goes there too; the other
    // program's file is listed as a sheet of its own, and
    // MSG_EXTERNAL_SHEET_KEPT_BESIDE names both files. A file renamed
    // meanwhile is followed to its new name; a deleted one is written again
    // (MSG_EXTERNAL_SHEET_MOVED_AWAY tells either).
    bool write_back();
    // Compares the file with what the sheet was read from: a change is read
    // into the sheet, or, while the writer has an edit not yet written, the
    // sheet becomes the copy beside it as in write_back. A rename is
    // followed; after a delete the text stays in the sheet (written again
    // at once when it held an edit not yet written). With announce the
    // views hear of a new text (MSG_SHEET_REFRESH); a view about to show
    // the sheet anyway passes false.
    TkqOutsideChange check_outside_change(bool announce);
    // How the Markdown file's text is encoded; it is written back the same
    // way.
    const TkqTextEncoding &text_encoding() const { return m_text_encoding; }

    // The ".nivra" and ".md" files directly in the folder, in the order of
    // the listing. Objects of existing (by path) are reused and marked kept;
    // files that cannot be read are left out. Always true.
    static bool list_folder_sheets(const QString &folder, TkqSheetList &results,
                                   const QHash<QString, TkqSheetPtr> &existing);

    // The image payload for a Markdown image reference, or '' (no image).
    // Only pictures inside the local folder that holds the file (its
    // folder when none is registered) are taken; anything else,
    // addresses on the network included, becomes a placeholder that keeps
    // the reference.
    QString import_markdown_image(const QString &url, const QString &source_folder, const QString &alt = QString());
    // The reference to write for an image of the text; '' leaves it out.
    QString markdown_image_url(const QString &key, const QString &name);
    // The alternative text the file gave the image, as written there.
    QString markdown_image_alt(const QString &key) const { return m_markdown_image_alts.value(key); }

protected:
    void write_used_ai() override {}
    bool write_content(bool &write_succeeded, QString &conflict_guid, QString &conflict_content) override;
    void write_pos() override {}
    void write_fav() override {}
    void write_pin() override {}

private:
    // Reads the Markdown file into content; false when it cannot be read.
    // The stamp and the encoding are those of the bytes read.
    bool read_markdown_file(QString &content);
    // Reads the file again into the sheet (no edit of it is pending).
    bool reload_from_file();
    // The file's bytes (at path: where they lie at the moment, else the
    // file's own name) are no longer those the sheet was read from or last
    // wrote.
    bool changed_on_disk(bool look_first, const QString &path = QString());
    // Writes the writer's text beside the file and makes the sheet stand
    // for that copy (write_back's answer to a file changed by another
    // program).
    bool keep_text_beside();
    // Puts the writer's text into a new file at path; written tells what
    // the Markdown file holds then.
    bool write_copy(const QString &path, TkqMarkdownSource &written);
    // The sheet stands for the file at path from now on: its views keep
    // their text and caret and the list finds it under the new name.
    void follow_file(const QString &path);
    // Where the file the sheet was read from lies now that its name holds
    // nothing: its new name in the same folder, '' when it was deleted (or
    // taken where it is no sheet of this folder).
    QString moved_file_path() const;
    // The file's name holds nothing although the sheet was read from it.
    bool file_gone() const;
    // Answers a file that left its name: the sheet follows a rename; after
    // a delete an edit not yet written is written again at once.
    TkqOutsideChange follow_moved_file();
    // Tells the list showing this folder that a file came or went.
    void refresh_folder_list();
    // Re-encodes the UTF-8 the Markdown writer wrote into the file's own
    // encoding; a text the encoding cannot hold stays UTF-8 from now on.
    bool write_in_source_encoding(const QString &written);
    // A new private work folder on disk, '' when there is none.
    static QString new_work_folder();
    void open_file_handle();
    void close_file_handle();
    void delayed_write_back();
    QString placeholder_image_markup(const QString &url, const QString &alt);
    void release_attachments();

    QString m_temp_dir;
    QString m_media_dir;
    SqlConnection m_db;
    bool m_need_sync = false;
    QString m_original_filename;
    int m_file_handle = -1;
    bool m_keep = false;
    TkqStringArray m_attachments;
    QList<int> m_attachment_handles;
    bool m_attachments_ready = false;
    TkqExternalSheetFileType m_file_type = esftNivra;
    QHash<QString, QString> m_markdown_image_urls;
    // Image key -> the alternative text written in the Markdown file.
    QHash<QString, QString> m_markdown_image_alts;
    TkqMarkdownSource m_markdown_source;
    bool m_write_back_scheduled = false;
    // The file as last read or written by this sheet.
    TkqFileStamp m_file_stamp;
    TkqTextEncoding m_text_encoding;
    // The destructor is writing: nothing is shown again.
    bool m_closing = false;
};

// Percent-decodes the ASCII runs of a path ("%20" -> " "); other characters
// stay as they are.
QString decode_url_path(const QString &text);
