#include "library/text_encoding.h"

#include <QtCore/QStringConverter>

#include <uchardet.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

uint unit_value(char c)
{
    return static_cast<unsigned char>(c);
}

uint unit_value(QChar c)
{
    return c.unicode();
}

// Counts the units that text never holds; true at the first zero.
template <typename Units>
bool units_look_binary(const Units &units)
{
    qsizetype controls = 0;
    for (const auto unit : units) {
        const uint u = unit_value(unit);
        if (u == 0)
            return true;
        // Tab, line feed, vertical tab, form feed, carriage return, escape
        // and the old end-of-file mark do turn up in text files.
        if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0B && u != 0x0C && u != 0x0D && u != 0x1A && u != 0x1B) ||
            u == 0x7F)
            ++controls;
    }
    return controls > 0 && controls * 100 > units.size();
}

bool has_broken_units(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QChar::ReplacementCharacter)
            return true;
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

// Decodes all of bytes by the named decoder; false at any fault.
bool decode_strictly(QByteArrayView bytes, const char *name, QString &text)
{
    QStringDecoder decoder(name, QStringConverter::Flag::Stateless);
    if (!decoder.isValid())
        return false;
    text = decoder.decode(bytes);
    if (decoder.hasError() || has_broken_units(text)) {
        text.clear();
        return false;
    }
    return true;
}

bool is_utf8(const QByteArray &bytes)
{
    // Decoding replaces every malformed sequence, so only valid UTF-8 comes
    // back unchanged.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// UTF-16 without a byte-order mark: text of one script repeats the high
// byte of its units (0 for Latin letters, 4 for Cyrillic), so one of the two
// byte positions holds nearly one value while the other varies. Which one
// tells the byte order; '' when the bytes show neither.
const char *utf16_order_of(const QByteArray &bytes)
{
    const qsizetype pairs = bytes.size() / 2;
    if (bytes.size() % 2 != 0 || pairs < 2)
        return nullptr;
    std::array<qsizetype, 256> even{}, odd{};
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        ++even[unit_value(bytes.at(i))];
        ++odd[unit_value(bytes.at(i + 1))];
    }
    const qsizetype top_even = *std::max_element(even.begin(), even.end());
    const qsizetype top_odd = *std::max_element(odd.begin(), odd.end());
    if (top_odd * 2 >= pairs && top_even * 4 < pairs)
        return "UTF-16LE";
    if (top_even * 2 >= pairs && top_odd * 4 < pairs)
        return "UTF-16BE";
    return nullptr;
}

// The detector's answer in the names Qt's decoders take; '' when it has
// none.
QByteArray detected_encoding(const QByteArray &bytes)
{
    std::unique_ptr<uchardet, void (*)(uchardet_t)> detector(uchardet_new(), uchardet_delete);
    if (!detector)
        return QByteArray();
    if (uchardet_handle_data(detector.get(), bytes.constData(), size_t(bytes.size())) != 0)
        return QByteArray();
    uchardet_data_end(detector.get());
    QByteArray name(uchardet_get_charset(detector.get()));
    const QByteArray upper = name.toUpper();
    // Latin-1 text is nearly always Windows-1252, which also gives letters
    // to the bytes 0x80 to 0x9F (the euro sign, curly quotes, dashes) where
    // Latin-1 has invisible controls.
    if (upper == "ISO-8859-1" || upper == "ASCII")
        return QByteArrayLiteral("windows-1252");
    if (upper.startsWith("WINDOWS-"))
        return "windows-" + name.mid(8);
    return name;
}

qsizetype letter_count(QStringView text)
{
    return std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

// Windows-1250 and ISO-8859-2 give the same bytes to most Central European
// letters but not to all (0xB9 is "š" in one and "ą" in the other, 0xBB
// "ť" or "»"): the detector cannot always tell them apart in a short text.
// The reading with more letters, where the other has punctuation inside
// words, is the right one.
QByteArray central_european_reading(const QByteArray &bytes, const QByteArray &detected, QString &text)
{
    const QByteArray upper = detected.toUpper();
    const char *other = upper == "WINDOWS-1250" ? "ISO-8859-2" : upper == "ISO-8859-2" ? "windows-1250" : nullptr;
    QString alternative;
    if (!other || !decode_strictly(QByteArrayView(bytes), other, alternative))
        return detected;
    if (letter_count(alternative) <= letter_count(text))
        return detected;
    text = alternative;
    return QByteArray(other);
}

} // namespace

