/*
 * Proves that an attachment archive holds exactly one entry whose name, size and bytes equal those
 * of a local file, and clears leftovers from the staging folder. A remote check collects the
 * server's base64 answer in a size-limited stream, decodes it and hands the archive on to the same
 * check that serves archives already in memory. That check unpacks the entry into a second limited
 * stream and compares it with the file block by block. Failures on the way travel as exceptions,
 * which the public verify functions turn into false. The purge shares only the small path helpers
 * and works on the disk alone.
 */
#include "sync/attachment_check.h"
#include "core/zip_handles.h"

#include "sync/api_caller_engine.h"
#include "sync/http_transfer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <zip.h>
#include <zlib.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Must stay a multiple of 16, the AES block size, because extract_aes_entry ciphers whole pieces
// of this length: 65536 bytes are 4096 counter blocks.
constexpr qint64 compare_block = 65536;
// Room added to twice the file size, so that a tiny file still leaves space for the zip headers
// and the base64 growth.
constexpr qint64 download_slack = 1048576;
constexpr long remote_timeout_ms = 10000;

// These texts travel in the exceptions and reach the caller through the failure argument of
// verify_attachment_zip.
constexpr char size_exceeded[] = "Attachment verification size exceeded";
constexpr char stopped[] = "Attachment verification stopped";
constexpr char password_failed[] = "Attachment password verification failed";
constexpr char archive_failed[] = "Attachment archive verification failed";
constexpr char multi_volume[] = "Multi-volume attachments are not supported";

// Owns the descriptor of the file to compare with. A failed open is not raised here: size() then
// returns -1, so it has to be asked before read().
class LocalFile
{
public:
    explicit LocalFile(const QString &path) : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)) {}
    ~LocalFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LocalFile(const LocalFile &) = delete;
    LocalFile &operator=(const LocalFile &) = delete;

    // The size of an open regular file; -1 otherwise. Taken from the open
    // descriptor, so the file compared later is the file measured.
    qint64 size() const
    {
        struct stat st;
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
            return -1;
        return qint64(st.st_size);
    }
    // Bytes read, 0 at the end; raises on a read error.
    qint64 read(char *buffer, qint64 size)
    {
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, size_t(size));
            if (got >= 0)
                return qint64(got);
            // A read interrupted by a signal is repeated; other errors raise. A short read is a
            // normal result, and the caller works with the count it gets.
            if (errno != EINTR)
                throw TkqStreamError("local read failed");
        }
    }

private:
    int m_fd;
};

// A wrong password and a missing one give the same text. Codes without a text of their own end as
// a general archive failure.
[[noreturn]] void raise_zip_error(int code)
{
    if (code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD)
        throw TkqStreamError(password_failed);
    if (code == ZIP_ER_MULTIDISK)
        throw TkqStreamError(multi_volume);
    throw TkqStreamError(archive_failed);
}

// WinZip AES-256 entry layout: salt, password verifier, data, MAC.
constexpr int aes_salt_size = 16;
// Two bytes reveal most wrong passwords before any data is deciphered, but about one in 65536
// passes by chance. The MAC at the end catches that one.
constexpr int aes_verifier_size = 2;
// The entry stores only the first 10 of the 20 bytes of the HMAC-SHA1.
constexpr int aes_mac_size = 10;
constexpr int aes_key_size = 32;
constexpr int aes_iterations = 1000;

// zip_fread may deliver less than asked, hence the loop. An end of data before size bytes is an
// error here, unlike in the read loop of check_archive.
void read_exactly(zip_file_t *file, char *buffer, qint64 size)
{
    while (size > 0) {
        const zip_int64_t got = zip_fread(file, buffer, zip_uint64_t(size));
        if (got <= 0)
            throw TkqStreamError(archive_failed);
        buffer += got;
        size -= got;
    }
}

