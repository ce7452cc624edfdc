/*
 * Checks PNG and JPEG images that arrive as Base64 and holds them until they are installed as
 * attachments. The TkqServiceImages constructor takes each entry through Base64 decoding, the size
 * total, format validation and naming; the first failure raises EkqServiceError, so an object
 * exists only when every entry passed. Each format gets a walk over its structure, which gives
 * precise reasons, then a full decode whose pixels are dropped. Afterwards add_references and
 * check_used tie the uploads to the links in a text, install writes the files and rollback removes
 * those written.
 */
#include "service/service_images.h"

#include "core/guid.h"
#include "library/attachments.h"
#include "library/service_error.h"
#include "service/service_access.h"

#include <QtCore/QChar>
#include <QtCore/QFile>
#include <QtCore/QSet>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>
#include <zlib.h>

namespace service_images_impl {

using Json = nlohmann::ordered_json;

// add_references and check_used both build their keys from this prefix and the upload id, so the
// two must keep the same form.
const QString kUploadTarget = QStringLiteral("nivra-upload:");

[[noreturn]] void plain_error(const char *code)
{
    throw EkqServiceError(QString::fromLatin1(code), 400);
}

// Adds details to the error so the client can tell which entry failed and why. The upload id is
// left out while it is empty, as it is before the entry's id has been accepted.
[[noreturn]] void image_error(int index, const QString &upload_id, const char *reason, const char *message,
                              const char *code = "invalid_image")
{
    Json members = Json::object();
    members["image_index"] = index;
    if (!upload_id.isEmpty())
        members["upload_id"] = upload_id.toStdString();
    members["reason"] = reason;
    members["message"] = message;
    throw EkqServiceError(QString::fromLatin1(code), 400, members);
}

// The casts come before the shifts because a byte promotes to signed int, where a top byte of 0x80
// or more would not fit after a shift by 24. The caller must ensure four readable bytes.
uint32_t be32(const unsigned char *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The product is taken in 64 bits, where two 32-bit sides cannot overflow it.
void check_dimensions(uint64_t width, uint64_t height)
{
    if (width < 1 || width > uint64_t(kServiceMaxImageSide) || height < 1 || height > uint64_t(kServiceMaxImageSide) ||
        width * height > uint64_t(kServiceMaxImagePixels))
        plain_error("invalid_image_dimensions");
}

// The decoders return an outcome instead of throwing, so that the library's structures are
// destroyed before check_png or check_jpeg raises the error. Only decode_jpeg reports
// bad_dimensions; for PNG the sides are checked before decoding.
enum class DecodeOutcome { ok, truncated, failed, bad_dimensions };

// --- PNG ---

struct PngState {
    const unsigned char *data = nullptr;
    size_t size = 0;
    // Stays at or below size, which keeps the subtraction in png_read_bytes from wrapping.
    size_t pos = 0;
    bool ran_out = false;
    // Kept here and not as a local of decode_png, so a jump out of libpng skips no destructor and
    // the buffer is freed with the state.
    std::vector<unsigned char> row;
};

// Compares with the bytes left instead of adding to pos, so a huge length cannot wrap. ran_out has
// to be set first, because png_error does not return.
void png_read_bytes(png_structp png, png_bytep out, size_t length)
{
    auto *state = static_cast<PngState *>(png_get_io_ptr(png));
    if (length > state->size - state->pos) {
        state->ran_out = true;
        png_error(png, "data ended");
    }
    std::memcpy(out, state->data + state->pos, length);
    state->pos += length;
}

// libpng requires that its error handler does not return; this one jumps to the setjmp in
// decode_png and drops the message.
void png_fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

// The whole image, row by row into one buffer; nothing is kept.
DecodeOutcome decode_png(const QByteArray &bytes)
{
    // Everything the jump back must see lives on the heap.
    auto state = std::make_unique<PngState>();
    state->data = reinterpret_cast<const unsigned char *>(bytes.constData());
    state->size = size_t(bytes.size());
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_ignore_warning);
    if (!png)
        return DecodeOutcome::failed;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return DecodeOutcome::failed;
    }
    // Errors raised by the libpng calls below land here with a nonzero value. ran_out then
    // separates data that ended early from data that is wrong.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return state->ran_out ? DecodeOutcome::truncated : DecodeOutcome::failed;
    }
    png_set_read_fn(png, state.get(), png_read_bytes);
    png_set_user_limits(png, uint32_t(kServiceMaxImageSide), uint32_t(kServiceMaxImageSide));
    // Caps the memory libpng may allocate for a single chunk, so a small file cannot expand into a
    // very large one.
    png_set_chunk_malloc_max(png, png_alloc_size_t(kServiceMaxImageBytes));
    png_read_info(png, info);
    // Gives 1 for a plain image and 7 for an interlaced one. It has to precede
    // png_read_update_info, which fixes the row layout that png_get_rowbytes reports.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    state->row.resize(png_get_rowbytes(png, info));
    // With interlace handling on, libpng expects a call for every row in every pass, so an
    // interlaced image of 100 rows takes 700 calls.
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, state->row.data(), nullptr);
    // Reads on to the end chunk, so a file cut after its last pixel row still counts as truncated.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return DecodeOutcome::ok;
}

