#pragma once
// Texts enciphered under a key text, to keep secrets out of plain sight in
// the database and settings. Blowfish in ECB mode with PKCS#7 padding over
// the UTF-8 bytes; the 16-byte key is the start of the SHA-256 of the key
// text's UTF-8 bytes; the result is Base64. Deterministic: the same text and
// key always give the same cipher text, which callers compare. Stored values
// depend on this form, so it never changes. Any thread.

#include <QtCore/QString>

// An empty text stays empty.
QString blowfish_encrypt_text(const QString &text, const QString &key_text);
// An empty text stays empty. Never fails: a wrong key or a damaged text
// gives unreadable text.
QString blowfish_decrypt_text(const QString &text, const QString &key_text);
