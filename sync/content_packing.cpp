#include "sync/content_packing.h"
#include "core/zip_handles.h"

#include "core/packed_text.h"

#include <QtCore/QCryptographicHash>

#include <zip.h>

#include <memory>

namespace {

// The password is this text followed by the user id, through SHA-256. It
// hides content from a casual reader only: the user id is no secret.
constexpr char content_password_prefix[] = "nivra/sheet-content/1:";
constexpr char content_entry[] = "content";
constexpr zip_uint32_t normal_compression_level = 6;

QByteArray read_whole_source(zip_source_t *source)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(source, &st) < 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(source) < 0)
        return QByteArray();
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t got = zip_source_read(source, bytes.data(), st.size);
    zip_source_close(source);
    return got == zip_int64_t(st.size) ? bytes : QByteArray();
}

} // namespace

QString content_password(const QString &user_id)
{
    const QByteArray input = QByteArray(content_password_prefix) + user_id.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex());
}

QString pack_content(const QString &text, const QString &user_id)
{
    try {
        const QByteArray password = content_password(user_id).toLatin1();
        const QByteArray data = text.toUtf8();
        zip_error_t error;
        zip_error_init(&error);
        // The archive writes into this buffer source only when it is closed,
        // so the source is kept alive and read afterwards.
        std::unique_ptr<zip_source_t, ZipSourceFree> target(zip_source_buffer_create(nullptr, 0, 0, &error));
        zip_error_fini(&error);
        if (!target)
            return QString();
        zip_source_keep(target.get());
        std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(target.get(), ZIP_TRUNCATE, nullptr));
        if (!archive) {
            zip_source_free(target.get()); // the keep above
            return QString();
        }
        zip_source_t *entry_source = zip_source_buffer(archive.get(), data.constData(), zip_uint64_t(data.size()), 0);
        if (!entry_source)
            return QString();
        const zip_int64_t index = zip_file_add(archive.get(), content_entry, entry_source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(entry_source);
            return QString();
        }
        if (zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, normal_compression_level) <
                0 ||
            zip_file_set_encryption(archive.get(), zip_uint64_t(index), ZIP_EM_AES_256, password.constData()) < 0)
            return QString();
        if (zip_close(archive.get()) < 0)
            return QString();
        archive.release(); // closed and freed by zip_close
        const QByteArray bytes = read_whole_source(target.get());
        return bytes.isEmpty() ? QString() : base64_encode_bytes(bytes);
    } catch (const std::bad_alloc &) {
        return QString();
    }
}

bool unpack_content(const QString &packed, const QString &user_id, QString &text)
{
    text.clear();
    if (packed.isEmpty())
        return false;
    try {
        const QByteArray bytes = base64_decode_bytes(packed);
        if (bytes.isEmpty())
            return false;
        const QByteArray password = content_password(user_id).toLatin1();
        const std::unique_ptr<zip_t, ZipCloser> archive = open_zip_bytes(bytes);
        if (!archive)
            return false;
        zip_stat_t st;
        if (!zip_only_entry(archive.get(), st) || qstrcmp(st.name, content_entry) != 0)
            return false;
        // The entry holds a packed text: nothing longer than the packed form
        // of the largest text ever unpacked is read, whatever it claims.
        if (st.size > zip_uint64_t(packed_text_max_length()))
            return false;
        zip_file_t *file = zip_fopen_index_encrypted(archive.get(), 0, 0, password.constData());
        if (!file)
            return false;
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        const zip_int64_t got = data.isEmpty() ? 0 : zip_fread(file, data.data(), st.size);
        char extra = 0;
        // Reading on to the end lets libzip check the entry's CRC and MAC.
        const zip_int64_t more = zip_fread(file, &extra, 1);
        zip_fclose(file);
        if (got != zip_int64_t(st.size) || more != 0)
            return false;
        text = QString::fromUtf8(data);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

QString unpack_content(const QString &packed, const QString &user_id)
{
    QString text;
    unpack_content(packed, user_id, text);
    return text;
}