// Goes from the cheapest check to the dearest: the sides, the chunk structure with its checksums,
// then the full decode. The caller must have matched the signature and ensured at least 24 bytes,
// since the sides are read without a length check.
void check_png(const QByteArray &bytes, int index, const QString &upload_id)
{
    const auto *d = reinterpret_cast<const unsigned char *>(bytes.constData());
    const uint64_t n = uint64_t(bytes.size());
    // The signature takes 8 bytes and the first chunk's length and type 8 more, so the header's
    // width starts at 16 and its height at 20.
    check_dimensions(be32(d + 16), be32(d + 20));
    uint64_t pos = 8;
    bool crc_mismatch = false;
    // A chunk is 4 bytes of length, 4 of type, the data and 4 of checksum, hence the 12. A header
    // chunk of 13 data bytes at 8 moves pos to 8 + 12 + 13 = 33. Since the length is checked
    // before pos moves, pos cannot pass n and the unsigned subtraction cannot wrap.
    while (n - pos >= 12) {
        const uint64_t length = be32(d + pos);
        if (length > n - pos - 12)
            image_error(index,
                        upload_id,
                        "invalid_png_chunk",
                        "A PNG chunk extends beyond the supplied data; the file is truncated or its chunk length is "
                        "corrupt.");
        // The acTL chunk is what marks a PNG as animated.
        if (std::memcmp(d + pos + 4, "acTL", 4) == 0)
            plain_error("animated_image_not_allowed");
        // The checksum covers the type and the data but not the length field, so it starts at pos
        // + 4 and spans length + 4 bytes.
        const uLong crc = crc32(0L, d + pos + 4, uInt(length + 4));
        // Only noted here, so that a chunk running past the end or an animation found further on
        // is reported in preference to the checksum.
        if (crc != be32(d + pos + 8 + length))
            crc_mismatch = true;
        pos += 12 + length;
    }
    if (crc_mismatch)
        image_error(index,
                    upload_id,
                    "png_crc_mismatch",
                    "PNG chunk checksum (CRC) validation failed. Regenerate data_base64 from the original image file.");
    switch (decode_png(bytes)) {
    case DecodeOutcome::ok:
        return;
    case DecodeOutcome::truncated:
        image_error(index, upload_id, "truncated_image", "PNG data ended before the complete image could be read.");
    default:
        image_error(index, upload_id, "png_decode_failed", "PNG header or pixel data failed decoding validation.");
    }
}

// --- JPEG ---

const char kJpegTruncated[] = "JPEG data ended before a complete segment or the main image end marker (EOI). "
                              "Regenerate data_base64 from the complete original file.";
const char kJpegFailed[] = "JPEG header or pixel data failed decoding validation.";

