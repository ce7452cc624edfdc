/*
 * Presents Markdown and .nivra files on disk as sheets and writes edits back to them. The folder
 * scan reads matching files into sheets, each new one with its own work folder, or keeps sheets it
 * already has; Markdown passes through the import class, which escapes stray marks and takes
 * pictures over. An edit lands in the sheet's working copy first, and a delayed write-back later
 * swaps a complete new file into place; m_need_sync stays set while the file lags behind. File
 * stamps reveal changes by other programs, and the lock handle is let go during a swap and taken
 * again after it.
 */
#include "library/external_sheet.h"

#include "core/delay.h"
#include "core/file_utils.h"
#include "core/guid.h"
#include "core/image_utils.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/text_utils.h"
#include "library/attachments.h"
#include "library/database.h"
#include "library/db_values.h"
#include "library/external_file_watch.h"
#include "library/nivra_file.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Null until a writer is registered. Until then markdown_file_text throws, write_back catches
// that, and the Markdown file stays as it is.
std::atomic<IkqExternalMarkdownWriter *> g_markdown_writer{nullptr};

// Each successful write_content restarts this wait, so saves less than a second apart end in a
// single write to the user's file.
constexpr qint32 kWriteBackDelayMs = 1000;

bool is_markdown_name(const QString &path)
{
    return path.endsWith(QLatin1String(".md"), Qt::CaseInsensitive);
}

// The name goes into the picture markup, where a square bracket would be read as part of the
// markup: "a[1].png" becomes "a(1).png".
QString clean_file_name_part(QString name)
{
    name.replace(QLatin1Char('['), QLatin1Char('(')).replace(QLatin1Char(']'), QLatin1Char(')'));
    return name;
}

// The reference as the importer met it, without quotes and angle brackets.
QString clean_reference(const QString &url)
{
    QString ref = url.trimmed();
    // Quotes go before angle brackets, so a reference wrapped in both, quotes outermost, comes out
    // bare. Brackets are removed only as a pair.
    while (ref.startsWith(QLatin1Char('"')))
        ref.remove(0, 1);
    while (ref.endsWith(QLatin1Char('"')))
        ref.chop(1);
    if (ref.size() >= 2 && ref.startsWith(QLatin1Char('<')) && ref.endsWith(QLatin1Char('>')))
        ref = ref.mid(1, ref.size() - 2);
    return ref;
}

bool is_inside(const QString &path, const QString &root)
{
    // The trailing separator keeps a sibling with the same beginning out: "/notes2/a.png" does not
    // start with "/notes/". An empty root contains nothing. Both paths must already be canonical,
    // since ".." is not resolved here.
    const QString base = include_trailing_backslash(root);
    return !base.isEmpty() && path.startsWith(base);
}

// The real path of an existing file, symbolic links resolved; '' when none.
QString real_file(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.canonicalFilePath() : QString();
}

// The "<" at index starts what would be inline HTML or an autolink once
// the escapes of its ">" were gone.
bool escapes_raw_inline(const QString &text, qsizetype index)
{
    // Looking at 512 characters at most bounds the copy made for every escaped "<". The ">" is
    // unescaped in the copy only; the caller's text stays as it is.
    QString rest = text.mid(index, 512);
    rest.replace(QLatin1String("\\>"), QLatin1String(">"));
    return markdown_raw_inline_at(rest, 0) > 0;
}

} // namespace

bool is_local_sheet_file_name(const QString &path)
{
    return is_markdown_name(path) || path.endsWith(QLatin1String(".nivra"), Qt::CaseInsensitive);
}

IkqExternalMarkdownWriter *external_markdown_writer()
{
    return g_markdown_writer.load();
}

void set_external_markdown_writer(IkqExternalMarkdownWriter *writer)
{
    g_markdown_writer.store(writer);
}

QString decode_url_path(const QString &text)
{
    if (!text.contains(QLatin1Char('%')))
        return text;
    QString result;
    qsizetype i = 0;
    // The text is cut into runs of ASCII and other characters, because toLatin1 would lose
    // characters outside Latin-1. Percent escapes are pure ASCII, so a multi-byte one such as
    // "%C3%BC" stays within one run and decodes as a whole.
    while (i < text.size()) {
        qsizetype j = i;
        const bool ascii = text.at(i).unicode() <= 127;
        while (j < text.size() && (text.at(j).unicode() <= 127) == ascii)
            ++j;
        const QString piece = text.mid(i, j - i);
        result += ascii ? QUrl::fromPercentEncoding(piece.toLatin1()) : piece;
        i = j;
    }
    return result;
}

// ---- Markdown reading ----

QString TkqExternalMarkdownImport::image_reference(const QString &src)
{
    // Called while the text is converted, and it changes the sheet: the picture is copied into the
    // media folder or gets a placeholder, and its reference is recorded for the next save.
    return m_sheet.import_markdown_image(src, m_src_directory, m_image_alt);
}

