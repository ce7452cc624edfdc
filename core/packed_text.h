#pragma once
// Packed text (a text as one gzip member in Base64, used for payloads inside
// other text), Base64 and MD5 text. Stateless; safe on any thread.

#include <QtCore/QByteArray>
#include <QtCore/QString>

class QIODevice;

// UTF-8 of the text as one gzip member, in Base64 without line breaks. An
// empty text or any failure gives an empty text.
QString pack_text(const QString &text);

// What a packed text may unpack to unless its caller says otherwise: the
// callers unpack table and chat payloads kept inside a sheet or a record,
// and no sheet text comes near it.
inline constexpr qsizetype kUnpackDefaultMaxBytes = 64 * 1024 * 1024;

// The reverse of pack_text. Spaces are read as "+" (a packed text that went
// through form encoding); any damage, or more than max_bytes of UTF-8 once
// unpacked, gives an empty text.
QString unpack_text(const QString &text, qsizetype max_bytes = kUnpackDefaultMaxBytes);
// The longest packed text pack_text gives for max_bytes of UTF-8: what a
// packed text that unpacks within that bound can be at most.
qsizetype packed_text_max_length(qsizetype max_bytes = kUnpackDefaultMaxBytes);

// Base64 (standard alphabet, "=" padding, no line breaks).
QString base64_encode_bytes(const QByteArray &bytes);
QString base64_encode_utf8(const QString &text);

// Appends the decoded bytes to the stream at its position. False when the
// stream is missing, the text decodes to no bytes or the write fails.
bool base64_decode_to_stream(const QString &text, QIODevice *stream);

// The decoded bytes read as UTF-8; an empty text when the text is not Base64.
QString base64_decode_utf8(const QString &text);

// Bytes of a Base64 text; line breaks are ignored. Empty when the text is not
// Base64.
QByteArray base64_decode_bytes(const QString &text);

// 32 lower-case hexadecimal digits of the MD5 of the text, one byte per UTF-16
// unit: the unit itself below 128, otherwise "?".
QString md5_hex(const QString &text);