// Follows the segment structure from just after the start marker, which the caller has already
// matched, to the end marker. It tells a cut file from a malformed one before the decoder runs;
// bytes after the end marker are not looked at.
void scan_jpeg_markers(const QByteArray &bytes, int index, const QString &upload_id)
{
    const auto *d = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype pos = 2;
    bool scan_seen = false;
    for (;;) {
        // Skips the compressed data that follows a scan header. The second loop then passes over
        // fill bytes, so FF FF D9 reads as marker D9.
        while (pos < n && d[pos] != 0xFF)
            ++pos;
        while (pos < n && d[pos] == 0xFF)
            ++pos;
        if (pos >= n)
            image_error(index, upload_id, "truncated_image", kJpegTruncated);
        const unsigned char marker = d[pos++];
        // These codes carry no length field: 00 marks an FF that is ordinary compressed data, 01
        // stands alone, and D0 to D7 are restart markers inside a scan.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9) {
            if (scan_seen)
                return;
            image_error(index, upload_id, "jpeg_decode_failed", "JPEG ended before any image scan.");
        }
        // A thumbnail embedded in a segment does not trip this, because its bytes are skipped with
        // the segment's length.
        if (marker == 0xD8)
            image_error(index, upload_id, "jpeg_decode_failed", "JPEG contains a second start-of-image marker.");
        if (n - pos < 2)
            image_error(index, upload_id, "truncated_image", kJpegTruncated);
        // The length is big-endian and counts its own two bytes, so 2 is the smallest valid value.
        // For 00 10 it is 16, and pos moves over the length field and 14 bytes of content.
        const qsizetype length = (qsizetype(d[pos]) << 8) | d[pos + 1];
        if (length < 2)
            image_error(index, upload_id, "jpeg_decode_failed", "JPEG segment length is invalid.");
        if (length > n - pos)
            image_error(index, upload_id, "truncated_image", kJpegTruncated);
        pos += length;
        // DA starts a scan. Its length covers just the scan header; the compressed data after it
        // is passed over by the search for the next FF.
        scan_seen = scan_seen || marker == 0xDA;
    }
}

struct JpegState {
    // Must stay the first member: libjpeg hands the callbacks a pointer to the manager, which they
    // cast back to JpegState.
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    bool truncated = false;
};

// libjpeg's standard handler ends the process. This one jumps back to decode_jpeg instead, and
// like that handler it must not return.
void jpeg_fail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegState *>(info->err)->jump, 1);
}

// Negative levels are warnings, the others trace messages. Warnings other than the end of data
// have no effect, so decoding continues after them.
void jpeg_note(j_common_ptr info, int level)
{
    // Running out of data is only a warning to the decoder, which then
    // makes up the rest of the picture.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegState *>(info->err)->truncated = true;
}

void jpeg_silent(j_common_ptr) {}

// Decodes row by row into one reused buffer. Truncation arrives as a flag set by jpeg_note, other
// fatal errors as a jump from jpeg_fail.
DecodeOutcome decode_jpeg(const QByteArray &bytes)
{
    auto state = std::make_unique<JpegState>();
    // make_unique zeroes the structure, so destroying it is harmless even if its creation is what
    // fails.
    auto info = std::make_unique<jpeg_decompress_struct>();
    info->err = jpeg_std_error(&state->manager);
    state->manager.error_exit = jpeg_fail;
    state->manager.emit_message = jpeg_note;
    state->manager.output_message = jpeg_silent;
    // Set before jpeg_create_decompress, because that call can already fail and needs a valid
    // place to jump to.
    if (setjmp(state->jump)) {
        jpeg_destroy_decompress(info.get());
        return state->truncated ? DecodeOutcome::truncated : DecodeOutcome::failed;
    }
    jpeg_create_decompress(info.get());
    jpeg_mem_src(info.get(),
                 reinterpret_cast<const unsigned char *>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(info.get(), TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(info.get());
        return DecodeOutcome::failed;
    }
    const uint64_t width = info->image_width;
    const uint64_t height = info->image_height;
    // Tested between the header and jpeg_start_decompress, which may allocate buffers for the
    // whole picture. Calling check_dimensions here would throw past jpeg_destroy_decompress and
    // leak the decoder's memory.
    if (width < 1 || width > uint64_t(kServiceMaxImageSide) || height < 1 || height > uint64_t(kServiceMaxImageSide) ||
        width * height > uint64_t(kServiceMaxImagePixels)) {
        jpeg_destroy_decompress(info.get());
        return DecodeOutcome::bad_dimensions;
    }
    jpeg_start_decompress(info.get());
    // The row comes from the decoder's own image pool and is released with it, whether decoding
    // finishes or jumps out.
    JSAMPARRAY row = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info.get()),
                                                JPOOL_IMAGE,
                                                info->output_width * JDIMENSION(info->output_components),
                                                1);
    while (info->output_scanline < info->output_height && !state->truncated)
        jpeg_read_scanlines(info.get(), row, 1);
    // libjpeg treats finishing before the last row as an error, so a truncated picture is
    // destroyed without it. Finishing reads on to the end marker and can itself set the flag,
    // which is why the return tests it again.
    if (!state->truncated)
        jpeg_finish_decompress(info.get());
    jpeg_destroy_decompress(info.get());
    return state->truncated ? DecodeOutcome::truncated : DecodeOutcome::ok;
}