// Marks that a Markdown reader leaves as plain characters because nothing
// closes or opens with them ("sh*t", a lone backtick) get a backslash: the
// sheet would read them as the start of a style running to the line's end.
static QString escape_unpaired_marks(const QString &line)
{
    // One unbroken row of "*" or "_". left counts the marks not yet paired; used is set as soon as
    // one of them finds a partner, and only runs never used are escaped.
    struct Run {
        qsizetype at = 0;
        qsizetype length = 0;
        QChar ch;
        bool open = false;
        bool close = false;
        qsizetype left = 0;
        bool used = false;
    };
    const qsizetype n = line.size();
    QList<Run> runs;
    QList<qsizetype> lone_ticks; // backtick runs no equal run closes
    auto punct = [](QChar c) { return c.isPunct() || c.isSymbol(); };
    qsizetype i = 0;
    // A list item's bullet is no mark.
    while (i < n && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
        ++i;
    if (i + 1 < n && QStringLiteral("*-+").contains(line[i]) && line[i + 1] == QLatin1Char(' '))
        i += 2;
    while (i < n) {
        const QChar c = line[i];
        if (c == QLatin1Char('\\')) {
            // This may step past the end after a trailing backslash; the loop condition then ends
            // the scan.
            i += 2;
            continue;
        }
        if (c == QLatin1Char('`')) {
            qsizetype k = i;
            while (k < n && line[k] == QLatin1Char('`'))
                ++k;
            const qsizetype width = k - i;
            qsizetype close = -1;
            // Only a run of exactly the same width closes a code span. Other runs are jumped as a
            // whole, so two backticks are never matched inside a row of three.
            for (qsizetype j = k; j < n;) {
                if (line[j] != QLatin1Char('`')) {
                    ++j;
                    continue;
                }
                qsizetype e = j;
                while (e < n && line[e] == QLatin1Char('`'))
                    ++e;
                if (e - j == width) {
                    close = e;
                    break;
                }
                j = e;
            }
            if (close < 0) {
                // Only the start of the run is noted, so a lone run gets one backslash in front,
                // whatever its width.
                lone_ticks.append(i);
                i = k;
            } else {
                i = close;
            }
            continue;
        }
        if (c == QLatin1Char('<')) {
            const qsizetype length = markdown_raw_inline_at(line, i);
            // A "<" that starts no inline HTML still has to move the scan on by one character.
            i += std::max<qsizetype>(length, 1);
            continue;
        }
        if (c == QLatin1Char('(') && i > 0 && line[i - 1] == QLatin1Char(']')) {
            const qsizetype close = line.indexOf(QLatin1Char(')'), i);
            i = close < 0 ? n : close + 1;
            continue;
        }
        if (c == QLatin1Char(':') && line.mid(i, 3) == QLatin1String("://")) {
            while (i < n && !line[i].isSpace() && QStringLiteral("()<>").indexOf(line[i]) < 0)
                ++i;
            continue;
        }
        if (c == QLatin1Char('*') || c == QLatin1Char('_')) {
            qsizetype k = i;
            while (k < n && line[k] == c)
                ++k;
            const QChar before = i > 0 ? line[i - 1] : QChar(u' ');
            const QChar after = k < n ? line[k] : QChar(u' ');
            // These are Markdown's flanking rules, with the line's ends counting as spaces. In
            // "sh*t" the star can both open and close but finds no partner; in "a * b" it can do
            // neither. An underscore is stricter: in "snake_case" both sides flank and neither
            // neighbour is punctuation, so it neither opens nor closes and will be escaped.
            const bool left = !after.isSpace() && (!punct(after) || before.isSpace() || punct(before));
            const bool right = !before.isSpace() && (!punct(before) || after.isSpace() || punct(after));
            Run run;
            run.at = i;
            run.length = run.left = k - i;
            run.ch = c;
            run.open = c == QLatin1Char('*') ? left : left && (!right || punct(before));
            run.close = c == QLatin1Char('*') ? right : right && (!left || punct(after));
            runs.append(run);
            i = k;
            continue;
        }
        ++i;
    }
    // Each closing run walks back to the nearest opening runs of the same character and uses up
    // their marks. In "***a** b*" the second run takes two of the first run's three marks and the
    // last star takes the remaining one, so nothing is escaped.
    for (qsizetype r = 0; r < runs.size(); ++r) {
        if (!runs[r].close)
            continue;
        for (qsizetype o = r - 1; o >= 0 && runs[r].left > 0; --o) {
            if (runs[o].ch != runs[r].ch || !runs[o].open || runs[o].left == 0)
                continue;
            const qsizetype take = std::min(runs[o].left, runs[r].left);
            runs[o].left -= take;
            runs[r].left -= take;
            runs[o].used = runs[r].used = true;
        }
    }
    QList<qsizetype> escape_at = lone_ticks;
    for (const Run &run : std::as_const(runs)) {
        if (!run.used) {
            for (qsizetype k = 0; k < run.length; ++k)
                escape_at.append(run.at + k);
        }
    }
    if (escape_at.isEmpty())
        return line;
    // Backticks and marks were collected separately, so the positions are sorted first. Inserting
    // from the back keeps the earlier positions valid.
    std::sort(escape_at.begin(), escape_at.end());
    QString out = line;
    for (qsizetype k = escape_at.size() - 1; k >= 0; --k)
        out.insert(escape_at[k], QLatin1Char('\\'));
    return out;
}

// Adds steps around the base conversion: unpaired marks are escaped first, then underscores inside
// words, and what the base class returns loses the backslashes a sheet does not need. The order
// matters, because the later steps step over escapes made by the earlier ones.
QString TkqExternalMarkdownImport::convert_line(const QString &source_line, const QString &previous_line, bool escape)
{
    // Code lines, indented or fenced, hold their underscores as written.
    if (!escape)
        return TkqImportMarkdown::convert_line(source_line, previous_line, escape);
    const bool code = source_line.startsWith(QLatin1String("    ")) || source_line.startsWith(QLatin1Char('\t'));
    const QString line = code ? source_line : escape_unpaired_marks(source_line);
    if (line.startsWith(QLatin1String("    ")) || line.startsWith(QLatin1Char('\t')) ||
        !line.contains(QLatin1Char('_')))
        return drop_needless_escapes(TkqImportMarkdown::convert_line(line, previous_line, escape));
    QString text;
    text.reserve(line.size() + 4);
    const qsizetype n = line.size();
    auto word_char = [&](qsizetype at) { return at >= 0 && at < n && line.at(at).isLetterOrNumber(); };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = line.at(i);
        qsizetype skip_to = -1;
        if (c == QLatin1Char('`')) {
            // A code span, up to the closing run of as many backticks.
            qsizetype run = i;
            while (run < n && line.at(run) == QLatin1Char('`'))
                ++run;
            const qsizetype close = line.indexOf(QString(run - i, QLatin1Char('`')), run);
            skip_to = close < 0 ? run : close + (run - i);
        } else if (c == QLatin1Char('(') && i > 0 && line.at(i - 1) == QLatin1Char(']')) {
            // A link's or picture's target.
            const qsizetype close = line.indexOf(QLatin1Char(')'), i);
            skip_to = close < 0 ? n : close + 1;
        } else if (c == QLatin1Char('<')) {
            const qsizetype close = line.indexOf(QLatin1Char('>'), i);
            skip_to = close < 0 ? i + 1 : close + 1;
        } else if (c == QLatin1Char(':') && line.mid(i, 3) == QLatin1String("://")) {
            // An address: up to what ends one.
            qsizetype end = i;
            while (end < n && !line.at(end).isSpace() && QStringLiteral("()<>{}").indexOf(line.at(end)) < 0)
                ++end;
            skip_to = end;
        } else if (c == QLatin1Char('\\')) {
            // The backslash and its character are copied as a pair, so a mark escaped a moment ago
            // does not get a second backslash. The limit keeps the slice inside the line when the
            // backslash is its last character.
            skip_to = std::min(n, i + 2);
        }
        // Stretches found above are copied untouched, since a backslash added inside code, a
        // target or an address would change its meaning.
        if (skip_to > i) {
            text += QStringView(line).sliced(i, skip_to - i);
            i = skip_to;
            continue;
        }
        if (c == QLatin1Char('_') && word_char(i - 1) && word_char(i + 1))
            text += QLatin1Char('\\');
        text += c;
        ++i;
    }
    return drop_needless_escapes(TkqImportMarkdown::convert_line(text, previous_line, escape));
}

