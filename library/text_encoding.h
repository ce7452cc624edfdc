#pragma once
// Turning a text file's bytes into text whatever encoding it was saved in,
// and text back into bytes of that same encoding. Files written on other
// systems come in legacy code pages (Windows-1252, Windows-1251,
// ISO-8859-2 ...) and in UTF-16 with or without a byte-order mark; the
// system's own encoding says nothing about them, so a charset detector reads
// the bytes and Qt's decoders (ICU) convert them. Bytes no encoding fits are
// refused rather than turned into replacement characters.
//
// Any thread.

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>
#include <QtCore/QStringView>

// How a file's text was encoded: the encoding's name as Qt's decoders know
// it ("UTF-8", "UTF-16LE", "windows-1252", "ISO-8859-2" ...) and whether the
// file began with a byte-order mark.
struct TkqTextEncoding {
    QByteArray name = QByteArrayLiteral("UTF-8");
    bool bom = false;

    // UTF-8 without a byte-order mark: the bytes the program writes anyway.
    bool is_plain_utf8() const { return name == "UTF-8" && !bom; }
    bool operator==(const TkqTextEncoding &) const = default;
};

enum class TkqTextDecodeFailure {
    none,
    binary,      // a zero byte, or control characters that text never holds
    undecodable, // text-like bytes that no known encoding reads without faults
};

// The text of the bytes and how they were encoded; a byte-order mark is
// dropped. Valid UTF-8 is taken as UTF-8. False, with why, when no encoding
// fits; text is then empty.
bool decode_text_bytes(const QByteArray &bytes, QString &text, TkqTextEncoding &encoding,
                       TkqTextDecodeFailure *failure = nullptr);

// The bytes of the text in the encoding, with its byte-order mark when it
// had one. False (bytes empty) when a character of the text has no place in
// that encoding, which would otherwise be written as a question mark.
bool encode_text(const QString &text, const TkqTextEncoding &encoding, QByteArray &bytes);

// Whether bytes without a byte-order mark that are no valid UTF-8 hold no
// text in any single-byte or multi-byte encoding: a zero byte, or more than
// one byte in a hundred a control character that text never holds.
bool import_bytes_look_binary(const QByteArray &bytes);
// The same test on decoded text: valid UTF-8 of control characters is no
// text either.
bool import_text_looks_binary(QStringView text);
