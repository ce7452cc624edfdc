/*
 * Encrypting and decrypting follow the same path: each call derives its key schedule through
 * set_key and sends whole blocks through run_blocks, with the mode choosing the direction. Padding
 * is added before the blocks are enciphered and taken off after they are deciphered. Nothing is
 * kept between calls.
 */
#include "core/string_cipher.h"

#include <QtCore/QByteArray>
#include <QtCore/QCryptographicHash>

// The low-level Blowfish calls work without loading OpenSSL's legacy
// provider, which would change the provider set of the whole process.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

namespace {

constexpr int kBlock = BF_BLOCK;

void set_key(const QString &key_text, BF_KEY &key)
{
    const QByteArray digest = QCryptographicHash::hash(key_text.toUtf8(), QCryptographicHash::Sha256).left(16);
    BF_set_key(&key, static_cast<int>(digest.size()), reinterpret_cast<const unsigned char *>(digest.constData()));
}

// Each block is handled on its own, so equal blocks give equal output. Bytes after the last whole
// block would stay zero in the output, so both callers pass a multiple of kBlock.
QByteArray run_blocks(const QByteArray &input, const BF_KEY &key, int mode)
{
    QByteArray output(input.size(), '\0');
    for (qsizetype at = 0; at + kBlock <= input.size(); at += kBlock) {
        BF_ecb_encrypt(reinterpret_cast<const unsigned char *>(input.constData() + at),
                       reinterpret_cast<unsigned char *>(output.data() + at),
                       &key,
                       mode);
    }
    return output;
}

} // namespace

QString blowfish_encrypt_text(const QString &text, const QString &key_text)
{
    if (text.isEmpty())
        return QString();
    BF_KEY key;
    set_key(key_text, key);
    QByteArray plain = text.toUtf8();
    // A text of 3 bytes gets five bytes of value 5. One of exactly 8 bytes gets a whole block of
    // eights, so the last byte tells the pad length in every case.
    const int pad = kBlock - static_cast<int>(plain.size() % kBlock);
    plain.append(QByteArray(pad, static_cast<char>(pad)));
    return QString::fromLatin1(run_blocks(plain, key, BF_ENCRYPT).toBase64());
}

QString blowfish_decrypt_text(const QString &text, const QString &key_text)
{
    if (text.isEmpty())
        return QString();
    BF_KEY key;
    set_key(key_text, key);
    QByteArray cipher = QByteArray::fromBase64(text.toLatin1());
    // Damaged Base64 can decode to a broken length: 20 bytes are cut to 16 here.
    cipher.truncate(cipher.size() - cipher.size() % kBlock);
    QByteArray plain = run_blocks(cipher, key, BF_DECRYPT);
    const int pad = plain.isEmpty() ? 0 : static_cast<unsigned char>(plain.back());
    // The range test comes first because it keeps the loop's index inside plain. When the padding
    // does not check out, the bytes are kept as they are and no error is raised.
    bool padded = pad >= 1 && pad <= kBlock && pad <= plain.size();
    for (int i = 1; padded && i <= pad; ++i)
        padded = static_cast<unsigned char>(plain[plain.size() - i]) == pad;
    if (padded)
        plain.chop(pad);
    return QString::fromUtf8(plain);
}
