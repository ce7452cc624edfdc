#pragma once
// Downloading a URL into a file.

#include <QtCore/QString>
#include <QtCore/QtGlobal>

// What a download may bring by default: the callers fetch pictures and
// avatars, all far smaller; a larger body is cut off and fails.
inline constexpr qint64 kDownloadDefaultMaxBytes = 64LL * 1024 * 1024;

// HTTP(S) GET of the URL, redirects followed (never from https to http),
// TLS 1.2 or newer with the server's certificate checked. True when a
// success answer with a non-empty body of at most max_bytes was saved to the
// file. Otherwise false, and nothing is written: the body goes to a
// temporary file beside the target that replaces it only at the end. A
// timeout above 0 bounds the whole transfer, in seconds.
bool download_to_file(const QString &url, const QString &file_name, qint64 max_bytes = kDownloadDefaultMaxBytes,
                      int timeout_seconds = 0);

// Tests only: the certificate authorities trusted instead of the system's
// (a PEM file); empty restores the system's.
void set_download_ca_file(const QString &pem_file);