void check_jpeg(const QByteArray &bytes, int index, const QString &upload_id)
{
    scan_jpeg_markers(bytes, index, upload_id);
    switch (decode_jpeg(bytes)) {
    case DecodeOutcome::ok:
        return;
    // plain_error does not return, so nothing falls through to the next case.
    case DecodeOutcome::bad_dimensions:
        plain_error("invalid_image_dimensions");
    case DecodeOutcome::truncated:
        image_error(index, upload_id, "truncated_image", "JPEG data ended before the complete image could be read.");
    default:
        image_error(index, upload_id, "jpeg_decode_failed", kJpegFailed);
    }
}

// --- Base64 ---

// The next code point of UTF-8 text, or -1 for a broken sequence.
int32_t next_code_point(const std::string &text, size_t &pos)
{
    // The caller must pass a pos inside the text. The lead byte gives the number of continuation
    // bytes, each adding 6 bits: E3 80 80 starts with 3, becomes 192, then 12288, which is U+3000,
    // the ideographic space. In a broken sequence pos stops at the byte that did not fit.
    const auto lead = static_cast<unsigned char>(text[pos]);
    int extra = 0;
    int32_t cp = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
    } else {
        ++pos;
        return -1;
    }
    ++pos;
    for (int i = 0; i < extra; ++i, ++pos) {
        if (pos >= text.size() || (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80)
            return -1;
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos]) & 0x3F);
    }
    return cp;
}

