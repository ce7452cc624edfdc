/*
 * Turns text into compact Base64 strings and back, with plain Base64 and MD5 helpers beside that.
 * Packing runs from UTF-8 through raw deflate to a hand-built gzip member and then Base64;
 * unpacking walks the same path backwards and checks the member's trailer before it returns text.
 * The functions share no state, and each zlib stream lives within one call. Failures surface as an
 * empty result or false, so for the string functions an empty result can mean empty input or bad
 * input.
 */
#include "core/packed_text.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QIODevice>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Modification time 0, no flags, extra flags 0, operating system 0: fixed so
// that the same text always packs to the same bytes on every platform.
constexpr unsigned char gzip_header[10] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr int gzip_flag_hcrc = 0x02;
constexpr int gzip_flag_extra = 0x04;
constexpr int gzip_flag_name = 0x08;
constexpr int gzip_flag_comment = 0x10;
constexpr int gzip_flags_reserved = 0xE0;

// zlib counts in 32-bit units; larger inputs are fed in slices.
constexpr size_t max_slice = 1u << 30;
constexpr size_t out_chunk = 64 * 1024;

// Low byte first, as the gzip trailer requires on every platform: 0x01020304 is appended as 04 03
// 02 01.
void append_le32(QByteArray &out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
}

quint32 read_le32(const unsigned char *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// Hands zlib the next slice of input once it has used up the last one.
void feed_slice(z_stream &zs, const unsigned char *&next, size_t &left)
{
    // Input zlib has not consumed yet must stay in place; overwriting next_in here would drop
    // those bytes from the stream.
    if (zs.avail_in != 0 || left == 0)
        return;
    const size_t slice = std::min(left, max_slice);
    zs.next_in = const_cast<unsigned char *>(next);
    zs.avail_in = uInt(slice);
    next += slice;
    left -= slice;
}

// Appends to out, so a header already there stays in front. After false, out may end in a partial
// stream.
bool deflate_raw(const QByteArray &input, QByteArray &out)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    // Negative window bits select raw deflate without a zlib wrapper, because pack_text writes the
    // gzip header and trailer itself.
    if (deflateInit2(&zs, 6, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    const auto *next = reinterpret_cast<const unsigned char *>(input.constData());
    size_t left = size_t(input.size());
    bool ok = true;
    int rc = Z_OK;
    unsigned char buf[out_chunk];
    do {
        feed_slice(zs, next, left);
        // Chosen after feed_slice has lowered left, so Z_FINISH already accompanies the last
        // slice. Empty input finishes on the first pass.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_out = buf;
        zs.avail_out = uInt(sizeof(buf));
        rc = deflate(&zs, flush);
        if (rc == Z_STREAM_ERROR) {
            ok = false;
            break;
        }
        out.append(reinterpret_cast<const char *>(buf), qsizetype(sizeof(buf) - zs.avail_out));
    } while (rc != Z_STREAM_END);
    deflateEnd(&zs);
    return ok;
}

// Inflates the raw deflate data from `data` and tells how many input bytes the
// stream used. False unless the stream is complete, sound and inflates to at
// most max_out bytes.
bool inflate_raw(const unsigned char *data, size_t size, qsizetype max_out, QByteArray &out, size_t &used)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    if (inflateInit2(&zs, -15) != Z_OK)
        return false;
    const unsigned char *next = data;
    size_t left = size;
    unsigned char buf[out_chunk];
    bool ok = false;
    for (;;) {
        feed_slice(zs, next, left);
        zs.next_out = buf;
        zs.avail_out = uInt(sizeof(buf));
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const auto produced = qsizetype(sizeof(buf) - zs.avail_out);
        // Checked before appending, so out never grows past max_out however far the data would
        // expand. With max_out 100000 and a first pass of 65536 bytes, the second may add at most
        // 34464.
        if (produced > max_out - out.size())
            break;
        out.append(reinterpret_cast<const char *>(buf), produced);
        if (rc == Z_STREAM_END) {
            // Takes off what was never handed over and what zlib left unread: 100 bytes given,
            // left 0 and avail_in 8 make used 92, where gunzip then looks for the trailer.
            used = size - left - zs.avail_in;
            ok = true;
            break;
        }
        if (rc != Z_OK)
            break; // damaged data, or Z_BUF_ERROR: the stream is cut short
    }
    inflateEnd(&zs);
    return ok;
}

quint32 crc32_of(const QByteArray &bytes)
{
    return quint32(crc32_z(
        crc32_z(0, nullptr, 0), reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size())));
}

