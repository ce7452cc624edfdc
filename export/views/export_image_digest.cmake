# Writes the header holding the SHA-256 of the packed picture export page.
# cmake -DZIP=<zip> -DOUT=<header> -P export_image_digest.cmake
file(SHA256 ${ZIP} digest)
set(text "#pragma once\n// Generated at build time: the digest of the packed picture export page.\ninline constexpr const char *kExportImagePageSha256 = \"${digest}\";\n")
file(WRITE ${OUT} "${text}")