// Accepts = anywhere; decode_base64_entry checks its position separately.
bool is_base64_char(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

// Tests run from the most specific mistake to the most general, so the client learns of a data URL
// prefix or a line break instead of a bare decoding failure.
QByteArray decode_base64_entry(const std::string &data, int index, const QString &upload_id)
{
    // Lower-casing makes the test catch the prefix in any letter case.
    if (data.size() >= 5 && QByteArray::fromRawData(data.data(), 5).toLower() == "data:")
        image_error(index,
                    upload_id,
                    "data_url_not_allowed",
                    "data_base64 must be raw Base64. Remove the data URL prefix (for example, "
                    "data:image/png;base64,).");
    // Characters, not bytes: a continuation byte starts none.
    size_t chars = 0;
    for (const char c : data)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++chars;
    // A missing data_base64 ends here too, with zero characters. The limit in the message is
    // written out, so it must change together with kServiceMaxBase64Chars.
    if (chars == 0 || chars > size_t(kServiceMaxBase64Chars))
        image_error(index, upload_id, "invalid_base64_length", "data_base64 must contain 1-11184812 characters.");
    for (size_t pos = 0; pos < data.size();) {
        const auto c = static_cast<unsigned char>(data[pos]);
        if (c < 0x80 && is_base64_char(c)) {
            ++pos;
            continue;
        }
        // Anything that reaches this point is refused; the code point is decoded just to tell
        // whitespace, including Unicode spaces, from other characters.
        const int32_t cp = next_code_point(data, pos);
        if (cp >= 0 && QChar::isSpace(char32_t(cp)))
            image_error(index,
                        upload_id,
                        "base64_whitespace_not_allowed",
                        "data_base64 must be unwrapped Base64. Remove whitespace, including spaces, tabs and CR/LF "
                        "line breaks.");
        image_error(index,
                    upload_id,
                    "invalid_base64_character",
                    "data_base64 contains a character outside the Base64 alphabet (A-Z, a-z, 0-9, +, / and = "
                    "padding).");
    }
    // Past the loop all bytes are ASCII, so bytes and characters count the same.
    const size_t n = data.size();
    if (n % 4 != 0)
        image_error(index, upload_id, "invalid_base64_length", "Raw Base64 length must be divisible by four.");
    const size_t first_pad = data.find('=');
    // The first = must be the last character, or the last but one with another = after it. With n
    // = 8, QUJDRA== has it at 6 and passes, while QUJDR=A= has it at 5 and fails. n is at least 4
    // here, so n - 2 cannot wrap.
    if (first_pad != std::string::npos && (first_pad < n - 2 || (first_pad == n - 2 && data[n - 1] != '=')))
        image_error(
            index, upload_id, "invalid_base64_padding", "Base64 padding must be one or two equals signs at the end.");
    // Without the abort option Qt would skip invalid input silently instead of reporting it.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(data.data(), qsizetype(n)),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        image_error(index, upload_id, "base64_decode_failed", "data_base64 could not be decoded.");
    return std::move(decoded.decoded);
}

bool is_upload_id(const QString &id)
{
    return id.size() <= kServiceMaxImageIdChars && is_service_id(id);
}

// Covers control characters, those Windows forbids in file names, and square brackets. Refusing ?
// also keeps the key?name form built by add_references unambiguous.
bool is_bad_name_char(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || u == '"' || u == '*' || u == '/' || u == ':' || u == '<' || u == '>' || u == '?' || u == '[' ||
           u == '\\' || u == ']' || u == '|';
}

// Replaces the extension sent by the client with that of the detected format: photo.jpeg holding a
// PNG becomes photo.png, and scan becomes scan.png. Only the part after the last dot is dropped.
QString display_name(const QString &name, const QString &extension)
{
    if (name.isEmpty() || name.size() > kServiceMaxImageNameChars || name.startsWith(QLatin1Char('.')) ||
        std::any_of(name.begin(), name.end(), is_bad_name_char))
        plain_error("invalid_image_name");
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? name.left(dot) : name) + extension;
}

} // namespace service_images_impl

namespace service_images_impl {

// Chooses the format by the leading bytes, whatever the name says, and returns the matching
// extension. The size test must come first, since the signature comparison and check_png read
// fixed offsets.
QString validate_bytes(const QByteArray &bytes, int index, const QString &upload_id)
{
    if (bytes.size() < kServiceMinImageBytes)
        image_error(
            index, upload_id, "truncated_image", "Decoded data is too short to contain a supported image header.");
    static const char png_signature[] = "\x89PNG\r\n\x1a\n";
    if (std::memcmp(bytes.constData(), png_signature, 8) == 0) {
        check_png(bytes, index, upload_id);
        return QStringLiteral(".png");
    }
    if (static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8) {
        check_jpeg(bytes, index, upload_id);
        return QStringLiteral(".jpg");
    }
    image_error(index,
                upload_id,
                "unsupported_image_format",
                "Decoded data is not a supported PNG or JPEG image. Supply the original image file as raw Base64.",
                "unsupported_image");
}

} // namespace service_images_impl

QString validate_service_image_bytes(const QByteArray &bytes, int index, const QString &upload_id)
{
    return service_images_impl::validate_bytes(bytes, index, upload_id);
}