bool import_bytes_look_binary(const QByteArray &bytes)
{
    return units_look_binary(QByteArrayView(bytes));
}

bool import_text_looks_binary(QStringView text)
{
    return units_look_binary(text);
}

bool decode_text_bytes(const QByteArray &bytes, QString &text, TkqTextEncoding &encoding, TkqTextDecodeFailure *failure)
{
    text.clear();
    encoding = TkqTextEncoding();
    const auto fail = [&](TkqTextDecodeFailure reason) {
        text.clear();
        if (failure)
            *failure = reason;
        return false;
    };
    const auto accept = [&](const char *name, bool bom) {
        encoding.name = QByteArray(name);
        encoding.bom = bom;
        if (import_text_looks_binary(text))
            return fail(TkqTextDecodeFailure::binary);
        if (failure)
            *failure = TkqTextDecodeFailure::none;
        return true;
    };
    if (bytes.isEmpty())
        return accept("UTF-8", false);

    // A byte-order mark names the encoding.
    const QByteArrayView view(bytes);
    struct Mark {
        QByteArrayView bytes;
        const char *name;
    };
    static const Mark marks[] = {
        {QByteArrayView("\xEF\xBB\xBF", 3), "UTF-8"},
        {QByteArrayView("\xFF\xFE\x00\x00", 4), "UTF-32LE"},
        {QByteArrayView("\x00\x00\xFE\xFF", 4), "UTF-32BE"},
        {QByteArrayView("\xFF\xFE", 2), "UTF-16LE"},
        {QByteArrayView("\xFE\xFF", 2), "UTF-16BE"},
    };
    for (const Mark &mark : marks) {
        if (!view.startsWith(mark.bytes))
            continue;
        if (!decode_strictly(view.sliced(mark.bytes.size()), mark.name, text))
            return fail(TkqTextDecodeFailure::undecodable);
        return accept(mark.name, true);
    }

    // UTF-16 of letters below U+0080 in both bytes (Cyrillic, Greek) is
    // valid UTF-8 too, of control characters: that is no text.
    if (is_utf8(bytes)) {
        text = QString::fromUtf8(bytes);
        if (!import_text_looks_binary(text))
            return accept("UTF-8", false);
        text.clear();
    }
    if (const char *order = utf16_order_of(bytes);
        order && decode_strictly(view, order, text) && !import_text_looks_binary(text))
        return accept(order, false);
    if (import_bytes_look_binary(bytes))
        return fail(TkqTextDecodeFailure::binary);

    QByteArray name = detected_encoding(bytes);
    if (name.isEmpty() || !decode_strictly(view, name.constData(), text))
        return fail(TkqTextDecodeFailure::undecodable);
    name = central_european_reading(bytes, name, text);
    return accept(name.constData(), false);
}

bool encode_text(const QString &text, const TkqTextEncoding &encoding, QByteArray &bytes)
{
    bytes.clear();
    QStringEncoder encoder(encoding.name.constData(),
                           encoding.bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    if (!encoder.isValid())
        return false;
    QByteArray encoded = encoder.encode(text);
    if (encoder.hasError())
        return false;
    // A character the encoding lacks comes out as a substitute: only bytes
    // that read back as the same text are written.
    QByteArrayView body(encoded);
    if (encoding.bom) {
        const qsizetype mark = encoding.name.startsWith("UTF-32") ? 4 : encoding.name.startsWith("UTF-16") ? 2 : 3;
        body = body.sliced(std::min(body.size(), mark));
    }
    QString back;
    if (!decode_strictly(body, encoding.name.constData(), back) || back != text)
        return false;
    bytes = std::move(encoded);
    return true;
}
