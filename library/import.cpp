/*
 * Runs one import from start to end and supplies the steps it can use: reading text, finding or
 * downloading pictures, storing them as attachments and filling table rows. import() resets the
 * shared state, calls do_import for the content and settles the result. load_text and report_lines
 * leave the reason for a failure in m_failure, which import() reads at the end, and
 * confined_source_file depends on the source folder import() has set.
 */
#include "library/import.h"

#include "core/download.h"
#include "core/guid.h"
#include "core/image_utils.h"
#include "core/paths.h"
#include "core/text_utils.h"
#include "library/attachments.h"
#include "library/sheet_text.h"
#include "library/table.h"
#include "library/text_encoding.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>

namespace {

// An empty result means the kind is not one of those kept; download_image then discards the file.
QString extension_of_kind(uint8_t kind)
{
    switch (kind) {
    case IMAGE_KIND_BMP:
        return QStringLiteral(".bmp");
    case IMAGE_KIND_GIF:
        return QStringLiteral(".gif");
    case IMAGE_KIND_JPEG:
        return QStringLiteral(".jpg");
    case IMAGE_KIND_PNG:
        return QStringLiteral(".png");
    case IMAGE_KIND_WEBP:
        return QStringLiteral(".webp");
    default:
        return QString();
    }
}

// A file that can't be opened counts as no picture, so callers need a single test.
uint8_t image_kind(const QString &file)
{
    try {
        return image_type_of_file(file);
    } catch (const EkqFileOpenError &) {
        return IMAGE_KIND_NONE;
    }
}

} // namespace

bool TkqImport::import(const QString &filename, const QString &external_folder, bool &full, TkqStringArray &contents)
{
    // Set before do_import runs; without a file name it stays empty and confined_source_file
    // refuses every path.
    m_src_directory = filename.isEmpty() ? QString() : include_trailing_backslash(QFileInfo(filename).absolutePath());
    contents.clear();
    TkqStringArray spare;
    full = false;
    m_failure = TkqImportFailure::none;
    // Lies outside 0 to 1000, so even the first report of 0 reaches the callback.
    m_reported_permille = -1;
    bool ok = report_lines(0, 1) && do_import(filename, external_folder, contents, spare);
    // Stopped at the last line: still nothing of it is kept.
    if (ok && !report_lines(1, 1))
        ok = false;
    if (!ok) {
        contents.clear();
        // Fills in a reason where none was given; a more exact one, such as cancelled or binary,
        // stays.
        if (m_failure == TkqImportFailure::none)
            m_failure = TkqImportFailure::unreadable;
    }
    return ok;
}

bool TkqImport::report_lines(qsizetype done, qsizetype total)
{
    // Once cancelled, later reports fail without asking the callback again.
    if (m_failure == TkqImportFailure::cancelled)
        return false;
    if (!m_progress || total <= 0)
        return true;
    // Whole permille limit the calls: of 20000 lines, 40 to 59 all give 2, so the callback hears
    // of them once.
    const int permille = int(std::clamp<qint64>(qint64(done) * 1000 / qint64(total), 0, 1000));
    if (permille == m_reported_permille)
        return true;
    m_reported_permille = permille;
    if (m_progress(permille))
        return true;
    m_failure = TkqImportFailure::cancelled;
    return false;
}

// Produces nothing and fails, which import() reports as unreadable.
bool TkqImport::do_import(const QString &, const QString &, TkqStringArray &contents, TkqStringArray &)
{
    contents.clear();
    return false;
}

bool TkqImport::load_text_lines(const QString &filename, TkqStringArray &lines)
{
    lines.clear();
    QString text;
    if (!load_text(filename, text))
        return false;
    lines = split_text_lines(text);
    return true;
}

bool TkqImport::load_text(const QString &filename, QString &text)
{
    text.clear();
    m_text_encoding = TkqTextEncoding();
    // Assumed up front, so the early returns below carry it; decoding replaces it.
    m_failure = TkqImportFailure::unreadable;
    if (filename.isEmpty() || !QFileInfo(filename).isFile())
        return false;
    QFile file(filename);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // readAll returns what it got before an error, so without this test part of a file would pass
    // as the whole.
    if (file.error() != QFileDevice::NoError)
        return false;
    TkqTextDecodeFailure why = TkqTextDecodeFailure::none;
    if (!decode_text_bytes(bytes, text, m_text_encoding, &why)) {
        m_failure = why == TkqTextDecodeFailure::binary ? TkqImportFailure::binary : TkqImportFailure::undecodable;
        return false;
    }
    m_failure = TkqImportFailure::none;
    return true;
}

QString TkqImport::confined_source_file(const QString &path) const
{
    if (m_src_directory.isEmpty() || path.isEmpty())
        return QString();
    // Canonical paths resolve links and "..", so a link inside the folder is judged by its target;
    // a missing file gives an empty path.
    const QString folder = QFileInfo(m_src_directory).canonicalFilePath();
    const QFileInfo info(path);
    const QString file = info.canonicalFilePath();
    if (folder.isEmpty() || file.isEmpty() || !QFileInfo(file).isFile())
        return QString();
    // The closing separator keeps siblings out: for folder /a/notes, /a/notes2/x.png does not
    // match.
    if (!file.startsWith(include_trailing_backslash(folder)))
        return QString();
    return file;
}

QString TkqImport::download_image(const QString &url) const
{
    if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")))
        return QString();
    const QString work = temp_work_folder();
    const QString temp = (work.isEmpty() ? temp_folder() : work) + new_guid_text(true);
    if (!download_to_file(url, temp, m_max_image_download_bytes, m_image_download_timeout_seconds))
        return QString();
    // Only a picture is kept, named by what it is rather than by the URL.
    const QString extension = extension_of_kind(image_kind(temp));
    // On success the caller gets the renamed file, which stays on disk.
    if (extension.isEmpty() || !QFile::rename(temp, temp + extension)) {
        QFile::remove(temp);
        return QString();
    }
    return temp + extension;
}

QString TkqImport::add_image_payload(const QString &file, const QString &show_size)
{
    if (image_kind(file) == IMAGE_KIND_NONE)
        return QString();
    QString key, original_name;
    int w = 0, h = 0;
    if (!attachments().add_image(file, false, true, key, original_name, w, h))
        return QString();
    // Joined as key?name?WxH?show_size, for example k?cat.png?640x480? when show_size is empty.
    return key + QLatin1Char('?') + original_name + QLatin1Char('?') + QString::number(w) + QLatin1Char('x') +
           QString::number(h) + QLatin1Char('?') + show_size;
}

void TkqImport::add_table_row(TkqTable &table, const TkqStringArray &cells,
                              const std::function<QString(const QString &)> &convert_cell)
{
    table.add_row();
    const int row = table.row_count() - 1;
    // The table's column count decides, so it must be set beforehand: with three columns, a row of
    // five cells loses its last two.
    for (int col = 0; col < table.col_count(); ++col)
        table.set_cell(row, col, convert_cell(cells.value(col)));
}
