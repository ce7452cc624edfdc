/*
 * Checks how TkqServiceImages takes in uploaded pictures, from the JSON entries to files in the
 * attachment store. The constructor does the whole validation and throws on the first fault; only
 * then can names, keys, references and result records be read, and install and rollback write and
 * remove the files. Small helpers encode real PNG and JPEG data with Qt, and the tests damage it
 * at known byte offsets so that each fault is met by the intended check. The store test alone
 * needs the attachment fixture; the others work in memory.
 */
#include "service/service_images.h"

#include "library/service_error.h"
#include "library/tests/attachment_store_fixture.h"
#include "service/service_access.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <zlib.h>

#include <numeric>

namespace service_images_test {

using Json = nlohmann::ordered_json;

// The buffer writes straight into the local array and must be open before the image is saved
// through it.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// One flat grey compresses very well, so even the 8192 x 2048 picture gives a small file and tests
// the dimension limits without meeting the size limit.
QImage filled(int width, int height)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(128);
    return image;
}

QByteArray small_png()
{
    return encoded(filled(4, 3), "PNG");
}
QByteArray small_jpeg()
{
    return encoded(QImage(filled(16, 16)).convertToFormat(QImage::Format_RGB32), "JPEG");
}

// Writes the most significant byte first, as PNG stores its numbers: 9000 (0x2328) becomes 00 00
// 23 28. It overwrites in place, so the array must already hold four bytes from the given offset.
void put_be32(QByteArray &bytes, qsizetype at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
}