TkqServiceImages::TkqServiceImages(const nlohmann::ordered_json &values)
{
    namespace impl = service_images_impl;
    if (values.is_null())
        return;
    if (!values.is_array())
        impl::plain_error("invalid_request");
    if (values.size() > size_t(kServiceMaxImages))
        impl::plain_error("too_many_images");
    QSet<QString> ids;
    int index = 0;
    for (const impl::Json &entry : values) {
        if (!entry.is_object())
            impl::image_error(index, QString(), "invalid_image_object", "Each images entry must be an object.");
        // Once this loop has passed, every member is known to be a string, which the get_ref calls
        // below rely on. The id is not yet checked, so the errors carry only the index.
        for (auto it = entry.begin(); it != entry.end(); ++it) {
            const std::string &member = it.key();
            if ((member != "id" && member != "name" && member != "data_base64") || !it.value().is_string())
                impl::image_error(index,
                                  QString(),
                                  "invalid_image_object",
                                  "Image fields must be unique strings named id, name or data_base64.");
        }
        const auto id_member = entry.find("id");
        const QString upload_id =
            id_member == entry.end() ? QString() : QString::fromStdString(id_member->get_ref<const std::string &>());
        if (!impl::is_upload_id(upload_id) || ids.contains(upload_id))
            impl::plain_error("invalid_image_id");
        ids.insert(upload_id);

        static const std::string no_data;
        const auto data_member = entry.find("data_base64");
        const std::string &data = data_member == entry.end() ? no_data : data_member->get_ref<const std::string &>();
        QByteArray bytes = impl::decode_base64_entry(data, index, upload_id);
        // The limit applies to all images of the request together and is tested before the costly
        // decode of the current one.
        m_total_bytes += int64_t(bytes.size());
        if (m_total_bytes > kServiceMaxImageBytes)
            impl::plain_error("images_too_large");
        const QString extension = validate_service_image_bytes(bytes, index, upload_id);

        const auto name_member = entry.find("name");
        const QString name = name_member == entry.end()
                                 ? upload_id + extension
                                 : QString::fromStdString(name_member->get_ref<const std::string &>());
        auto image = std::make_unique<TkqServiceImage>();
        image->upload_id = upload_id;
        image->name = impl::display_name(name, extension);
        image->extension = extension;
        // Built from a new GUID and not from the client's name, so uploads with the same name get
        // separate files.
        image->key = new_guid_text(false) + extension;
        image->bytes = std::move(bytes);
        m_images.push_back(std::move(image));
        ++index;
    }
}

// Maps nivra-upload:<upload id> to <key>?<name>, so an upload img1 named photo.png turns into its
// key followed by ?photo.png. An entry already present under that target is replaced.
void TkqServiceImages::add_references(QHash<QString, QString> &refs) const
{
    for (const auto &image : m_images)
        refs.insert(service_images_impl::kUploadTarget + image->upload_id, image->key + QLatin1Char('?') + image->name);
}

// Only the presence of a target counts; the bool stored with it is not read.
void TkqServiceImages::check_used(const QHash<QString, bool> &used) const
{
    for (const auto &image : m_images)
        if (!used.contains(service_images_impl::kUploadTarget + image->upload_id))
            service_images_impl::plain_error("unused_image");
}

// Records each path as soon as its file is installed, so if a later image raises an error,
// rollback still knows the earlier files.
void TkqServiceImages::install()
{
    for (const auto &image : m_images)
        image->installed_path = attachments().install_service_image(image->key, image->bytes);
}

// Images without a path were not installed and are skipped. Clearing the path makes a repeated
// call do nothing for that image.
void TkqServiceImages::rollback()
{
    for (const auto &image : m_images) {
        if (image->installed_path.isEmpty())
            continue;
        QFile::remove(image->installed_path);
        image->installed_path.clear();
    }
}

nlohmann::ordered_json TkqServiceImages::result_attachments() const
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto &image : m_images)
        list.push_back({{"upload_id", image->upload_id.toStdString()},
                        {"id", sha256_hex(image->key).toStdString()},
                        {"name", image->name.toStdString()}});
    return list;
}
