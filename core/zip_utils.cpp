#include "core/zip_utils.h"
#include "core/zip_handles.h"

#include "core/file_utils.h"
#include "core/paths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QSet>
#include <QtCore/QTemporaryFile>

#include <zip.h>

#include <memory>

namespace {

constexpr int normal_compression_level = 6;
constexpr qint64 copy_chunk = 64 * 1024;

QByteArray password_bytes(const QString &password)
{
    return password.toLocal8Bit();
}

// A seekable libzip source over a device the caller owns.
struct DeviceSource {
    QIODevice *device = nullptr;
    zip_uint64_t size = 0;
    zip_error_t error{};
};

zip_int64_t device_source_callback(void *user, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto *source = static_cast<DeviceSource *>(user);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        if (!source->device->seek(0)) {
            zip_error_set(&source->error, ZIP_ER_SEEK, 0);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_READ: {
        const qint64 got =
            source->device->read(static_cast<char *>(data), static_cast<qint64>(std::min<zip_uint64_t>(len, 1u << 30)));
        if (got < 0) {
            zip_error_set(&source->error, ZIP_ER_READ, 0);
            return -1;
        }
        return got;
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        if (len < sizeof(zip_stat_t)) {
            zip_error_set(&source->error, ZIP_ER_INVAL, 0);
            return -1;
        }
        auto *st = static_cast<zip_stat_t *>(data);
        zip_stat_init(st);
        st->size = source->size;
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, len);
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t offset = zip_source_seek_compute_offset(
            static_cast<zip_uint64_t>(source->device->pos()), source->size, data, len, &source->error);
        if (offset < 0)
            return -1;
        if (!source->device->seek(offset)) {
            zip_error_set(&source->error, ZIP_ER_SEEK, 0);
            return -1;
        }
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return source->device->pos();
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN,
                                              ZIP_SOURCE_READ,
                                              ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR,
                                              ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SEEK,
                                              ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS,
                                              -1);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

using ZipReader = std::unique_ptr<zip_t, ZipCloser>;

// Opens the archive a device holds. A sequential device is copied to a
// temporary file first, since the directory sits at the end; an archive
// larger than max_bytes is not opened.
class ArchiveInput
{
public:
    ArchiveInput(QIODevice *stream, qint64 max_bytes)
    {
        if (stream == nullptr || !stream->isOpen() || !stream->isReadable())
            return;
        QIODevice *device = stream;
        if (stream->isSequential()) {
            if (!spool(stream, max_bytes))
                return;
            device = &m_spool;
        } else if (stream->size() > max_bytes) {
            return;
        }
        // libzip takes zero bytes for an empty archive; they are no archive.
        if (device->size() <= 0)
            return;
        m_source.device = device;
        m_source.size = static_cast<zip_uint64_t>(device->size());
        zip_error_init(&m_source.error);
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source = zip_source_function_create(device_source_callback, &m_source, &error);
        if (source != nullptr) {
            m_archive.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
            if (!m_archive)
                zip_source_free(source);
        }
        zip_error_fini(&error);
    }
    ~ArchiveInput()
    {
        m_archive.reset();
        zip_error_fini(&m_source.error);
    }
    ArchiveInput(const ArchiveInput &) = delete;
    ArchiveInput &operator=(const ArchiveInput &) = delete;

    zip_t *archive() const { return m_archive.get(); }

private:
    bool spool(QIODevice *stream, qint64 max_bytes)
    {
        if (!m_spool.open())
            return false;
        qint64 total = 0;
        // What the device holds now, as readAll() would take it.
        for (QByteArray chunk = stream->read(copy_chunk); !chunk.isEmpty(); chunk = stream->read(copy_chunk)) {
            total += chunk.size();
            if (total > max_bytes || m_spool.write(chunk) != chunk.size())
                return false;
        }
        return m_spool.flush() && m_spool.seek(0);
    }

    QTemporaryFile m_spool;
    DeviceSource m_source;
    ZipReader m_archive;
};

// The entry's name as a path relative to the target folder, or false when
// it could lead outside it: absolute names, drive letters and "..".
bool safe_relative_name(const QString &entry_name, QString &relative, bool &is_folder)
{
    QString name = entry_name;
    name.replace(u'\\', u'/');
    if (name.startsWith(u'/') || (name.size() >= 2 && name.at(1) == u':'))
        return false;
    is_folder = name.endsWith(u'/');
    QStringList parts;
    for (const QString &part : name.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..")
            return false;
        if (part != u".")
            parts << part;
    }
    if (parts.isEmpty())
        return false;
    relative = parts.join(u'/');
    return true;
}

bool is_symlink(const QString &path)
{
    return QFileInfo(path).isSymLink();
}

// No part of the relative path below the base may be a link: writing
// through one would land wherever it points.
bool free_of_links(const QString &base, const QString &relative)
{
    QString path = base;
    for (const QString &part : relative.split(u'/')) {
        path += part;
        if (is_symlink(path))
            return false;
        path += u'/';
    }
    return true;
}

bool excluded(const QString &relative, const QString &mask)
{
    if (mask.isEmpty())
        return false;
    return match_file_mask(relative, mask) || match_file_mask(name_after_separator(relative), mask);
}

// Copies one entry into an open device; false when the entry cannot be
// opened (a wrong password among the reasons) or read to its end, or would
// go beyond the budget of bytes, which is counted down on what is inflated
// (an archive's stated sizes are not trusted); over_budget tells that case.
bool copy_entry(zip_t *archive, zip_uint64_t index, const QByteArray &password, QIODevice &out, qint64 &budget,
                bool &over_budget)
{
    over_budget = false;
    zip_file_t *file =
        zip_fopen_index_encrypted(archive, index, 0, password.isEmpty() ? nullptr : password.constData());
    if (file == nullptr)
        return false;
    QByteArray chunk(copy_chunk, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const zip_int64_t got = zip_fread(file, chunk.data(), static_cast<zip_uint64_t>(chunk.size()));
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (got > budget) {
            over_budget = true;
            ok = false;
            break;
        }
        budget -= got;
        if (out.write(chunk.constData(), got) != got) {
            ok = false;
            break;
        }
    }
    // Closing checks the CRC of what was read.
    if (zip_fclose(file) != 0)
        ok = false;
    return ok;
}

// A file is written under a temporary name and put in place only when
// complete, so a failed entry leaves no half-written file behind.
bool extract_file(zip_t *archive, zip_uint64_t index, const QByteArray &password, const QString &target, qint64 &budget,
                  bool &over_budget)
{
    over_budget = false;
    if (!ensure_directory(parent_folder(target)))
        return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (!copy_entry(archive, index, password, out, budget, over_budget)) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

QString entry_name_at(zip_t *archive, zip_uint64_t index)
{
    const char *raw = zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    return raw == nullptr ? QString() : QString::fromUtf8(raw);
}

// Collects the files of a new archive and writes it.
class ArchiveOutput
{
public:
    ArchiveOutput(const QString &base_folder, const QString &zip_file_name)
        : m_base(include_trailing_backslash(QDir::cleanPath(QFileInfo(base_folder).absoluteFilePath()))),
          m_zip_path(QFileInfo(zip_file_name).absoluteFilePath()), m_zip_file_name(zip_file_name)
    {
        int error = 0;
        m_archive = zip_open(QFile::encodeName(zip_file_name).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    }
    ~ArchiveOutput()
    {
        if (m_archive != nullptr)
            zip_discard(m_archive);
    }
    ArchiveOutput(const ArchiveOutput &) = delete;
    ArchiveOutput &operator=(const ArchiveOutput &) = delete;

    bool is_open() const { return m_archive != nullptr; }

    void set_encryption(zip_uint16_t method, const QString &password)
    {
        m_method = method;
        m_password = password_bytes(password);
    }

    // Adds the files that base folder + mask names, its sub-folders included.
    void add_mask(const QString &mask)
    {
        QString normal = mask;
        normal.replace(u'\\', u'/');
        const qsizetype slash = normal.lastIndexOf(u'/');
        const QString folder = m_base + normal.left(slash + 1);
        const QString file_mask = normal.mid(slash + 1);
        enum_files(
            folder,
            file_mask,
            false,
            [this](const QString &path) {
                // A file that cannot be added is left out; the rest go in.
                add_file(path, QDir(m_base).relativeFilePath(path));
                return true;
            },
            true,
            true);
    }

    // False when the file was left out.
    bool add_file(const QString &path, const QString &entry_name)
    {
        if (entry_name.isEmpty() || entry_name.startsWith(QStringLiteral("../")) || m_names.contains(entry_name))
            return false;
        const QFileInfo info(path);
        // Only regular files: a FIFO or device would block or never end, and
        // the archive must not swallow itself.
        if (!info.isFile() || info.absoluteFilePath() == m_zip_path)
            return false;
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly))
            return false;
        probe.close();
        zip_source_t *source = zip_source_file(m_archive, QFile::encodeName(path).constData(), 0, 0);
        if (source == nullptr)
            return false;
        const zip_int64_t index = zip_file_add(m_archive, entry_name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return false;
        }
        const auto idx = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(m_archive, idx, ZIP_CM_DEFLATE, normal_compression_level);
        if (!m_password.isEmpty() && zip_file_set_encryption(m_archive, idx, m_method, m_password.constData()) != 0) {
            zip_delete(m_archive, idx);
            return false;
        }
        m_names.insert(entry_name);
        return true;
    }

    bool close()
    {
        if (m_names.isEmpty())
            return write_empty_archive();
        const bool ok = zip_close(m_archive) == 0;
        if (ok)
            m_archive = nullptr;
        return ok;
    }

private:
    // libzip writes no file for an archive without entries; a reader still
    // expects a valid (empty) archive.
    bool write_empty_archive()
    {
        zip_discard(m_archive);
        m_archive = nullptr;
        QByteArray end_record(22, '\0');
        end_record[0] = 'P';
        end_record[1] = 'K';
        end_record[2] = 5;
        end_record[3] = 6;
        QSaveFile out(m_zip_file_name);
        return out.open(QIODevice::WriteOnly) && out.write(end_record) == end_record.size() && out.commit();
    }

    zip_t *m_archive = nullptr;
    QString m_base;
    QString m_zip_path;
    QString m_zip_file_name;
    zip_uint16_t m_method = ZIP_EM_NONE;
    QByteArray m_password;
    QSet<QString> m_names;
};

bool zip_with_masks(const QString &folder, const TkqStringArray &masks, const QString &zip_file_name,
                    const QString &password)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    ArchiveOutput output(folder, zip_file_name);
    if (!output.is_open())
        return false;
    if (!password.isEmpty())
        output.set_encryption(ZIP_EM_TRAD_PKWARE, password);
    for (const QString &mask : masks)
        output.add_mask(mask);
    return output.close();
}

} // namespace