// Decrypts and inflates the AES-256 entry in large blocks; libzip's own
// reader ciphers 16 bytes at a time and is many times slower on photographs.
// Every output byte goes to the limited stream.
void extract_aes_entry(zip_t *archive, const zip_stat_t &st, const QByteArray &password, TkqAttachmentCheckStream &out)
{
    // The compressed size includes salt, verifier and MAC, so 28 bytes is the least possible; an
    // entry of exactly 28 carries no data. The test also keeps the count of data bytes below from
    // going negative.
    const qint64 comp_size = qint64(st.comp_size);
    if (comp_size < aes_salt_size + aes_verifier_size + aes_mac_size ||
        (st.comp_method != ZIP_CM_DEFLATE && st.comp_method != ZIP_CM_STORE))
        throw TkqStreamError(archive_failed);
    // With this flag libzip hands out the stored bytes as they are, still encrypted and
    // compressed.
    std::unique_ptr<zip_file_t, ZipFileCloser> raw(zip_fopen_index(archive, 0, ZIP_FL_ENCRYPTED));
    if (!raw)
        throw TkqStreamError(archive_failed);

    unsigned char head[aes_salt_size + aes_verifier_size];
    read_exactly(raw.get(), reinterpret_cast<char *>(head), sizeof(head));
    // One derivation gives 66 bytes: 32 for the cipher key, 32 for the MAC key and 2 to compare
    // with the stored verifier.
    unsigned char keys[2 * aes_key_size + aes_verifier_size];
    if (PKCS5_PBKDF2_HMAC_SHA1(
            password.constData(), int(password.size()), head, aes_salt_size, aes_iterations, int(sizeof(keys)), keys) !=
        1)
        throw TkqStreamError(archive_failed);
    if (std::memcmp(keys + 2 * aes_key_size, head + aes_salt_size, aes_verifier_size) != 0)
        throw TkqStreamError(password_failed);

    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> cipher(EVP_CIPHER_CTX_new(),
                                                                                 EVP_CIPHER_CTX_free);
    std::unique_ptr<EVP_MAC, decltype(&EVP_MAC_free)> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr), EVP_MAC_free);
    std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> mac_ctx(mac ? EVP_MAC_CTX_new(mac.get()) : nullptr,
                                                                      EVP_MAC_CTX_free);
    char digest_name[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
                                 OSSL_PARAM_construct_end()};
    // The cipher runs in ECB mode over counter blocks built by hand, because the format counts
    // with the low byte first, while OpenSSL's CTR mode counts with the high byte first. Padding
    // is off so that the key stream is exactly as long as the counters.
    if (!cipher || !mac_ctx || EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_ecb(), nullptr, keys, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(cipher.get(), 0) != 1 ||
        EVP_MAC_init(mac_ctx.get(), keys + aes_key_size, aes_key_size, params) != 1)
        throw TkqStreamError(archive_failed);

    const bool deflated = st.comp_method == ZIP_CM_DEFLATE;
    z_stream zs;
    std::memset(&zs, 0, sizeof(zs));
    // Negative window bits select raw deflate, since zip entries have no zlib header.
    if (deflated && inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        throw TkqStreamError(archive_failed);
    // Created only after inflateInit2 succeeded, so every later throw releases the inflater. For a
    // stored entry the pointer is null and the deleter does not run.
    const std::unique_ptr<z_stream, void (*)(z_stream *)> inflater(deflated ? &zs : nullptr,
                                                                   [](z_stream *z) { inflateEnd(z); });
    // A stored entry counts as ended from the start, which skips the draining loop after the data.
    bool stream_end = !deflated;

    QByteArray data(compare_block, Qt::Uninitialized);
    QByteArray counters(compare_block, Qt::Uninitialized);
    QByteArray stream(compare_block, Qt::Uninitialized);
    QByteArray inflated(compare_block, Qt::Uninitialized);
    quint64 counter = 1;
    // What remains between the verifier and the MAC: a compressed size of 1028 leaves 1028 - 18 -
    // 10 = 1000 bytes.
    qint64 left = comp_size - qint64(sizeof(head)) - aes_mac_size;
    while (left > 0) {
        // A multiple of the block size but for the last piece, so that the
        // counter runs on without a gap.
        const qint64 size = std::min(left, compare_block);
        read_exactly(raw.get(), data.data(), size);
        // The MAC covers the encrypted bytes, so it must be fed before the XOR below overwrites
        // data in place.
        if (EVP_MAC_update(mac_ctx.get(), reinterpret_cast<const unsigned char *>(data.constData()), size_t(size)) != 1)
            throw TkqStreamError(archive_failed);
        // Rounded up for the last piece: 1000 bytes need 63 blocks, and the last 8 of the 1008 key
        // stream bytes go unused.
        const qint64 blocks = (size + 15) / 16;
        auto *ctr = reinterpret_cast<unsigned char *>(counters.data());
        std::memset(ctr, 0, size_t(blocks * 16));
        // The counter fills the first 8 bytes of a block, low byte first: 256 is written as 0, 1,
        // 0 and so on. The other 8 bytes stay zero from the memset.
        for (qint64 b = 0; b < blocks; ++b, ++counter) {
            for (int i = 0; i < 8; ++i)
                ctr[b * 16 + i] = static_cast<unsigned char>(counter >> (8 * i));
        }
        int produced = 0;
        if (EVP_EncryptUpdate(
                cipher.get(), reinterpret_cast<unsigned char *>(stream.data()), &produced, ctr, int(blocks * 16)) != 1)
            throw TkqStreamError(archive_failed);
        for (qint64 i = 0; i < size; ++i)
            data[i] = char(data[i] ^ stream[i]);
        left -= size;

        if (!deflated) {
            out.write(data.constData(), size);
            continue;
        }
        zs.next_in = reinterpret_cast<unsigned char *>(data.data());
        zs.avail_in = uInt(size);
        // One piece can inflate to far more than the output buffer holds, so this goes round until
        // the input is used up. Each round passes through out, whose limit stops an entry that
        // grows beyond its declared size.
        while (zs.avail_in > 0 && !stream_end) {
            zs.next_out = reinterpret_cast<unsigned char *>(inflated.data());
            zs.avail_out = uInt(inflated.size());
            const int rc = inflate(&zs, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END)
                throw TkqStreamError(archive_failed);
            out.write(inflated.constData(), inflated.size() - qint64(zs.avail_out));
            stream_end = rc == Z_STREAM_END;
        }
        // Nothing may follow the end of the deflate data, neither in this piece nor in pieces not
        // yet read.
        if (stream_end && (zs.avail_in > 0 || left > 0))
            throw TkqStreamError(archive_failed);
    }
    // Output still held by the inflater.
    while (deflated && !stream_end) {
        zs.next_out = reinterpret_cast<unsigned char *>(inflated.data());
        zs.avail_out = uInt(inflated.size());
        // No input is left here, so Z_BUF_ERROR alone is no failure. A round that yields nothing
        // without reaching the end means the data was cut short; raising then also keeps the loop
        // from running forever.
        const int rc = inflate(&zs, Z_FINISH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw TkqStreamError(archive_failed);
        const qint64 produced = inflated.size() - qint64(zs.avail_out);
        out.write(inflated.constData(), produced);
        stream_end = rc == Z_STREAM_END;
        if (!stream_end && produced == 0)
            throw TkqStreamError(archive_failed);
    }

    // The loop left the reader standing just before the stored MAC. By now the output is already
    // in out, so a mismatch has to raise to keep the caller from comparing it.
    unsigned char expected[aes_mac_size];
    read_exactly(raw.get(), reinterpret_cast<char *>(expected), aes_mac_size);
    unsigned char computed[EVP_MAX_MD_SIZE];
    size_t computed_size = 0;
    if (EVP_MAC_final(mac_ctx.get(), computed, &computed_size, sizeof(computed)) != 1 ||
        computed_size < size_t(aes_mac_size) || CRYPTO_memcmp(computed, expected, aes_mac_size) != 0)
        throw TkqStreamError(archive_failed);
}

// Returns false when the archive can be read but does not match, and raises when it cannot be
// read. On a raise, local_error tells whether reading the local file was the cause.
bool check_archive(const QByteArray &archive_bytes, const QString &entry_name, const QString &password,
                   LocalFile &local, qint64 size, bool &local_error)
{
    int open_error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive = open_zip_bytes(archive_bytes, &open_error);
    if (!archive)
        raise_zip_error(open_error);

    if (zip_get_num_entries(archive.get(), 0) != 1)
        return false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), 0, ZIP_FL_ENC_GUESS, &st) < 0 || !(st.valid & ZIP_STAT_NAME) ||
        !(st.valid & ZIP_STAT_SIZE))
        throw TkqStreamError(archive_failed);
    const QString name = QString::fromUtf8(st.name);
    // The name must match exactly, including case, and may not contain a path. Comparing the
    // declared size first avoids unpacking an entry that cannot match.
    if (name != entry_name || name.contains(u'/') || name.contains(u'\\') || qint64(st.size) != size)
        return false;

    const QByteArray password_bytes = password.toLatin1();
    // The directory's size is a claim: the data read may not pass it.
    TkqAttachmentCheckStream extracted(size);
    extracted.reserve(size);
    QByteArray buffer(compare_block, Qt::Uninitialized);
    // The fast path needs AES-256, a known compressed size and method, and a password. Everything
    // else, plain entries included, goes through libzip's own reader.
    const bool aes = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method == ZIP_EM_AES_256 &&
                     (st.valid & ZIP_STAT_COMP_SIZE) && (st.valid & ZIP_STAT_COMP_METHOD) && !password_bytes.isEmpty();
    if (aes) {
        extract_aes_entry(archive.get(), st, password_bytes, extracted);
    } else {
        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index_encrypted(
            archive.get(), 0, 0, password_bytes.isEmpty() ? nullptr : password_bytes.constData()));
        if (!file)
            raise_zip_error(zip_error_code_zip(zip_get_error(archive.get())));
        for (;;) {
            const zip_int64_t got = zip_fread(file.get(), buffer.data(), zip_uint64_t(buffer.size()));
            if (got < 0)
                raise_zip_error(zip_error_code_zip(zip_file_get_error(file.get())));
            if (got == 0)
                break;
            extracted.write(buffer.constData(), got);
        }
    }
    // The entry is now held in extracted, so the archive can be closed before the comparison.
    archive.reset();
    // Only a shorter entry gets this far; a longer one has already raised in the limited stream.
    if (extracted.bytes().size() != size)
        return false;

    const char *expected = extracted.bytes().constData();
    qint64 compared = 0;
    for (;;) {
        // Set just around the read: if it raises, the flag stays true and the caller knows that
        // the file failed, not the archive.
        local_error = true;
        const qint64 got = local.read(buffer.data(), compare_block);
        local_error = false;
        if (got == 0)
            break;
        // A file that grew since it was measured differs from the entry.
        if (compared + got > size || std::memcmp(expected + compared, buffer.constData(), size_t(got)) != 0)
            return false;
        compared += got;
    }
    // Catches a file that shrank since it was measured: 100 bytes then and 60 now leave compared
    // at 60, which gives false.
    return compared == size;
}

