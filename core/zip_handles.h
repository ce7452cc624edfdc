#pragma once
// Owners for libzip handles, for std::unique_ptr.

#include <QtCore/QByteArray>

#include <zip.h>

#include <memory>

struct ZipCloser {
    // Discards: an archive is written only by an explicit zip_close.
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

struct ZipFileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

struct ZipSourceFree {
    void operator()(zip_source_t *source) const { zip_source_free(source); }
};

// Opens the archive held by bytes, which must outlive it, for reading with
// consistency checks; null when it is not one. error_code, when given, gets
// libzip's error.
inline std::unique_ptr<zip_t, ZipCloser> open_zip_bytes(const QByteArray &bytes, int *error_code = nullptr)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    std::unique_ptr<zip_t, ZipCloser> archive(source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error)
                                                     : nullptr);
    if (error_code)
        *error_code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (!archive && source)
        zip_source_free(source);
    return archive;
}

// The stat, with name and size, of the archive's only entry; false when it
// holds any other number of entries.
inline bool zip_only_entry(zip_t *archive, zip_stat_t &st, zip_flags_t flags = 0)
{
    zip_stat_init(&st);
    return zip_get_num_entries(archive, 0) == 1 && zip_stat_index(archive, 0, flags, &st) == 0 &&
           (st.valid & ZIP_STAT_NAME) && (st.valid & ZIP_STAT_SIZE);
}