bool unzip_to_folder(QIODevice *stream, const QString &folder, const QString &password, const QString &exclusion_mask,
                     const TkqUnzipLimits &limits)
{
    const ArchiveInput input(stream, limits.max_total_bytes);
    zip_t *archive = input.archive();
    if (archive == nullptr || folder.isEmpty())
        return false;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count > limits.max_entries)
        return false;
    const QString base = include_trailing_backslash(folder);
    if (!ensure_directory(base))
        return false;
    const QByteArray pw = password_bytes(password);
    qint64 budget = limits.max_total_bytes;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        QString relative;
        bool is_folder = false;
        if (!safe_relative_name(entry_name_at(archive, index), relative, is_folder) ||
            excluded(relative, exclusion_mask) || !free_of_links(base, relative))
            continue;
        const QString target = base + relative;
        if (is_folder) {
            ensure_directory(target);
            continue;
        }
        // An entry that fails (a wrong password among the reasons) is
        // skipped; an archive that inflates past the limit is given up.
        bool over_budget = false;
        if (!extract_file(archive, index, pw, target, budget, over_budget) && over_budget)
            return false;
    }
    return true;
}

bool unzip_entry_to_file(QIODevice *stream, const QString &entry_name, const QString &file_name,
                         const QString &password, qint64 max_bytes)
{
    const ArchiveInput input(stream, max_bytes);
    zip_t *archive = input.archive();
    if (archive == nullptr)
        return false;

    QString wanted = entry_name;
    wanted.replace(u'\\', u'/');
    // The exact name first, else the first one that differs only in case.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    zip_int64_t found = -1;
    for (zip_int64_t i = 0; i < count; ++i) {
        QString name = entry_name_at(archive, static_cast<zip_uint64_t>(i));
        name.replace(u'\\', u'/');
        if (name == wanted) {
            found = i;
            break;
        }
        if (found < 0 && name.compare(wanted, Qt::CaseInsensitive) == 0)
            found = i;
    }
    if (found < 0)
        return false;
    // Written beside the target and put in its place only when complete: a
    // wrong password or a damaged entry leaves the user's file as it was.
    QSaveFile out(file_name);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    qint64 budget = max_bytes;
    bool over_budget = false;
    if (!copy_entry(archive, static_cast<zip_uint64_t>(found), password_bytes(password), out, budget, over_budget)) {
        out.cancelWriting();
        return false;
    }
    return commit_durably(out);
}

bool zip_folder(const QString &folder, const QString &zip_file_name, const QString &extra_mask, const QString &password)
{
    TkqStringArray masks{QStringLiteral("*.*")};
    if (!extra_mask.isEmpty())
        masks << extra_mask;
    return zip_with_masks(folder, masks, zip_file_name, password);
}

bool zip_masks(const QString &folder, const TkqStringArray &masks, const QString &zip_file_name,
               const QString &password)
{
    return zip_with_masks(folder, masks, zip_file_name, password);
}

bool zip_file_aes(const QString &file_name, const QString &zip_file_name, const QString &password)
{
    const QFileInfo info(file_name);
    if (password.isEmpty() || !info.isFile())
        return false;
    ArchiveOutput output(info.absolutePath(), zip_file_name);
    if (!output.is_open())
        return false;
    output.set_encryption(ZIP_EM_AES_256, password);
    return output.add_file(info.absoluteFilePath(), info.fileName()) && output.close();
}
