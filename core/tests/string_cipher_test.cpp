#include "core/string_cipher.h"

#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace string_cipher_test {

namespace {

TEST(StringCipher, RoundTripsUnderTheSameKeyOnly)
{
    const QString key = "E5C0A714-6D3E-4871-9F20-3B8E51D7A96F";
    for (const QString &text : {QString("p"),
                                QString("exactly8"),
                                QString("s3cret pass\tword"),
                                QString::fromUtf8("\xe5\xaf\x86\xe7\xa0\x81 p\xc3\xa4ss")}) {
        const QString cipher = blowfish_encrypt_text(text, key);
        EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9+/]+=*$").match(cipher).hasMatch()) << cipher.toStdString();
        EXPECT_NE(cipher, text);
        EXPECT_EQ(blowfish_decrypt_text(cipher, key), text);
        EXPECT_NE(blowfish_decrypt_text(cipher, "another key"), text);
        // Deterministic: stored cipher texts are compared.
        EXPECT_EQ(blowfish_encrypt_text(text, key), cipher);
    }
    EXPECT_NE(blowfish_encrypt_text("text", "a"), blowfish_encrypt_text("text", "b"));
}

TEST(StringCipher, EmptyTextsStayEmptyAndDamageDoesNotThrow)
{
    EXPECT_EQ(blowfish_encrypt_text("", "key"), "");
    EXPECT_EQ(blowfish_decrypt_text("", "key"), "");
    // Damage reads as unreadable text, never as the secret.
    const QString cipher = blowfish_encrypt_text("the secret", "key");
    ASSERT_EQ(blowfish_decrypt_text(cipher, "key"), "the secret");
    QString damaged = cipher;
    damaged[1] = damaged[1] == 'A' ? 'B' : 'A';
    EXPECT_NE(blowfish_decrypt_text(damaged, "key"), "the secret");
    EXPECT_NE(blowfish_decrypt_text(cipher, "other key"), "the secret");
    // Less than one block of bytes decrypts to nothing.
    EXPECT_EQ(blowfish_decrypt_text("AAAA", "key"), "");
}

TEST(StringCipher, FormNeverChanges)
{
    // Checked with: printf password | openssl enc -bf-ecb -provider legacy
    //   -provider default -nosalt -K <first 16 bytes of sha256("k")> | base64
    EXPECT_EQ(blowfish_encrypt_text("password", "k"), "TW31aIctlXRr0LKw7loRmg==");
    EXPECT_EQ(blowfish_decrypt_text("TW31aIctlXRr0LKw7loRmg==", "k"), "password");
}

} // namespace

} // namespace string_cipher_test
