#include "library/import_markdown.h"
#include "library/import_txt.h"
#include "library/tests/encoded_text.h"
#include "library/tests/sheet_text_fixtures.h"
#include "library/text_encoding.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

// Its own namespace: the tests of a folder share translation units.
namespace text_encoding_test {

namespace {

class TextEncodingImport : public ::testing::Test
{
protected:
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    QTemporaryDir m_dir;
};

// Sentences of the languages each code page is made for: the detector
// judges by the letters' frequencies, as it must with real files.
const char *const kFrench = "Le café crème et la crème brûlée de Noël, à l’hôtel où la naïve Zoé "
                            "mangeait — « déjà vu » — coûtent 5 € chacun.\nFin.";
const char *const kGerman = "Grüße aus München: Die Bäckerei verkauft Brötchen für 2 Euro, "
                            "und das Wetter ist schön.\nEnde.";
const char *const kRussian = "Съешь же ещё этих мягких французских булок, да выпей чаю. "
                             "Широкая электрификация южных губерний даст мощный толчок подъёму "
                             "сельского хозяйства.\nКонец.";
const char *const kCzech = "Příliš žluťoučký kůň úpěl ďábelské ódy. Hleď, toť přízračný kůň v mátožné "
                           "záři měsíční. Vyšší úroveň řízení státní správy.\nKonec.";
const char *const kPolish = "Zażółć gęślą jaźń. Pchnąć w tę łódź jeża lub ośm skrzyń fig. Mężny bądź, "
                            "chroń pułk twój i sześć flag.\nKoniec.";

} // namespace

// Every file imports with every letter right, whatever its encoding, and
// the importer tells which it was: the local folders write it back so.
TEST_F(TextEncodingImport, LegacyAndUtf16FilesImportLetterForLetter)
{
    struct Case {
        const char *what;
        const char *text;
        const char *encoding; // as written
        bool bom;
        const char *named; // as the importer names it
    };
    const Case cases[] = {
        {"Windows-1252", kFrench, "windows-1252", false, "windows-1252"},
        {"Latin-1", kGerman, "ISO-8859-1", false, "windows-1252"},
        {"Windows-1251", kRussian, "windows-1251", false, "windows-1251"},
        {"ISO-8859-2, Czech", kCzech, "ISO-8859-2", false, "ISO-8859-2"},
        {"ISO-8859-2, Polish", kPolish, "ISO-8859-2", false, "ISO-8859-2"},
        // The same letters on other bytes (š, ť, ž, ą, ś, ź).
        {"Windows-1250, Czech", kCzech, "windows-1250", false, "windows-1250"},
        {"Windows-1250, Polish", kPolish, "windows-1250", false, "windows-1250"},
        {"UTF-16 LE with its mark", kRussian, "UTF-16LE", true, "UTF-16LE"},
        {"UTF-16 BE with its mark", kFrench, "UTF-16BE", true, "UTF-16BE"},
        {"UTF-16 LE without a mark", kFrench, "UTF-16LE", false, "UTF-16LE"},
        {"UTF-16 BE without a mark", kRussian, "UTF-16BE", false, "UTF-16BE"},
        {"UTF-8 with its mark", kCzech, "UTF-8", true, "UTF-8"},
        {"UTF-8", kPolish, "UTF-8", false, "UTF-8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *name : {"doc.txt", "doc.md"}) {
            SCOPED_TRACE(name);
            const QString file = write(name, encoded_text(u8(c.text), c.encoding, c.bom));
            TkqImportTXT txt;
            TkqImportMarkdown md;
            TkqImport &importer =
                QString(name).endsWith(".md") ? static_cast<TkqImport &>(md) : static_cast<TkqImport &>(txt);
            bool full = false;
            TkqStringArray contents;
            ASSERT_TRUE(importer.import(file, QString(), full, contents));
            ASSERT_EQ(contents.size(), 1);
            EXPECT_EQ(contents.first(), u8(c.text));
            EXPECT_EQ(importer.text_encoding().name, QByteArray(c.named));
            EXPECT_EQ(importer.text_encoding().bom, c.bom);
        }
    }
}

// Bytes that look like text but that no encoding reads without faults are
// refused with their own reason, and nothing of them is imported.
TEST_F(TextEncodingImport, TextNoEncodingFitsIsRefused)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        TkqImportFailure failure;
    };
    const Case cases[] = {
        {"a UTF-8 mark before a broken sequence",
         QByteArray("\xEF\xBB\xBF"
                    "caf\xC3\x28 ok\n"),
         TkqImportFailure::undecodable},
        {"a UTF-16 mark before half a surrogate pair",
         QByteArray("\xFF\xFE"
                    "a\0\x00\xD8"
                    "b\0",
                    8),
         TkqImportFailure::undecodable},
        {"zero bytes",
         QByteArray("ab\0\0\0\x01\x02"
                    "cd",
                    9),
         TkqImportFailure::binary},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = write("doc.txt", c.bytes);
        TkqImportTXT importer;
        bool full = false;
        TkqStringArray contents{u8("left over")};
        EXPECT_FALSE(importer.import(file, QString(), full, contents));
        EXPECT_TRUE(contents.isEmpty());
        EXPECT_EQ(importer.failure(), c.failure);
    }
}

// Text goes back into the encoding it came in, mark included, and only when
// every letter has a place there.
TEST(TextEncoding, EncodesBackOnlyWhatTheEncodingHolds)
{
    const TkqTextEncoding cyrillic{"windows-1251", false};
    QByteArray bytes;
    ASSERT_TRUE(encode_text(u8(kRussian), cyrillic, bytes));
    EXPECT_EQ(bytes, encoded_text(u8(kRussian), "windows-1251", false));
    // The accented letters of French have no place in the Cyrillic code page.
    EXPECT_FALSE(encode_text(u8(kFrench), cyrillic, bytes));
    EXPECT_TRUE(bytes.isEmpty());

    const TkqTextEncoding utf16{"UTF-16LE", true};
    ASSERT_TRUE(encode_text(u8(kFrench), utf16, bytes));
    EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
    QString back;
    TkqTextEncoding found;
    ASSERT_TRUE(decode_text_bytes(bytes, back, found));
    EXPECT_EQ(back, u8(kFrench));
    EXPECT_EQ(found, utf16);
}

} // namespace text_encoding_test