// The uncompressed bytes of one gzip member, or false when the member is
// damaged in any way.
bool gunzip(const QByteArray &member, qsizetype max_out, QByteArray &out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(member.constData());
    const size_t size = size_t(member.size());
    if (size < 10 || p[0] != 0x1F || p[1] != 0x8B || p[2] != 8 || (p[3] & gzip_flags_reserved))
        return false;
    const int flags = p[3];
    size_t pos = 10;
    if (flags & gzip_flag_extra) {
        // pos never exceeds size, so the unsigned subtraction cannot wrap; keep that true for each
        // optional field skipped below.
        if (size - pos < 2)
            return false;
        const size_t extra = size_t(p[pos]) | (size_t(p[pos + 1]) << 8);
        pos += 2;
        if (size - pos < extra)
            return false;
        pos += extra;
    }
    // The order matters: the name precedes the comment in a gzip header. Each ends with a zero
    // byte, which the + 1 below steps over.
    for (const int flag : {gzip_flag_name, gzip_flag_comment}) {
        if (!(flags & flag))
            continue;
        const void *end = std::memchr(p + pos, 0, size - pos);
        if (!end)
            return false;
        pos = size_t(static_cast<const unsigned char *>(end) - p) + 1;
    }
    if (flags & gzip_flag_hcrc) {
        if (size - pos < 2)
            return false;
        pos += 2;
    }
    size_t used = 0;
    if (!inflate_raw(p + pos, size - pos, max_out, out, used))
        return false;
    pos += used;
    if (size - pos < 8)
        return false;
    // The trailer holds the checksum and then the uncompressed length modulo 2^32, hence the cast.
    // Bytes after the trailer are ignored.
    return read_le32(p + pos) == crc32_of(out) && read_le32(p + pos + 4) == quint32(out.size());
}

} // namespace

QString pack_text(const QString &text)
{
    if (text.isEmpty())
        return QString();
    try {
        const QByteArray utf8 = text.toUtf8();
        QByteArray member(reinterpret_cast<const char *>(gzip_header), sizeof(gzip_header));
        if (!deflate_raw(utf8, member))
            return QString();
        append_le32(member, crc32_of(utf8));
        append_le32(member, quint32(utf8.size()));
        return QString::fromLatin1(member.toBase64());
    } catch (const std::bad_alloc &) {
        return QString();
    }
}

qsizetype packed_text_max_length(qsizetype max_bytes)
{
    // zlib's bound for one deflate stream in a gzip wrapper, then Base64.
    const qsizetype member = max_bytes + (max_bytes >> 12) + (max_bytes >> 14) + (max_bytes >> 25) + 7 + 18;
    // Rounds up to whole Base64 groups of four: max_bytes 1000 gives a member of 1025 bytes and
    // 1368 characters.
    return (member + 2) / 3 * 4;
}

// max_bytes limits the uncompressed UTF-8 bytes, not the characters. Exceeding it gives an empty
// string, never a shortened text.
QString unpack_text(const QString &text, qsizetype max_bytes)
{
    if (text.isEmpty())
        return QString();
    try {
        QString base64 = text;
        // Base64 has no space, but form decoding of a URL turns a plus into one; without this the
        // strict decoder would refuse such text.
        base64.replace(QLatin1Char(' '), QLatin1Char('+'));
        QByteArray bytes;
        if (!gunzip(base64_decode_bytes(base64), max_bytes, bytes))
            return QString();
        return QString::fromUtf8(bytes);
    } catch (const std::bad_alloc &) {
        return QString();
    }
}

QString base64_encode_bytes(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QString base64_encode_utf8(const QString &text)
{
    return base64_encode_bytes(text.toUtf8());
}

// Line breaks are skipped; any other character outside the Base64 alphabet makes the whole result
// empty rather than partial.
QByteArray base64_decode_bytes(const QString &text)
{
    // Written through a pointer: links and footnotes are decoded for every
    // line that holds one.
    QByteArray ascii(text.size(), Qt::Uninitialized);
    // Each character yields at most one byte, so the buffer of text.size() bytes cannot overrun.
    char *out = ascii.data();
    qsizetype length = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            continue;
        if (c.unicode() > 0x7F)
            return QByteArray();
        out[length++] = char(c.unicode());
    }
    ascii.truncate(length);
    auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return QByteArray();
    return std::move(*result);
}

bool base64_decode_to_stream(const QString &text, QIODevice *stream)
{
    if (!stream)
        return false;
    const QByteArray bytes = base64_decode_bytes(text);
    // Text that decodes to nothing counts as failure too, and the stream is left untouched.
    if (bytes.isEmpty())
        return false;
    return stream->write(bytes) == bytes.size();
}

QString base64_decode_utf8(const QString &text)
{
    const QByteArray bytes = base64_decode_bytes(text);
    if (bytes.isEmpty())
        return QString();
    return QString::fromUtf8(bytes);
}

QString md5_hex(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    // Each UTF-16 unit from 128 up is hashed as a question mark, so "aé" has the digest of "a?".
    // Hashing UTF-8 instead would change the digests of all such texts.
    for (const QChar c : text)
        bytes.append(c.unicode() < 128 ? char(c.unicode()) : '?');
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}