// A null list contains nothing. Case is ignored, so a name that differs only in case still
// protects its file.
bool name_in(const TkqStringArray *names, const QString &name)
{
    return names && names->contains(name, Qt::CaseInsensitive);
}

// Looks at the path itself, not at what a link points to, so a link is neither a folder nor a
// regular file here.
bool lstat_is(const QString &path, mode_t type)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

} // namespace

TkqAttachmentCheckStream::TkqAttachmentCheckStream(qint64 limit, std::function<bool()> can_continue)
    : m_limit(limit), m_can_continue(std::move(can_continue))
{
}

// Only saves regrowing the buffer. The size is cut to the limit, so a large claim does not
// allocate more than may be written.
void TkqAttachmentCheckStream::reserve(qint64 size)
{
    m_bytes.reserve(std::min(size, m_limit));
}

void TkqAttachmentCheckStream::set_size(qint64 size)
{
    if (size < 0 || size > m_limit)
        throw TkqStreamError(size_exceeded);
    m_bytes.resize(size);
}

// All or nothing, as the test comes before the append: with a limit of 100 and 90 bytes held, a
// write of 11 raises and leaves the 90. can_continue is asked on each write that fits, and a
// refusal raises the same error as the limit.
void TkqAttachmentCheckStream::write(const char *data, qint64 count)
{
    if (count < 0 || m_bytes.size() + count > m_limit || (m_can_continue && !m_can_continue()))
        throw TkqStreamError(stopped);
    m_bytes.append(data, count);
}