bool TkqExternalMarkdownImport::do_import(const QString &filename, const QString &external_folder,
                                          TkqStringArray &contents, TkqStringArray &)
{
    QString text;
    if (!load_text(filename, text))
        return false;
    m_external_folder = external_folder;
    TkqMarkdownSource source;
    const TkqStringArray lines = markdown_source_lines(text, source);
    TkqStringArray converted;
    if (!convert_lines(lines, converted))
        return false;
    const QString sheet_text = finish_markdown_source(converted.value(0), source);
    // A file without text adds nothing to contents, yet the import succeeds and the sheet still
    // receives its source, which write_back compares with the text it is about to write.
    if (!sheet_text.isEmpty())
        contents.append(sheet_text);
    m_sheet.set_markdown_source(std::move(source));
    return true;
}

// Copies the converted line and leaves out single backslashes: "a \| b" becomes "a | b". Code
// spans, picture markup up to its "]" and addresses are copied whole, because a backslash there
// belongs to the content.
QString TkqExternalMarkdownImport::drop_needless_escapes(const QString &converted)
{
    // The file's writer escapes "<", ">", "|" and "~" for Markdown readers;
    // the sheet text needs none of those backslashes, which would show as
    // escape marks after every save.
    if (!converted.contains(QLatin1Char('\\')) || converted.startsWith(QLatin1String("`` ")))
        return converted;
    const qsizetype n = converted.size();
    // Position of the first character that is not blank. An escaped ">" there keeps its backslash,
    // since a bare one would turn the line into a quotation; further along the line it is
    // harmless.
    const qsizetype first = [&] {
        qsizetype at = 0;
        while (at < n && (converted.at(at) == QLatin1Char(' ') || converted.at(at) == QLatin1Char('\t')))
            ++at;
        return at;
    }();
    QString out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const QChar c = converted.at(i);
        qsizetype skip_to = -1;
        if (c == QLatin1Char('`')) {
            qsizetype run = i;
            while (run < n && converted.at(run) == QLatin1Char('`'))
                ++run;
            const qsizetype close = converted.indexOf(QString(run - i, QLatin1Char('`')), run);
            skip_to = close < 0 ? run : close + (run - i);
        } else if (c == QLatin1Char('!') && converted.mid(i, 2) == QLatin1String("![")) {
            const qsizetype close = converted.indexOf(QLatin1Char(']'), i);
            skip_to = close < 0 ? n : close + 1;
        } else if (c == QLatin1Char(':') && converted.mid(i, 3) == QLatin1String("://")) {
            qsizetype end = i;
            while (end < n && !converted.at(end).isSpace() && QStringLiteral("()<>{}").indexOf(converted.at(end)) < 0)
                ++end;
            skip_to = end;
        } else if (c == QLatin1Char('\\') && i + 1 < n) {
            const QChar next = converted.at(i + 1);
            // Two tildes in a row would strike text through, so a backslash next to a second tilde
            // stays. In "\~\~" the first backslash goes, but the second follows a tilde and is
            // kept, giving "~\~".
            const bool tilde_alone = next == QLatin1Char('~') &&
                                     (i + 2 >= n || converted.at(i + 2) != QLatin1Char('~')) &&
                                     (i == 0 || converted.at(i - 1) != QLatin1Char('~'));
            // "\<b>" stays: without it the text would be HTML.
            const bool needless = (next == QLatin1Char('<') && !escapes_raw_inline(converted, i + 1)) ||
                                  next == QLatin1Char('|') || (next == QLatin1Char('>') && i != first) || tilde_alone;
            if (needless) {
                out += next;
                i += 2;
                continue;
            }
            skip_to = i + 2;
        }
        if (skip_to > i) {
            out += QStringView(converted).sliced(i, skip_to - i);
            i = skip_to;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// ---- TkqExternalSheet ----

QString TkqExternalSheet::new_work_folder()
{
    // On disk: a sheet file unpacks with its pictures.
    const QString base = disk_work_folder();
    // A fresh GUID gives every sheet a folder of its own, which its destructor may delete without
    // touching another sheet's files. Empty when there is no work folder on disk; the scan then
    // passes the file over.
    return base.isEmpty() ? QString() : base + new_guid_text(false) + QLatin1Char('/');
}

TkqExternalSheet::TkqExternalSheet(const QString &filename, const QString &temp_dir, qint32 rank, qint32 pos,
                                   qint32 scroll_pos, TDateTime update_time, TDateTime create_time, bool used_ai,
                                   bool fav, bool pin)
    : TkqSheet(QStringLiteral("ext:") + filename, QString(), QString(), rank, rank, pos, scroll_pos, 0, update_time,
               create_time, used_ai, fav, pin),
      m_original_filename(filename), m_file_type(is_markdown_name(filename) ? esftMarkdown : esftNivra)
{
    // set_temp_dir relies on m_file_type, set in the initializer list, to decide whether a
    // database is opened. Failing to lock the file is no error: the sheet then simply has no
    // handle.
    set_temp_dir(temp_dir);
    open_file_handle();
}

TkqExternalSheet::~TkqExternalSheet()
{
    // The order matters: a pending delayed call is cancelled before the object goes, and the save
    // runs while the database and work folder still exist, because a .nivra file is packed from
    // that folder. Only then is the database closed and the folder deleted.
    m_closing = true;
    unwatch_external_sheet_file(this);
    close_file_handle();
    if (m_write_back_scheduled)
        delay().cancel(this, &TkqExternalSheet::delayed_write_back);
    // Objects a scan made and dropped on its worker have nothing to write.
    if (modified() || m_need_sync)
        save_for_close(false);
    // write_back takes the handle again when it ends, so it has to be closed a second time after
    // the save.
    close_file_handle();
    release_attachments();
    m_db.reset();
    if (!m_temp_dir.isEmpty() && QFileInfo::exists(m_temp_dir))
        delete_folder_tree(m_temp_dir);
}

void TkqExternalSheet::set_temp_dir(const QString &value)
{
    m_temp_dir = include_trailing_backslash(value);
    m_media_dir = m_temp_dir + QStringLiteral("media/");
    ensure_directory(m_media_dir);
    m_db.reset();
    // Only a .nivra sheet has a database, unpacked into the work folder. If it is missing or does
    // not open, m_db stays null and write_content reports a failed save.
    if (m_file_type == esftNivra) {
        const QString path = m_temp_dir + TkqNivraFile::kDatabaseName;
        if (QFileInfo(path).isFile()) {
            try {
                m_db = open_own_database(path);
            } catch (const std::exception &) {
                m_db.reset();
            }
        }
    }
}

void TkqExternalSheet::open_file_handle()
{
    if (m_file_handle >= 0)
        return;
    const QByteArray path = QFile::encodeName(m_original_filename);
    // Read-only is the fallback for files the user may not write; flock works with either mode.
    // O_CLOEXEC keeps started programs from inheriting the handle, which would hold the lock
    // beyond its closing here.
    int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Other programs that honour locks keep off the file while it is open
    // here.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        // Someone else holds the lock. The sheet works on without a handle, and the next call
        // tries again.
        return;
    }
    m_file_handle = fd;
}

void TkqExternalSheet::close_file_handle()
{
    if (m_file_handle < 0)
        return;
    ::flock(m_file_handle, LOCK_UN);
    ::close(m_file_handle);
    m_file_handle = -1;
}

void TkqExternalSheet::add_attachment(const QString &filename)
{
    attachments().add_external_image(filename);
    // A failed open is stored as -1 all the same: both lists must grow together, because
    // release_attachments pairs them by index.
    const int fd = ::open(QFile::encodeName(filename).constData(), O_RDONLY | O_CLOEXEC);
    m_attachments.append(filename);
    m_attachment_handles.append(fd);
}

void TkqExternalSheet::add_attachment_by_key(const QString &key)
{
    // The key becomes part of a path, so an invalid one is ignored.
    if (is_valid_attachment_key(key))
        add_attachment(m_media_dir + key);
}

void TkqExternalSheet::release_attachments()
{
    for (qsizetype i = 0; i < m_attachments.size(); ++i) {
        if (m_attachment_handles.value(i, -1) >= 0)
            ::close(m_attachment_handles.at(i));
        attachments().remove_external_image(m_attachments.at(i));
    }
    m_attachments.clear();
    m_attachment_handles.clear();
}

void TkqExternalSheet::make_attachments_ready()
{
    if (m_file_type == esftMarkdown) {
        for (auto it = m_markdown_image_urls.cbegin(); it != m_markdown_image_urls.cend(); ++it) {
            // References are also recorded for placeholders, such as remote pictures, which have
            // no file in the media folder; those are left out. Pictures already attached are not
            // added twice, so the call may be repeated.
            if (is_valid_attachment_key(it.key()) && QFileInfo(m_media_dir + it.key()).isFile() &&
                !m_attachments.contains(m_media_dir + it.key()))
                add_attachment_by_key(it.key());
        }
        m_attachments_ready = true;
        return;
    }
    // flock treats a second open of the same file as another holder, even within one process, so
    // the handle is given up while the file is read by name. The ready flag is set only when the
    // extraction succeeds.
    close_file_handle();
    TkqStringArray files;
    if (TkqNivraFile::extract_sheet_attachments_from(m_original_filename, content(), m_temp_dir, files)) {
        for (const QString &file : std::as_const(files)) {
            if (!m_attachments.contains(file))
                add_attachment(file);
        }
        m_attachments_ready = true;
    }
    open_file_handle();
}

// ---- saving ----

bool TkqExternalSheet::write_content(bool &write_succeeded, QString &conflict_guid, QString &conflict_content)
{
    conflict_guid.clear();
    conflict_content.clear();
    write_succeeded = false;
    // Markdown has no working database: the text stays in memory until write_back, so this step
    // cannot fail.
    if (m_file_type == esftMarkdown) {
        write_succeeded = true;
    } else if (m_db) {
        // Unix seconds as a 64-bit number: no wrap in 2038.
        write_succeeded = db_exec(m_db.get(),
                                  QStringLiteral("UPDATE sheet set content = ?, update_time = ?"),
                                  {content(), int_text(datetime_to_unix(update_time()))});
    }
    // From here the user's file is behind the sheet. m_need_sync records that until a write-back
    // succeeds, and cancelling before running starts the delay anew.
    if (write_succeeded) {
        m_need_sync = true;
        delay().cancel(this, &TkqExternalSheet::delayed_write_back);
        delay().run(this, &TkqExternalSheet::delayed_write_back, kWriteBackDelayMs);
        m_write_back_scheduled = true;
    } else if (m_file_type == esftNivra) {
        messages().post_message(MSG_EXTERNAL_SHEET_SAVE_FAILED);
    }
    return false;
}

bool TkqExternalSheet::save_for_close(bool)
{
    // Two stages: changes go into the working copy, then into the user's file. The second also
    // runs for an unmodified sheet whose earlier save has not reached the file yet, and is skipped
    // if the first fails.
    bool result = modified() ? try_save_content() : true;
    if (result && m_need_sync)
        result = write_back();
    return result;
}

void TkqExternalSheet::delayed_write_back()
{
    write_back();
}

bool TkqExternalSheet::write_back()
{
    // save_for_close gets here before the delay is over; without the cancel the same text would be
    // written again later.
    if (m_write_back_scheduled) {
        delay().cancel(this, &TkqExternalSheet::delayed_write_back);
        m_write_back_scheduled = false;
    }
    // The file left its name since it was read: a rename is followed, a
    // deleted file is written again and the writer told.
    bool again = false;
    if (file_gone()) {
        if (const QString moved = moved_file_path(); !moved.isEmpty()) {
            const QString file = m_original_filename;
            follow_file(moved);
            messages().post_message(MSG_EXTERNAL_SHEET_MOVED_AWAY,
                                    {{QStringLiteral("file"), file},
                                     {QStringLiteral("to"), moved},
                                     {QStringLiteral("written"), QString()}});
            refresh_folder_list();
        } else {
            again = true;
        }
    }
    // A change already visible ends the write before any text is converted or packed. Changes from
    // here on are caught by the check inside swap_in.
    if (changed_on_disk(false))
        return keep_text_beside();
    // The handle and its lock belong to the file about to be replaced. Opening again by name after
    // the swap puts the lock on the new file.
    close_file_handle();
    bool success = false;
    // Another program wrote the file while this one was being written.
    bool overtaken = false;
    // The written file replaces the original in one step, checked at the
    // replace itself, not before it: a change in between would be lost.
    const auto swap_in = [this, &overtaken](const QString &temporary) {
        // Size and hash are taken from the temporary file while only this program knows it.
        // Hashing the original after the swap could take another program's later write for this
        // one.
        const TkqFileStamp written = file_stamp(temporary, true);
        const bool swapped =
            replace_file_keeping_identity(temporary, m_original_filename, [this, &overtaken](const QString &old_file) {
                overtaken = changed_on_disk(false, old_file);
                return !overtaken;
            });
        if (swapped) {
            m_file_stamp = file_stamp(m_original_filename, false);
            // Bytes another program wrote since the rename differ from these.
            m_file_stamp.size = written.size;
            m_file_stamp.hash = written.hash;
        }
        return swapped;
    };
    if (m_file_type == esftMarkdown) {
        const QString temporary = unique_file_name(m_original_filename + QStringLiteral(".tmp"), QString(), QString());
        // markdown_file_text works on m_markdown_source itself, so a copy is kept to restore it
        // when the file could not be replaced.
        TkqMarkdownSource before = m_markdown_source;
        try {
            const QString old_text = m_markdown_source.text;
            const QString text = markdown_file_text(content());
            // Unchanged text leaves the file and its modification time alone. The file must still
            // exist, so a deleted one is written again even with the same text.
            if (text == old_text && m_markdown_source.valid && QFileInfo(m_original_filename).isFile()) {
                success = true; // the file already says this
            } else if (create_private_file(temporary)) {
                // Made private before the text goes in: other users must
                // not read it before it has the mode of the user's file.
                QFile file(temporary);
                const QByteArray bytes = text.toUtf8();
                // A short write, as on a full disk, or a failed flush counts as failure, and the
                // original is not touched.
                bool written_whole = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                                     file.write(bytes) == bytes.size() && file.flush();
                file.close();
                // The original is replaced in one step, and only by a file
                // that was written completely; it stays the user's file
                // (mode, owner, attributes, other names).
                if (written_whole && write_in_source_encoding(temporary)) {
                    success = swap_in(temporary);
                }
            }
        } catch (const std::exception &) {
            success = false;
        }
        if (!success)
            m_markdown_source = before; // the file still holds the old text
        if (QFileInfo::exists(temporary))
            QFile::remove(temporary);
    } else {
        // Packed beside the file and swapped in as a Markdown file is: a
        // change by another program up to the swap itself is never lost.
        const QString temporary = unique_file_name(m_original_filename + QStringLiteral(".tmp"), QString(), QString());
        if (create_private_file(temporary) && TkqNivraFile::pack_sheet_to(m_temp_dir, content(), temporary))
            success = swap_in(temporary);
        if (QFileInfo::exists(temporary))
            QFile::remove(temporary);
    }
    open_file_handle();
    if (overtaken)
        return keep_text_beside();
    if (!success)
        messages().post_message(MSG_EXTERNAL_SHEET_SAVE_FAILED);
    // After a failure the flag stays set, so the next save or the destructor tries again.
    m_need_sync = !success;
    if (success && again) {
        messages().post_message(MSG_EXTERNAL_SHEET_MOVED_AWAY,
                                {{QStringLiteral("file"), m_original_filename},
                                 {QStringLiteral("to"), QString()},
                                 {QStringLiteral("written"), QStringLiteral("1")}});
        refresh_folder_list();
    }
    return success;
}

QString TkqExternalSheet::markdown_file_text(const QString &content)
{
    IkqExternalMarkdownWriter *writer = external_markdown_writer();
    // An empty result would be written over the user's file; the exception makes write_back keep
    // it.
    if (!writer)
        throw std::runtime_error("no Markdown writer");
    return markdown_with_edits(m_markdown_source, content, [&](const QString &lines) {
        return writer->markdown_of(*this, lines);
    });
}

// ---- the folder scan ----

bool TkqExternalSheet::list_folder_sheets(const QString &folder, TkqSheetList &results,
                                          const QHash<QString, TkqSheetPtr> &existing)
{
    const QString dir = include_trailing_backslash(folder);
    QStringList files;
    enum_files(
        dir,
        QStringLiteral("*.*"),
        false,
        [&files](const QString &path) {
            files.append(path);
            return true;
        },
        false,
        true);
    for (const QString &path : std::as_const(files)) {
        const QFileInfo info(path);
        // Symbolic links are passed over, so a listed sheet stands for a file that really lies in
        // this folder.
        if (!info.isFile() || info.isSymLink() || !is_local_sheet_file_name(path))
            continue;
        if (const TkqSheetPtr reused = existing.value(path)) {
            if (auto *external = dynamic_cast<TkqExternalSheet *>(reused.get())) {
                // The sheet is taken over without reading the file. The mark tells the main thread
                // that this object was reused.
                external->set_keep(true);
                results.append(reused);
                continue;
            }
        }
        const QString temp = new_work_folder();
        if (temp.isEmpty() || !ensure_directory(temp))
            continue;
        if (is_markdown_name(path)) {
            // Markdown text carries no dates of its own, so the file's modification time serves as
            // creation time too.
            const TDateTime modified = qdatetime_to_tdatetime(info.lastModified());
            auto sheet =
                std::make_shared<TkqExternalSheet>(path, temp, 0, 0, 0, modified, modified, false, false, false);
            // The constructor has already opened and locked the file; the handle is released for
            // the read by name and taken again only when that succeeds.
            sheet->close_file_handle();
            QString content;
            if (!sheet->read_markdown_file(content))
                continue; // the sheet goes with its work folder
            sheet->open_file_handle();
            sheet->set_content_ready(true);
            sheet->set_loaded_content(content);
            sheet->set_attachments_ready(false);
            results.append(sheet);
        } else {
            QString content;
            TDateTime create_time = 0, update_time = 0;
            // The stamp is taken before unpacking. If another program writes the file meanwhile,
            // the stamp no longer matches and the change is noticed later.
            const TkqFileStamp stamp = file_stamp(path, true);
            if (!TkqNivraFile::extract_sheet_from(path, temp, content, create_time, update_time)) {
                // No sheet owns the work folder yet, so it is deleted here; on the Markdown path
                // the dropped sheet's destructor does it.
                delete_folder_tree(temp);
                continue;
            }
            auto sheet =
                std::make_shared<TkqExternalSheet>(path, temp, 0, 0, 0, update_time, create_time, false, false, false);
            sheet->m_file_stamp = stamp;
            sheet->set_content_ready(true);
            sheet->set_loaded_content(content);
            sheet->set_attachments_ready(false);
            results.append(sheet);
        }
    }
    return true;
}

// ---- Markdown images ----

QString TkqExternalSheet::import_markdown_image(const QString &url, const QString &source_folder, const QString &alt)
{
    if (m_file_type != esftMarkdown)
        return QString();
    const QString ref = clean_reference(url);
    if (ref.isEmpty())
        return QString();
    // Opening a folder never reaches the network: remote pictures keep
    // their reference.
    const QString lower = ref.left(8).toLower();
    if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://")))
        return placeholder_image_markup(ref, alt);
    QString path = ref;
    if (path.startsWith(QLatin1String("file:///")))
        path = path.mid(7);
    else if (path.startsWith(QLatin1String("file://")))
        path = path.mid(7);
    // Decoding comes before the separators are unified, so an encoded backslash counts as one too:
    // "img%5Ca.png" becomes "img/a.png". Relative references are then taken from the folder of the
    // Markdown file.
    path = decode_url_path(path);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!path.startsWith(QLatin1Char('/')))
        path = include_trailing_backslash(source_folder) + path;
    // Only pictures inside the local folder are taken: the folder the user
    // added, whose sub-folders may share pictures ("../img/a.png").
    const QString file = real_file(path);
    QString added = db().get_external_root_of(m_original_filename);
    if (added.isEmpty())
        added = parent_folder(m_original_filename);
    // The root is made canonical as the picture's path was, so ".." and symbolic links are
    // resolved on both sides before they are compared. Without that, "../../x.png" could pass as a
    // path inside the folder.
    const QString root = QFileInfo(added).canonicalFilePath();
    if (file.isEmpty() || root.isEmpty() || !is_inside(file, root))
        return placeholder_image_markup(ref, alt);
    int w = 0, h = 0;
    if (!image_size_of_file(file, w, h))
        return placeholder_image_markup(ref, alt);
    QString ext;
    // The stored extension follows the detected image type rather than the name: type 3 found in
    // "a.png" is stored as ".jpg". The file's own suffix counts only for other types.
    switch (image_type_of_file(file)) {
    case 1:
        ext = QStringLiteral(".bmp");
        break;
    case 2:
        ext = QStringLiteral(".gif");
        break;
    case 3:
        ext = QStringLiteral(".jpg");
        break;
    case 4:
        ext = QStringLiteral(".png");
        break;
    case 5:
        ext = QStringLiteral(".webp");
        break;
    default: {
        const QString suffix = QFileInfo(file).suffix().toLower();
        ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    }
    }
    const QString key = (new_guid_text(false) + ext).toLower();
    if (!is_valid_attachment_key(key))
        return placeholder_image_markup(ref, alt);
    // QFile::copy does not overwrite an existing file, so the target must be free.
    QFile::remove(m_media_dir + key);
    if (!QFile::copy(file, m_media_dir + key))
        return placeholder_image_markup(ref, alt);
    QString name = name_after_separator(QString(ref).replace(QLatin1Char('\\'), QLatin1Char('/')));
    name = clean_file_name_part(name.section(QLatin1Char('?'), 0, 0));
    if (name.isEmpty())
        name = key;
    // The reference is kept as written in the file, so a later save puts back the same text and
    // not the key.
    m_markdown_image_urls.insert(key, ref);
    if (!alt.isEmpty())
        m_markdown_image_alts.insert(key, alt);
    // For a 640x480 picture "a.png" the markup is the key, then "?a.png?640x480?" and the display
    // option. Since "?" separates the fields, the name was cut at its first one.
    return key + QLatin1Char('?') + name + QLatin1Char('?') + QString::number(w) + QLatin1Char('x') +
           QString::number(h) + QLatin1Char('?') + option().show_image_size();
}

