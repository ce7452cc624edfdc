#pragma once
// Owners for libzip handles, for std::unique_ptr.

#include <zip.h>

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