bool TkqAttachmentCheckStream::verify_zip(const QString &entry_name, const QString &file_path,
                                          const QString &password) const
{
    bool local_error = false;
    return verify_attachment_zip(m_bytes, entry_name, file_path, password, local_error);
}

bool TkqAttachmentCheckStream::verify_base64_zip(const QString &entry_name, const QString &file_path,
                                                 const QString &password) const
{
    try {
        // Decoding is strict, so one foreign character fails the whole check. Trimming first keeps
        // white space around the answer from doing that.
        auto result = QByteArray::fromBase64Encoding(m_bytes.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        if (!result || result.decoded.isEmpty())
            return false;
        // Decoded data is shorter than its base64 text, so the text's length is limit enough.
        TkqAttachmentCheckStream archive(m_bytes.size());
        archive.write(result.decoded.constData(), result.decoded.size());
        // Frees the second copy of the archive before the entry is unpacked beside it.
        result.decoded.clear();
        return archive.verify_zip(entry_name, file_path, password);
    } catch (const std::exception &) {
        return false;
    }
}

bool verify_attachment_zip(const QByteArray &archive, const QString &entry_name, const QString &file_path,
                           const QString &password, bool &local_error, QString *failure)
{
    // True until the file is open and measured, so a failure up to there is reported as a local
    // one.
    local_error = true;
    try {
        LocalFile local(file_path);
        const qint64 size = local.size();
        if (size < 0) {
            if (failure)
                *failure = QStringLiteral("local file cannot be read");
            return false;
        }
        local_error = false;
        const bool ok = check_archive(archive, entry_name, password, local, size, local_error);
        if (!ok && failure)
            *failure = QStringLiteral("archive does not hold the file");
        return ok;
    } catch (const std::exception &error) {
        if (failure)
            *failure = QString::fromUtf8(error.what());
        return false;
    }
}

bool verify_remote_attachment(const QString &url, const QString &entry_name, const QString &file_path,
                              const QString &user_agent, const std::function<bool()> &can_continue,
                              const QString &password)
{
    // An empty can_continue means there is nothing to wait for and the check goes on.
    const auto going_on = [&] { return !can_continue || can_continue(); };
    if (!going_on())
        return false;
    try {
        // Only the size is needed now, and the file is closed again at once. The comparison after
        // the download opens and measures it anew.
        const qint64 size = LocalFile(file_path).size();
        if (size < 0)
            return false;
        // A file of 3000000 bytes allows an answer of 7048576, while its base64 text takes about
        // 4000000 if the archive does not compress at all.
        TkqAttachmentCheckStream answer(2 * size + download_slack, can_continue);

        TkqHttpRequest request;
        request.url = url;
        request.method = "GET";
        request.headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
        request.user_agent = user_agent.toUtf8();
        request.connect_timeout_ms = remote_timeout_ms;
        request.read_timeout_s = remote_timeout_ms / 1000;
        request.progress = [](curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
            return !TkqAPICallerEngine::stop_requested();
        };
        // The stream's exception ends here and becomes a false return, so it does not pass through
        // the transfer code that calls the sink.
        request.sink = [&answer](const char *data, size_t bytes) {
            try {
                answer.write(data, qint64(bytes));
                return true;
            } catch (const TkqStreamError &) {
                return false;
            }
        };
        const TkqHttpResponse response = http_transfer(request);
        if (!response.transfer_ok || response.status != 200 || !going_on())
            return false;
        // Asked once more after the comparison, so that a check overtaken by a stop in the
        // meantime does not report success.
        return answer.verify_base64_zip(entry_name, file_path, password) && going_on();
    } catch (const std::exception &) {
        return false;
    }
}

// Removes .zip and .tmp files from the folders directly below folder. Without a user_folder
// nothing is kept, whatever the two lists hold.
void purge_staged_attachments(const QString &folder, const std::optional<QString> &user_folder,
                              const TkqStringArray *needed, const TkqStringArray *staging)
{
    // The resolved path is needed for the parent comparison below; it is empty when the folder
    // does not exist.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return;
    const QDir::Filters all = QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    const QStringList sub_folders = QDir(root).entryList(QDir::Dirs | all);
    for (const QString &sub_name : sub_folders) {
        const QString sub_path = root + u'/' + sub_name;
        // Links are never followed, and a folder must really lie in root.
        if (!lstat_is(sub_path, S_IFDIR) || QFileInfo(QFileInfo(sub_path).canonicalFilePath()).path() != root)
            continue;
        const bool own_folder = user_folder && sub_name.compare(*user_folder, Qt::CaseInsensitive) == 0;
        QDir sub(sub_path);
        for (const QString &file_name : sub.entryList(QDir::Files | all)) {
            const QString file_path = sub_path + u'/' + file_name;
            if (!lstat_is(file_path, S_IFREG))
                continue;
            // Files with other endings are left alone, and their folder then stays too.
            if (!file_name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) &&
                !file_name.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive))
                continue;
            // Names in needed count only in the user's own folder, whereas names in staging
            // protect a file in any of the folders.
            const bool keep =
                (own_folder && name_in(needed, file_name)) || (user_folder && name_in(staging, file_name));
            if (!keep)
                QFile::remove(file_path);
        }
        // Hidden and system entries count as well, so a folder goes only when it is really empty.
        // That includes the user's own.
        if (sub.isEmpty(QDir::AllEntries | all))
            sub.rmdir(sub_path);
    }
}
