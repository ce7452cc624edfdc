#pragma once
// Archives made in a test with libzip: entries with or without AES-256 and
// a way to make a directory claim a size its data does not have.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <zip.h>

#include <stdexcept>

struct ZipFixtureEntry {
    QString name;
    QByteArray data;
    // Empty: no encryption.
    QString password;
    zip_int32_t method = ZIP_CM_DEFLATE;
};

inline QByteArray make_zip(const QList<ZipFixtureEntry> &entries)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    zip_source_keep(target);
    zip_t *archive = zip_open_from_source(target, ZIP_TRUNCATE, nullptr);
    if (!archive)
        throw std::runtime_error("fixture archive");
    for (const ZipFixtureEntry &entry : entries) {
        zip_source_t *source = zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            throw std::runtime_error("fixture entry");
        zip_set_file_compression(archive, zip_uint64_t(index), entry.method, 0);
        if (!entry.password.isEmpty())
            zip_file_set_encryption(
                archive, zip_uint64_t(index), ZIP_EM_AES_256, entry.password.toLatin1().constData());
    }
    if (zip_close(archive) < 0)
        throw std::runtime_error("fixture close");
    zip_stat_t st;
    zip_stat_init(&st);
    zip_source_stat(target, &st);
    QByteArray bytes(qsizetype(st.size), Qt::Uninitialized);
    zip_source_open(target);
    zip_source_read(target, bytes.data(), st.size);
    zip_source_close(target);
    zip_source_free(target);
    return bytes;
}

// Rewrites the uncompressed size of every entry, in the local headers and in
// the central directory, to size.
inline QByteArray claim_size(QByteArray zip, quint32 size)
{
    const auto put32 = [&zip](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            zip[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4))
        put32(at + 22, size);
    for (qsizetype at = zip.indexOf("PK\x01\x02"); at >= 0; at = zip.indexOf("PK\x01\x02", at + 4))
        put32(at + 24, size);
    return zip;
}
