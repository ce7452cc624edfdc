#pragma once
// The importers' base: one call imports one file into zero or more sheet
// texts. It also holds what every importer needs to bring pictures in:
// reading a text file whatever its encoding, finding a picture next to the
// imported file, fetching one from the web, and adding it to the attachment
// store.
//
// A file being imported decides which pictures are read and fetched, so the
// rules are strict: a local picture must lie inside the imported file's
// folder (no way out through ".." or symbolic links), remote ones come only
// over http(s) within a size limit and a time-out, and only files whose
// content is a BMP, GIF, JPEG, PNG or WebP picture that decodes are stored.

#include "core/arrays.h"
#include "library/text_encoding.h"

#include <QtCore/QString>

#include <functional>

class TkqTable;

// Why an import brought nothing in.
enum class TkqImportFailure {
    none,
    unreadable,  // missing, or the system refused to read it
    binary,      // the bytes are no text in any encoding
    undecodable, // text-like bytes that no known encoding reads right
    cancelled,   // the progress asked to stop
};

// How far an import is, in thousandths of the file; returning false stops
// the import, which then brings nothing in.
using TkqImportProgress = std::function<bool(int permille)>;

// A picture fetched for an import may be as large as the attachment store
// takes one, and its transfer may last this long.
inline constexpr qint64 kImportImageMaxBytes = 20971520;
inline constexpr int kImportImageTimeoutSeconds = 60;

class TkqImport
{
public:
    TkqImport() = default;
    virtual ~TkqImport() = default;
    TkqImport(const TkqImport &) = delete;
    TkqImport &operator=(const TkqImport &) = delete;

    // Imports the file; contents gets one sheet text per imported sheet.
    // full is always false. False when the file does not exist or cannot be
    // read.
    bool import(const QString &filename, const QString &external_folder, bool &full, TkqStringArray &contents);
    // After a failed import: why the file gave nothing.
    TkqImportFailure failure() const { return m_failure; }
    // How the file's text was encoded (after an import that read it).
    const TkqTextEncoding &text_encoding() const { return m_text_encoding; }
    // Told how far the import is while it runs, on the importing thread.
    void set_progress(TkqImportProgress progress) { m_progress = std::move(progress); }

protected:
    // The base imports nothing.
    virtual bool do_import(const QString &filename, const QString &external_folder, TkqStringArray &contents,
                           TkqStringArray &spare);

    // The file's lines, split at CR LF, LF or CR, decoded from whatever
    // encoding the file is in (text_encoding() tells which). False, with
    // failure() telling why, when there is no such file, it cannot be read,
    // it is no text at all (a picture, an archive, random bytes), or no
    // encoding reads it without faults: decoding would turn it into a sheet
    // of replacement characters.
    bool load_text_lines(const QString &filename, TkqStringArray &lines);
    // The same text whole, its line ends as they are.
    bool load_text(const QString &filename, QString &text);

    // Reports that line done of total is being converted, to the progress
    // only when the thousandth changes; false when the import is to stop
    // (failure() then tells it was cancelled).
    bool report_lines(qsizetype done, qsizetype total);

    // The file that path names when it lies inside the imported file's
    // folder, symbolic links resolved; '' when it does not, when it is no
    // regular file, or when no file is being imported.
    QString confined_source_file(const QString &path) const;
    // Fetches an http(s) picture into a private temporary file whose
    // extension follows its content; '' when the fetch fails, exceeds the
    // limits or brings no picture. The caller deletes the file.
    QString download_image(const QString &url) const;
    // Adds a picture file to the attachment store as it is (no re-encoding,
    // no questions); the image payload KEY "?" NAME "?" W "x" H "?" SIZE, or
    // '' when the file is no picture or the store refuses it.
    static QString add_image_payload(const QString &file, const QString &show_size);

    // A new row of the pipe table, one converted cell per column.
    static void add_table_row(TkqTable &table, const TkqStringArray &cells,
                              const std::function<QString(const QString &)> &convert_cell);

    // The folder of the file being imported, with a trailing "/"; '' when
    // there is none.
    QString m_src_directory;
    qint64 m_max_image_download_bytes = kImportImageMaxBytes;
    int m_image_download_timeout_seconds = kImportImageTimeoutSeconds;
    TkqImportFailure m_failure = TkqImportFailure::none;

private:
    TkqTextEncoding m_text_encoding;
    TkqImportProgress m_progress;
    int m_reported_permille = -1;
};