QString TkqExternalSheet::placeholder_image_markup(const QString &url, const QString &alt)
{
    QString path = decode_url_path(url);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    path = path.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
    QString name = clean_file_name_part(name_after_separator(path));
    if (name.isEmpty())
        name = QStringLiteral("image");
    QString ext = QFileInfo(name).suffix().toLower();
    // Extensions longer than ten characters with their dot are dropped: nine letters pass, ten do
    // not.
    ext = ext.isEmpty() || ext.size() + 1 > 10 ? QString() : QLatin1Char('.') + ext;
    // The key must stay a plain name; an odd extension is dropped.
    QString key = (new_guid_text(false) + ext).toLower();
    if (!is_valid_attachment_key(key))
        key = new_guid_text(false);
    m_markdown_image_urls.insert(key, url);
    if (!alt.isEmpty())
        m_markdown_image_alts.insert(key, alt);
    // The payload's own separators cannot stand in the name.
    name.replace(QLatin1Char('?'), QLatin1Char('_')).replace(QLatin1Char(']'), QLatin1Char(')'));
    // The size 0x0 goes with a picture that was not loaded; the recorded url still lets a save
    // write the reference back.
    return key + QLatin1Char('?') + name + QStringLiteral("?0x0?tag");
}

QString TkqExternalSheet::markdown_image_url(const QString &key, const QString &name)
{
    const auto known = m_markdown_image_urls.constFind(key);
    if (known != m_markdown_image_urls.cend()) {
        const QString &ref = known.value();
        // A Markdown target cannot hold bare spaces, so such a reference goes back into the angle
        // brackets clean_reference removed.
        if (ref.contains(QLatin1Char(' ')) && !ref.startsWith(QLatin1Char('<')))
            return QLatin1Char('<') + ref + QLatin1Char('>');
        return ref;
    }
    const QString stored = attachments().get_attachment_filename(key, true);
    if (stored.isEmpty() || !QFileInfo(stored).isFile())
        return QString();
    QString bare = name_after_separator(name);
    if (bare.isEmpty())
        bare = name_after_separator(stored);
    if (bare.isEmpty())
        bare = key;
    // Underscores let the new file be referenced without angle brackets.
    bare.replace(QLatin1Char(' '), QLatin1Char('_'));
    bare = sanitize_file_name(bare);
    // These two names would point at a folder, so the key serves as the file name instead.
    if (bare.isEmpty() || bare == QLatin1String(".") || bare == QLatin1String(".."))
        bare = key;
    QString target = parent_folder(m_original_filename) + bare;
    // Nothing is copied when the picture already is the file beside the Markdown file. Otherwise a
    // free name is chosen, so that no file of the user's is overwritten.
    if (QFileInfo(stored).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
        target = unique_file_name(target, QStringLiteral("_"), QString());
        // The picture is readable by whoever may read the file beside it,
        // and by no one more.
        if (!copy_file_with_mode(stored, target, file_mode(m_original_filename)))
            return QString();
    }
    if (!QFileInfo(target).isFile())
        return QString();
    // The name is read back from the target because it may have been changed to a free one.
    // Recording it makes later saves use this copy rather than create another.
    bare = name_after_separator(target);
    m_markdown_image_urls.insert(key, bare);
    return bare;
}