// A PNG chunk with its length and checksum.
QByteArray png_chunk(const char *type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    // The length counts the data alone, without type or checksum: a chunk with 8 data bytes says 8
    // and takes 4 + 4 + 8 + 4 = 20 bytes.
    put_be32(chunk, 0, uint32_t(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    chunk += body;
    QByteArray crc(4, '\0');
    // The checksum covers the type and the data but not the length field, hence the separate body.
    put_be32(crc, 0, uint32_t(crc32(0L, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
    return chunk + crc;
}

// Offsets: signature 0-7, IHDR 8-32 (width 16, height 20, CRC 29), then
// the other chunks.
constexpr qsizetype kAfterIhdr = 33;

// The header's checksum is left as it was and no longer fits the new size. The cases built on this
// expect invalid_image_dimensions, so the size has to be judged before the checksum.
QByteArray png_with_size(uint32_t width, uint32_t height)
{
    QByteArray bytes = small_png();
    put_be32(bytes, 16, width);
    put_be32(bytes, 20, height);
    return bytes;
}

// The type follows the four length bytes, so the chunk starts 4 bytes before it. The type must be
// present: a failed search gives -1 and so an offset of -5.
qsizetype chunk_at(const QByteArray &png, const char *type)
{
    return png.indexOf(QByteArray(type, 4)) - 4;
}

// The JPEG's header segments up to (not including) its scan.
QByteArray jpeg_before_scan(const QByteArray &jpeg)
{
    return jpeg.left(jpeg.indexOf(QByteArray("\xFF\xDA", 2)));
}

Json entry(const QString &id, const QByteArray &bytes, const char *name = nullptr)
{
    Json e = {{"id", id.toStdString()}, {"data_base64", bytes.toBase64().toStdString()}};
    // A null name leaves the member out, while an empty one is sent as it is; the service treats
    // the two differently, taking the name from the id in the first case and refusing the second.
    if (name)
        e["name"] = name;
    return e;
}

// Takes the Base64 text as given, so that a case can pass text no encoder would produce.
Json raw_entry(const std::string &data)
{
    return {{"id", "img"}, {"data_base64", data}};
}

struct Outcome {
    // Empty when the entries were accepted.
    QString code;
    Json details;
};

// Building the object is enough to run every check, so the images themselves are dropped. The
// status is verified here once for all refusals: whatever the code, it must be 400.
Outcome outcome_of(const Json &values)
{
    try {
        TkqServiceImages images(values);
    } catch (const EkqServiceError &e) {
        EXPECT_EQ(e.http_status(), 400);
        return {e.code(), e.details_object()};
    }
    return {};
}

// Every reason and message some input reaches. None reaches
// "base64_decode_failed": the alphabet, length and padding checks leave
// nothing the decoder refuses. Nor JPEG's "data ended before the complete
// image": the marker scan has already found the end marker after a scan
// that the decoder stops at.
TEST(ServiceImages, RefusesEachFaultWithItsReason)
{
    const QByteArray png = small_png();
    const QByteArray jpeg = small_jpeg();
    // The edits below use fixed offsets, so the test stops here if an encoder is missing or gave
    // another format.
    ASSERT_TRUE(png.startsWith("\x89PNG"));
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));

    QByteArray flipped_crc = png;
    // Byte 29 is the first of the header's checksum: 8 signature bytes, 4 length, 4 type and 13
    // data bytes come before it. The header itself stays valid, which leaves the checksum as the
    // one fault.
    flipped_crc[29] = char(flipped_crc[29] ^ 0x01);
    QByteArray animated = png;
    // Built with a correct checksum, so the refusal comes from the chunk's type and not from
    // damaged data.
    animated.insert(kAfterIhdr, png_chunk("acTL", QByteArray(8, '\0')));
    // Keeps the chunk's 8 bytes of length and type and 5 bytes of data, so the length promises
    // more than is left.
    QByteArray cut_in_chunk = png.left(chunk_at(png, "IDAT") + 13);
    // Cuts exactly between two chunks: what remains is whole and has correct checksums, and just
    // the closing chunk is missing. That gives truncated_image, not invalid_png_chunk.
    QByteArray without_iend = png.left(chunk_at(png, "IEND"));
    QByteArray bad_pixels = png;
    {
        const qsizetype idat = chunk_at(png, "IDAT");
        // Reads the low two of the four length bytes, which is enough for the pixels of a 4 x 3
        // picture.
        const int length = int(uint8_t(png[idat + 2]) << 8 | uint8_t(png[idat + 3]));
        QByteArray data = png.mid(idat + 8, length);
        data[0] = char(0xFF); // no zlib header
        // The damaged data gets a new checksum; with the old one the case would end at
        // png_crc_mismatch and not reach the pixel decoder. The tail starts 12 + length bytes on,
        // past the old length, type, data and checksum.
        bad_pixels = png.left(idat) + png_chunk("IDAT", data) + png.mid(idat + 12 + length);
    }
    QByteArray huge_chunk = png;
    // Chosen to catch overflow in the bounds check: in 32 bits, offset 33 plus 0xFFFFFFF0 wraps
    // round to 17, which would look as if it lay inside the file.
    put_be32(huge_chunk, kAfterIhdr, 0xFFFFFFF0u);

    // Drops the two bytes of the end marker FF D9 and leaves the scan complete.
    QByteArray jpeg_no_eoi = jpeg.left(jpeg.size() - 2);
    // Header segments followed directly by the end marker: properly closed, but with no picture
    // data.
    QByteArray jpeg_no_sos = jpeg_before_scan(jpeg) + QByteArray("\xFF\xD9", 2);
    QByteArray jpeg_two_soi = QByteArray("\xFF\xD8", 2) + jpeg;
    // A JPEG segment length includes its own two bytes, so 1 is impossible. The new start marker
    // replaces the original one, which mid(2) skips.
    QByteArray jpeg_length_one = QByteArray("\xFF\xD8\xFF\xE0\x00\x01", 6) + jpeg.mid(2);
    QByteArray jpeg_bad_precision = jpeg;
    QByteArray jpeg_too_wide = jpeg;
    {
        // Finds the baseline frame header FF C0. From there the sample precision is at +4, the
        // height at +5 and the width at +7, each of the last two in two bytes. The assertion stops
        // the test if the encoder wrote another kind of frame.
        const qsizetype sof = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
        ASSERT_GT(sof, 0);
        // The segment keeps its length, so the walk over the markers accepts it and the fault is
        // left for the decoder to find.
        jpeg_bad_precision[sof + 4] = char(3);
        jpeg_too_wide[sof + 7] = char(0x23); // width 0x2328 = 9000
        jpeg_too_wide[sof + 8] = char(0x28);
    }
    // With 46 bytes it is long enough to get past the short-data check, so it is refused for its
    // format.
    const QByteArray gif = QByteArray("GIF89a", 6) + QByteArray(40, '\0');

    // The order of the checks is part of what the cases fix. The five entries are plain numbers,
    // yet the count is reported first. The limit of 11184812 characters is 8 MiB rounded up to
    // whole groups of four, which still lets through 8388609 bytes, one too many, for the decoded
    // size check to refuse. 4097 x 4097 has sides well under 8192, so it fails on its area:
    // 16785409 pixels, where 16777216 are accepted further down.
    const struct {
        const char *name;
        Json values;
        const char *code;
        // Left empty for refusals that carry no reason; the loop then expects details with nothing
        // but the error code.
        const char *reason;
        const char *message;
    } cases[] = {
        {"five entries", Json::array({1, 2, 3, 4, 5}), "too_many_images", "", ""},
        {"not an object",
         Json::array({"x"}),
         "invalid_image",
         "invalid_image_object",
         "Each images entry must be an object."},
        {"unknown member",
         Json::array({{{"id", "a"}, {"size", "1"}}}),
         "invalid_image",
         "invalid_image_object",
         "Image fields must be unique strings named id, name or data_base64."},
        {"member not a string",
         Json::array({{{"id", 1}}}),
         "invalid_image",
         "invalid_image_object",
         "Image fields must be unique strings named id, name or data_base64."},
        {"no id", Json::array({{{"data_base64", "AAAA"}}}), "invalid_image_id", "", ""},
        {"id with a dot", Json::array({entry("a.b", png)}), "invalid_image_id", "", ""},
        {"id of 65 characters", Json::array({entry(QString(65, 'a'), png)}), "invalid_image_id", "", ""},
        {"repeated id", Json::array({entry("a", png), entry("a", png)}), "invalid_image_id", "", ""},
        {"data URL",
         Json::array({raw_entry("DATA:image/png;base64,AAAA")}),
         "invalid_image",
         "data_url_not_allowed",
         "data_base64 must be raw Base64. Remove the data URL prefix (for example, data:image/png;base64,)."},
        {"no data",
         Json::array({{{"id", "img"}}}),
         "invalid_image",
         "invalid_base64_length",
         "data_base64 must contain 1-11184812 characters."},
        {"11184813 characters",
         Json::array({raw_entry(std::string(11184813, 'A'))}),
         "invalid_image",
         "invalid_base64_length",
         "data_base64 must contain 1-11184812 characters."},
        // Passes the length check; its 8388609 bytes are too many.
        {"11184812 characters", Json::array({raw_entry(std::string(11184812, 'A'))}), "images_too_large", "", ""},
        {"a space",
         Json::array({raw_entry("AAAA AAAA")}),
         "invalid_image",
         "base64_whitespace_not_allowed",
         "data_base64 must be unwrapped Base64. Remove whitespace, including spaces, tabs and CR/LF line breaks."},
        {"a line break",
         Json::array({raw_entry("AAAA\r\nAAAA")}),
         "invalid_image",
         "base64_whitespace_not_allowed",
         "data_base64 must be unwrapped Base64. Remove whitespace, including spaces, tabs and CR/LF line breaks."},
        {"a no-break space",
         Json::array({raw_entry("AAAA\xC2\xA0"
                                "AAA")}),
         "invalid_image",
         "base64_whitespace_not_allowed",
         "data_base64 must be unwrapped Base64. Remove whitespace, including spaces, tabs and CR/LF line breaks."},
        {"URL-safe alphabet",
         Json::array({raw_entry("AA-_")}),
         "invalid_image",
         "invalid_base64_character",
         "data_base64 contains a character outside the Base64 alphabet (A-Z, a-z, 0-9, +, / and = padding)."},
        {"a letter with an accent",
         Json::array({raw_entry("AA\xC3\xA9")}),
         "invalid_image",
         "invalid_base64_character",
         "data_base64 contains a character outside the Base64 alphabet (A-Z, a-z, 0-9, +, / and = padding)."},
        {"five characters",
         Json::array({raw_entry("AAAAA")}),
         "invalid_image",
         "invalid_base64_length",
         "Raw Base64 length must be divisible by four."},
        {"padding inside",
         Json::array({raw_entry("AA=AAAAA")}),
         "invalid_image",
         "invalid_base64_padding",
         "Base64 padding must be one or two equals signs at the end."},
        {"padding then a letter",
         Json::array({raw_entry("AAAAAA=A")}),
         "invalid_image",
         "invalid_base64_padding",
         "Base64 padding must be one or two equals signs at the end."},
        {"three padding characters",
         Json::array({raw_entry("AAAAA===")}),
         "invalid_image",
         "invalid_base64_padding",
         "Base64 padding must be one or two equals signs at the end."},
        // One and two "=" pass the padding check; the bytes are too few.
        {"one padding character",
         Json::array({raw_entry("AAAAAAA=")}),
         "invalid_image",
         "truncated_image",
         "Decoded data is too short to contain a supported image header."},
        {"two padding characters",
         Json::array({raw_entry("AAAAAA==")}),
         "invalid_image",
         "truncated_image",
         "Decoded data is too short to contain a supported image header."},
        {"GIF",
         Json::array({entry("img", gif)}),
         "unsupported_image",
         "unsupported_image_format",
         "Decoded data is not a supported PNG or JPEG image. Supply the original image file as raw Base64."},
        {"8193 x 1", Json::array({entry("img", png_with_size(8193, 1))}), "invalid_image_dimensions", "", ""},
        {"4097 x 4097", Json::array({entry("img", png_with_size(4097, 4097))}), "invalid_image_dimensions", "", ""},
        {"0 x 5", Json::array({entry("img", png_with_size(0, 5))}), "invalid_image_dimensions", "", ""},
        {"acTL", Json::array({entry("img", animated)}), "animated_image_not_allowed", "", ""},
        {"chunk beyond the data",
         Json::array({entry("img", cut_in_chunk)}),
         "invalid_image",
         "invalid_png_chunk",
         "A PNG chunk extends beyond the supplied data; the file is truncated or its chunk length is corrupt."},
        {"chunk length near 2^32",
         Json::array({entry("img", huge_chunk)}),
         "invalid_image",
         "invalid_png_chunk",
         "A PNG chunk extends beyond the supplied data; the file is truncated or its chunk length is corrupt."},
        {"flipped CRC",
         Json::array({entry("img", flipped_crc)}),
         "invalid_image",
         "png_crc_mismatch",
         "PNG chunk checksum (CRC) validation failed. Regenerate data_base64 from the original image file."},
        {"PNG cut after its pixels",
         Json::array({entry("img", without_iend)}),
         "invalid_image",
         "truncated_image",
         "PNG data ended before the complete image could be read."},
        {"PNG pixels that do not inflate",
         Json::array({entry("img", bad_pixels)}),
         "invalid_image",
         "png_decode_failed",
         "PNG header or pixel data failed decoding validation."},
        {"JPEG without EOI",
         Json::array({entry("img", jpeg_no_eoi)}),
         "invalid_image",
         "truncated_image",
         "JPEG data ended before a complete segment or the main image end marker (EOI). Regenerate data_base64 "
         "from the complete original file."},
        {"JPEG without SOS",
         Json::array({entry("img", jpeg_no_sos)}),
         "invalid_image",
         "jpeg_decode_failed",
         "JPEG ended before any image scan."},
        {"JPEG with a second SOI",
         Json::array({entry("img", jpeg_two_soi)}),
         "invalid_image",
         "jpeg_decode_failed",
         "JPEG contains a second start-of-image marker."},
        {"JPEG segment length 1",
         Json::array({entry("img", jpeg_length_one)}),
         "invalid_image",
         "jpeg_decode_failed",
         "JPEG segment length is invalid."},
        {"JPEG header the decoder refuses",
         Json::array({entry("img", jpeg_bad_precision)}),
         "invalid_image",
         "jpeg_decode_failed",
         "JPEG header or pixel data failed decoding validation."},
        {"JPEG 9000 wide", Json::array({entry("img", jpeg_too_wide)}), "invalid_image_dimensions", "", ""},
        {"name starting with a dot", Json::array({entry("img", png, ".hidden.png")}), "invalid_image_name", "", ""},
        {"name with a slash", Json::array({entry("img", png, "a/b.png")}), "invalid_image_name", "", ""},
        {"empty name", Json::array({entry("img", png, "")}), "invalid_image_name", "", ""},
        {"name of 129 characters",
         Json::array({entry("img", png, std::string(129, 'n').c_str())}),
         "invalid_image_name",
         "",
         ""},
        {"name with a control character", Json::array({entry("img", png, "a\tb")}), "invalid_image_name", "", ""},
    };
    for (const auto &c : cases) {
        const Outcome got = outcome_of(c.values);
        EXPECT_EQ(got.code, QString::fromLatin1(c.code)) << c.name;
        if (*c.reason) {
            EXPECT_EQ(got.details.value("reason", ""), c.reason) << c.name;
            EXPECT_EQ(got.details.value("message", ""), c.message) << c.name;
            // The cases with a reason have a single entry, so the index is 0; the default of -1
            // makes a missing index fail.
            EXPECT_EQ(got.details.value("image_index", -1), 0) << c.name;
        } else if (!got.code.isEmpty()) {
            // Compares the whole object, so an extra field in the details fails as well.
            EXPECT_EQ(got.details, Json({{"error", c.code}})) << c.name;
        }
    }
}

TEST(ServiceImages, DetailsNameTheEntryOnceItsIdIsAccepted)
{
    // The second entry is an array, so there is no id to report. Comparing the complete details
    // proves that upload_id is left out.
    const Outcome object_error = outcome_of(Json::array({entry("a", small_png()), Json::array()}));
    EXPECT_EQ(object_error.details,
              Json({{"error", "invalid_image"},
                    {"image_index", 1},
                    {"reason", "invalid_image_object"},
                    {"message", "Each images entry must be an object."}}));
    // Here the id "img" has been accepted before the three characters of data are refused, so the
    // details can name it along with index 1.
    const Outcome data_error = outcome_of(Json::array({entry("a", small_png()), raw_entry("AAA")}));
    EXPECT_EQ(data_error.details["image_index"], 1);
    EXPECT_EQ(data_error.details["upload_id"], "img");
    EXPECT_EQ(data_error.details["reason"], "invalid_base64_length");
}

TEST(ServiceImages, TotalSizeCountsAcrossEntries)
{
    // A real picture of about 5 MiB: noise does not compress.
    QImage noise(1280, 1024, QImage::Format_ARGB32);
    // A fixed seed gives the same picture, and so the same file size, on every run.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        // The format has 32 bits a pixel, so a row can be filled as whole numbers; 1280 x 1024 x 4
        // bytes is exactly 5 MiB before encoding.
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random.generate();
    }
    const QByteArray first = encoded(noise, "PNG");
    // Guards the premise of the test: if the noise compressed after all, the two entries might fit
    // together and the check below would mean nothing.
    ASSERT_GT(first.size(), 5 * 1024 * 1024);
    EXPECT_EQ(outcome_of(Json::array({entry("one", first)})).code, QString());
    // The second entry is 5 MiB of a letter and no picture. Alone it is within the length limit,
    // but together they pass 10 MiB. The expected code shows that the running total is checked
    // before the format.
    EXPECT_EQ(outcome_of(Json::array({entry("one", first), entry("two", QByteArray(5 * 1024 * 1024, 'x'))})).code,
              "images_too_large");
}

TEST(ServiceImages, AcceptsLargestPicturesAndNamesThem)
{
    // The first picture sits on both limits: one side is 8192 and the area is 8192 x 2048 =
    // 16777216 pixels. The names cover a wrong extension, no name at all, a foreign extension and
    // the longest permitted name.
    const Json values = Json::array({entry("wide", encoded(filled(8192, 2048), "PNG"), "photo.jpeg"),
                                     entry("photo_2", small_jpeg()),
                                     entry("n", small_png(), "archive.tar"),
                                     entry("m", small_png(), std::string(128, 'n').c_str())});
    TkqServiceImages images(values);
    ASSERT_EQ(images.images().size(), 4u);
    const TkqServiceImage &wide = *images.images()[0];
    // The extension follows the decoded format, not the name sent: "photo.jpeg" holds PNG data and
    // becomes "photo.png".
    EXPECT_EQ(wide.name, "photo.png");
    EXPECT_EQ(wide.extension, ".png");
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}\\.png$").match(wide.key).hasMatch()) << wide.key.toStdString();
    // Without a name the upload's id is used, with the extension of its format added.
    EXPECT_EQ(images.images()[1]->name, "photo_2.jpg");
    EXPECT_TRUE(images.images()[1]->key.endsWith(".jpg"));
    EXPECT_EQ(images.images()[2]->name, "archive.png");
    // The limit of 128 applies to the name as sent; the extension added afterwards may take it to
    // 132.
    EXPECT_EQ(images.images()[3]->name, QString(128, 'n') + ".png");
    // The total counts decoded bytes, not the longer Base64 text.
    EXPECT_EQ(images.total_bytes(),
              std::accumulate(images.images().begin(),
                              images.images().end(),
                              int64_t(0),
                              [](int64_t sum, const auto &image) { return sum + image->bytes.size(); }));

    const Json result = images.result_attachments();
    ASSERT_EQ(result.size(), 4u);
    // The client gets back its own upload id next to the attachment's id, which is the hash of the
    // storage key and not the key itself.
    EXPECT_EQ(result[0],
              Json({{"upload_id", "wide"}, {"id", sha256_hex(wide.key).toStdString()}, {"name", "photo.png"}}));

    QHash<QString, QString> refs;
    images.add_references(refs);
    // Text refers to an upload by "nivra-upload:" and its id; the map gives what to put in its
    // place, the storage key followed by "?" and the final name.
    EXPECT_EQ(refs.value("nivra-upload:wide"), wide.key + "?photo.png");
}

TEST(ServiceImages, EveryUploadMustBeUsed)
{
    TkqServiceImages images(Json::array({entry("a", small_png()), entry("b", small_png())}));
    EXPECT_NO_THROW(images.check_used({{"nivra-upload:a", true}, {"nivra-upload:b", true}}));
    try {
        // The id "b" does occur, but under the prefix of an attachment, so it does not count as a
        // use of the upload.
        images.check_used({{"nivra-upload:a", true}, {"nivra-attachment:b", true}});
        // Without this line the test would also pass if nothing were thrown.
        ADD_FAILURE() << "an unused upload passed";
    } catch (const EkqServiceError &e) {
        EXPECT_EQ(e.code(), "unused_image");
        EXPECT_EQ(e.http_status(), 400);
    }
    // A null value in place of the array means no images, and then an empty set of references is
    // in order.
    EXPECT_NO_THROW(TkqServiceImages(Json()).check_used({}));
}

// Adds nothing to the base fixture; it gives the test its own suite name and the attachment store
// to write into.
class ServiceImagesStoreTest : public AttachmentStoreTest
{};

TEST_F(ServiceImagesStoreTest, InstallWritesFilesAndRollbackRemovesThem)
{
    ASSERT_TRUE(attachments().check_folders());
    const QByteArray png = small_png();
    TkqServiceImages images(Json::array({entry("a", png), entry("b", small_jpeg())}));
    images.install();
    QStringList paths;
    for (const auto &image : images.images()) {
        // Install records on each image where its file went, and the store must find the same path
        // from the key alone.
        ASSERT_FALSE(image->installed_path.isEmpty());
        EXPECT_EQ(attachments().get_attachment_filename(image->key, false), image->installed_path);
        // The paths are copied now because rollback clears them on the images, and they are needed
        // afterwards to look for the files.
        paths << image->installed_path;
    }
    QFile first(paths[0]);
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    // The stored file must equal the uploaded bytes exactly, so the picture is not encoded again
    // on its way to the disk.
    EXPECT_EQ(first.readAll(), png);
    // Closed before the rollback, since Windows does not normally delete a file that is still
    // open.
    first.close();

    images.rollback();
    for (const QString &path : paths)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    // Cleared paths mark the images as no longer installed, so the object does not point to files
    // that are gone.
    for (const auto &image : images.images())
        EXPECT_TRUE(image->installed_path.isEmpty());
}

} // namespace service_images_test
