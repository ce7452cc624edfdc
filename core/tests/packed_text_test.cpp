/*
 * Checks the text helpers that turn strings into compact or portable forms: gzip packed as Base64,
 * plain Base64, MD5 hex and GUID text. Packed text is tested in both directions against zlib
 * itself, so the format is held to the gzip standard and not just to its own reader. Bad input has
 * one rule throughout: the result is empty, or false for the stream variant, and never a partial
 * text. The damage cases start from a good member and spoil one part at a time.
 */
#include "core/guid.h"
#include "core/packed_text.h"

#include <QtCore/QBuffer>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

// Its own namespace: the tests of a folder share translation units.
namespace packed_text_test {

namespace {

// Removes the Base64 layer and leaves the raw gzip member, so that tests can look at or spoil
// single bytes.
QByteArray decoded_member(const QString &packed)
{
    return QByteArray::fromBase64(packed.toLatin1());
}

// A gzip member written by zlib's own writer, with every optional header
// field present, as another program might send it.
QByteArray gzip_with_all_header_fields(const QByteArray &data)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    // Window bits of 31 are 15 for the largest window plus 16, which asks zlib for a gzip header
    // and trailer in place of its own format.
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    gz_header header;
    std::memset(&header, 0, sizeof(header));
    static unsigned char extra[] = "xtra";
    static unsigned char name[] = "notes.txt";
    static unsigned char comment[] = "a comment";
    header.extra = extra;
    // The extra field goes by its length, so 4 leaves out the closing zero of the literal. Name
    // and comment have no length and end at their zero byte.
    header.extra_len = 4;
    header.name = name;
    header.comment = comment;
    header.hcrc = 1;
    header.os = 3;
    // zlib keeps this pointer and reads the header during deflate, so header and its arrays must
    // live until then.
    EXPECT_EQ(deflateSetHeader(&zs, &header), Z_OK);
    // Leaves room for the whole member, because the single deflate call below must reach the end
    // of the stream.
    QByteArray out(int(deflateBound(&zs, uLong(data.size())) + 64), '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

QByteArray gunzip_with_zlib(const QByteArray &member)
{
    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    // With 16 added, inflate accepts a gzip wrapper only, and it checks the CRC and length of the
    // trailer before it reports the end of the stream.
    EXPECT_EQ(inflateInit2(&zs, 16 + 15), Z_OK);
    // One mebibyte is enough for the longest text used here, about 135000 bytes (27 characters
    // repeated 5000 times).
    QByteArray out(1 << 20, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(member.constData()));
    zs.avail_in = uInt(member.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(qsizetype(zs.total_out));
    inflateEnd(&zs);
    return out;
}

// Other tests pick entries by index, so new samples belong at the end. The one that begins with a
// zero character catches code that treats text as zero-terminated.
const QString sample_texts[] = {
    QStringLiteral("a"),
    QStringLiteral("Hello, world"),
    QString::fromUtf8("caf\u00e9 \u4e2d\u6587 \U0001F600"),
    QStringLiteral("line one\r\nline two\n\ttab"),
    QString(QChar(0)) + QStringLiteral("after a zero"),
    QStringLiteral("A long repeated paragraph. ").repeated(5000),
};

} // namespace

TEST(PackedText, RoundTripsTexts)
{
    for (const QString &text : sample_texts) {
        const QString packed = pack_text(text);
        ASSERT_FALSE(packed.isEmpty());
        EXPECT_EQ(unpack_text(packed), text);
    }
    // Empty text packs to an empty string, not to a gzip member of no data.
    EXPECT_TRUE(pack_text(QString()).isEmpty());
    EXPECT_TRUE(unpack_text(QString()).isEmpty());
}

TEST(PackedText, IsOneLineWithTheFixedHeaderAndReadableByZlib)
{
    // Long enough to show line wrapping: deflate shrinks by about 1032 to 1 at best, so 135000
    // bytes leave at least 130, or more than 170 Base64 characters, well past the usual wrap at
    // 76.
    const QString text = sample_texts[5] + sample_texts[2];
    const QString packed = pack_text(text);
    EXPECT_FALSE(packed.contains(QLatin1Char('\r')));
    EXPECT_FALSE(packed.contains(QLatin1Char('\n')));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9+/]+=*$")).match(packed).hasMatch());

    const QByteArray member = decoded_member(packed);
    // A gzip member has 10 header bytes and 8 trailer bytes, so anything above 18 means there is
    // compressed data between them.
    ASSERT_GT(member.size(), 18);
    // After the two ID bytes and method 8 for deflate, the flags, time, extra flags and system
    // byte are all zero, so the header carries nothing that varies with time or machine.
    EXPECT_EQ(member.left(10), QByteArray::fromHex("1f8b0800000000000000"));
    EXPECT_EQ(gunzip_with_zlib(member), text.toUtf8());
}

TEST(PackedText, ReadsSpacesAsPlusSigns)
{
    // Find a packed text that holds "+" and send it as form encoding would.
    for (int i = 0; i < 1000; ++i) {
        const QString text = QStringLiteral("sample %1 \u00e9").arg(i);
        const QString packed = pack_text(text);
        if (!packed.contains(QLatin1Char('+')))
            continue;
        QString spaced = packed;
        spaced.replace(QLatin1Char('+'), QLatin1Char(' '));
        EXPECT_EQ(unpack_text(spaced), text);
        return;
    }
    FAIL() << "no packed text with a plus sign found";
}

TEST(PackedText, SkipsOptionalHeaderFields)
{
    const QString text = QString::fromUtf8("from another writer \u00e9");
    const QByteArray member = gzip_with_all_header_fields(text.toUtf8());
    // The flag bits 2, 4, 8 and 16 add up to 0x1E; without this check the test could pass on a
    // plain header.
    ASSERT_EQ(quint8(member[3]), 0x1E); // extra, name, comment and header CRC
    EXPECT_EQ(unpack_text(QString::fromLatin1(member.toBase64())), text);
}

TEST(PackedText, DamagedInputGivesEmptyText)
{
    const QByteArray good = decoded_member(pack_text(sample_texts[1]));
    // Works on a copy, so each case differs from the good member in a single byte.
    auto damaged = [&](qsizetype index, char value) {
        QByteArray bytes = good;
        bytes[index] = value;
        return bytes;
    };
    // The trailer is counted from the end: the CRC starts at n - 8 and the length at n - 4. For
    // "Hello, world" the length byte 12 becomes 13. At index 10 the first data byte 0xFF asks for
    // block type 3, which deflate reserves.
    const qsizetype n = good.size();
    const struct {
        const char *what;
        QByteArray member;
    } cases[] = {
        {"first ID byte", damaged(0, 0x1E)},
        {"method", damaged(2, 7)},
        {"reserved flag", damaged(3, char(0x20))},
        {"name flag without a name end", damaged(3, 0x08)},
        {"CRC", damaged(n - 8, char(good[n - 8] ^ 1))},
        {"length", damaged(n - 4, char(good[n - 4] + 1))},
        {"deflate data", damaged(10, char(0xFF))},
        {"no trailer", good.left(n - 8)},
        {"half a trailer", good.left(n - 3)},
        {"cut in the data", good.left(13)},
        {"header only", good.left(10)},
        {"not gzip", QByteArray("plain bytes that are not a gzip member")},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(unpack_text(QString::fromLatin1(c.member.toBase64())).isEmpty()) << c.what;

    for (const char *text : {"abc", "!!!!", "====", "Zg", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"})
        EXPECT_TRUE(unpack_text(QString::fromUtf8(text)).isEmpty()) << text;
}

TEST(PackedText, UnpacksNoMoreThanItsLimit)
{
    // Ten megabytes of one letter pack to a few kilobytes.
    const QString large(10 * 1024 * 1024, QChar('a'));
    // The packed size says nothing about the unpacked one, which is why unpack_text takes a limit.
    const QString packed = pack_text(large);
    ASSERT_LT(packed.size(), 100 * 1024);
    EXPECT_EQ(unpack_text(packed, large.size()), large);
    // The limit is inclusive: exactly the text's size passes, and one less gives an empty text,
    // not a shortened one.
    EXPECT_TRUE(unpack_text(packed, large.size() - 1).isEmpty());
    EXPECT_TRUE(unpack_text(pack_text("abc"), 2).isEmpty());
}

TEST(Base64, EncodesAndDecodes)
{
    // The one to three byte inputs cover each padding length. FB FF BF splits into the six-bit
    // values 62, 63, 62, 63, which are the two signs of the standard alphabet.
    const struct {
        QByteArray bytes;
        const char *base64;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"\xC3\xA9", "w6k="},
        {QByteArray("\xFB\xFF\xBF", 3), "+/+/"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(base64_encode_bytes(c.bytes), QLatin1String(c.base64));
        EXPECT_EQ(base64_decode_bytes(QLatin1String(c.base64)), c.bytes);
    }
    EXPECT_EQ(base64_encode_utf8(QString::fromUtf8("\u00e9")), QStringLiteral("w6k="));
    EXPECT_EQ(base64_decode_utf8(QStringLiteral("w6k=")), QString::fromUtf8("\u00e9"));

    // 1000 bytes become 334 groups of four, 1336 characters, and they must stay on one line.
    const QString long_base64 = base64_encode_bytes(QByteArray(1000, 'x'));
    EXPECT_FALSE(long_base64.contains(QLatin1Char('\n')));
    // Line-wrapped Base64 from other writers is read too.
    QString wrapped = long_base64;
    wrapped.insert(76, QStringLiteral("\r\n"));
    EXPECT_EQ(base64_decode_bytes(wrapped), QByteArray(1000, 'x'));
}

TEST(Base64, InvalidTextDecodesToNothing)
{
    // Covers short padding, a lone character, foreign characters and trailing junk. A space inside
    // the text is refused as well, although a line break is accepted.
    for (const char *text : {"Zg=", "Z", "@@@@", "Zm9v!", "Zm 9v", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}) {
        EXPECT_TRUE(base64_decode_utf8(QString::fromUtf8(text)).isEmpty()) << text;
        EXPECT_TRUE(base64_decode_bytes(QString::fromUtf8(text)).isEmpty()) << text;
    }
}

TEST(Base64, DecodesToStreamAtItsPosition)
{
    QByteArray data("head");
    QBuffer buffer(&data);
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    // Opening leaves the position at 0, where the write would replace "head"; moving to 4 makes it
    // append.
    buffer.seek(4);
    EXPECT_TRUE(base64_decode_to_stream(QStringLiteral("Zm9v"), &buffer));
    EXPECT_EQ(data, QByteArray("headfoo"));

    // A null stream, an empty text and an invalid text each give false, and the buffer keeps its
    // contents.
    EXPECT_FALSE(base64_decode_to_stream(QStringLiteral("Zm9v"), nullptr));
    EXPECT_FALSE(base64_decode_to_stream(QString(), &buffer));
    EXPECT_FALSE(base64_decode_to_stream(QStringLiteral("@@@@"), &buffer));
    EXPECT_EQ(data, QByteArray("headfoo"));

    QBuffer read_only(&data);
    ASSERT_TRUE(read_only.open(QIODevice::ReadOnly));
    EXPECT_FALSE(base64_decode_to_stream(QStringLiteral("Zm9v"), &read_only));
}

TEST(Md5, HexOfOneBytePerUnit)
{
    EXPECT_EQ(md5_hex(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(md5_hex(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // Every unit from 128 up stands for "?"; a pair of surrogates for two.
    EXPECT_EQ(md5_hex(QString::fromUtf8("caf\u00e9")), md5_hex(QStringLiteral("caf?")));
    EXPECT_EQ(md5_hex(QString::fromUtf8("\u4e2d")), md5_hex(QStringLiteral("?")));
    EXPECT_EQ(md5_hex(QString::fromUtf8("\U0001F600")), md5_hex(QStringLiteral("??")));
    EXPECT_NE(md5_hex(QStringLiteral("abc")), md5_hex(QStringLiteral("abd")));
    const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    EXPECT_TRUE(hex32.match(md5_hex(QStringLiteral("The quick brown fox"))).hasMatch());
}

TEST(GuidText, LowerCaseVersionFourWithAndWithoutDashes)
{
    const QString dashed = new_guid_text(true);
    // The third group starts with the version digit 4, and the fourth with 8, 9, a or b, which
    // carry the variant bits.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
            .match(dashed)
            .hasMatch())
        << dashed.toStdString();
    // Without dashes the version digit is the thirteenth character: 12 before it and 19 after it
    // make 32.
    const QString plain = new_guid_text(false);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{12}4[0-9a-f]{19}$")).match(plain).hasMatch())
        << plain.toStdString();
    EXPECT_NE(new_guid_text(false), new_guid_text(false));
}

} // namespace packed_text_test
