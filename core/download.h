#pragma once
// Downloading a URL into a file.

#include <QtCore/QString>

// HTTP(S) GET of the URL, redirects followed, TLS 1.2 or newer with the
// server's certificate checked. True when a success answer with a non-empty
// body was saved to the file. Otherwise false, and nothing is written: the
// body goes to a temporary file beside the target that replaces it only at
// the end.
bool download_to_file(const QString &url, const QString &file_name);
