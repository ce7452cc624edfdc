// Where the spelling dictionaries come from: the user's folder, then the
// program's, then the system's; codes that could not be a language name
// never reach the file system.

#include "editor/spelling_dicts.h"
#include "platform/richview/spelling.h"
#include "testing/temp_data_dir.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace spelling_dict_folders_test {

// A dictionary pair that knows only the given words.
void write_pair(const QString &folder, const QString &name, const QStringList &words)
{
    // QFile does not create missing folders. The ASSERT checks below leave only this helper, so a
    // caller goes on even when a file could not be written.
    QDir().mkpath(folder);
    QFile aff(folder + QLatin1Char('/') + name + QStringLiteral(".aff"));
    ASSERT_TRUE(aff.open(QIODevice::WriteOnly));
    // This names the encoding of the word list for Hunspell. There are no affix rules, so only the
    // listed words themselves are known.
    aff.write("SET UTF-8\n");
    aff.close();
    QFile dic(folder + QLatin1Char('/') + name + QStringLiteral(".dic"));
    ASSERT_TRUE(dic.open(QIODevice::WriteOnly));
    // A .dic file starts with its word count: the single word "zorblax" is written as "1", then
    // the word on the next line.
    dic.write(QByteArray::number(words.size()) + "\n" + words.join(QLatin1Char('\n')).toUtf8() + "\n");
}

TEST(SpellingDictFolders, TheUserFolderComesFirstThenTheProgramsThenTheSystems)
{
    // Has to exist before the folders are asked for, because the first of them lies under its
    // path.
    TempDataDir data;
    const QStringList folders = spelling_dict_folders();
    ASSERT_EQ(folders.size(), 3);
    EXPECT_EQ(folders[0], data.path() + QStringLiteral("dict/"));
    EXPECT_EQ(folders[1], spelling_dict_folder());
    EXPECT_EQ(folders[2], QStringLiteral("/usr/share/hunspell/"));
}

TEST(SpellingDictFolders, LookupOverTemporaryFolders)
{
    QTemporaryDir dir;
    const QString user = dir.filePath(QStringLiteral("user"));
    const QString program = dir.filePath(QStringLiteral("program"));
    // Both folders get an en_US pair with different made-up words, so the word that passes tells
    // which pair was loaded.
    write_pair(user, QStringLiteral("en_US"), {QStringLiteral("zorblax")});
    write_pair(program, QStringLiteral("en_US"), {QStringLiteral("quuxle")});
    write_pair(program, QStringLiteral("de_DE"), {QStringLiteral("Wunderbarx")});
    // The pair is complete and only its name is wrong, so the refusal at the end cannot come from
    // a missing file.
    write_pair(program, QStringLiteral("evil"), {QStringLiteral("evilword")});
    // A packaged dictionary is often a link to another file.
    write_pair(program, QStringLiteral("nl"), {QStringLiteral("dijkje")});
    ASSERT_TRUE(QFile::link(program + QStringLiteral("/nl.aff"), program + QStringLiteral("/nl_NL.aff")));
    ASSERT_TRUE(QFile::link(program + QStringLiteral("/nl.dic"), program + QStringLiteral("/nl_NL.dic")));

    // The order of the list is the order of search. The last folder does not exist and must do no
    // harm.
    RtSpeller speller(QStringList{user, program, dir.filePath(QStringLiteral("missing"))});
    speller.load_dictionaries({QStringLiteral("en_us")});
    EXPECT_TRUE(speller.check(QStringLiteral("zorblax"))) << "the user's pair wins";
    EXPECT_FALSE(speller.check(QStringLiteral("quuxle")));

    // Codes match in any letter case and are reported in lower case. The unknown one is left out
    // without stopping the other from loading.
    speller.load_dictionaries({QStringLiteral("DE_de"), QStringLiteral("fr_fr")});
    EXPECT_EQ(speller.loaded_languages().contains(QStringLiteral("de_de")), true);
    EXPECT_TRUE(speller.is_active(QStringLiteral("de_de")));
    EXPECT_FALSE(speller.loaded_languages().contains(QStringLiteral("fr_fr"))) << "a missing code is skipped";
    EXPECT_TRUE(speller.check(QStringLiteral("Wunderbarx")));

    speller.load_dictionaries({QStringLiteral("nl_nl")});
    EXPECT_TRUE(speller.check(QStringLiteral("dijkje"))) << "through the link";

    // Only "ll_cc" names a dictionary.
    for (const char *code : {"evil", "../program/en_US", "en_u*", "e?_us", "en"}) {
        // A new speller for each code, so nothing loaded before can blur the result.
        RtSpeller strict(QStringList{program});
        strict.load_dictionaries({QString::fromLatin1(code)});
        EXPECT_TRUE(strict.loaded_languages().isEmpty()) << code;
    }
}

TEST(SpellingDictFolders, TheInstalledGermanDictionaryPassesWhatEnglishRejects)
{
    TempDataDir data;
    RtSpeller speller(spelling_dict_folders());
    speller.load_dictionaries({QStringLiteral("en_us")});
    // Without this check a missing English dictionary could make the next expectations misleading.
    ASSERT_TRUE(speller.is_active(QStringLiteral("en_us"))) << "hunspell-en-us is installed";
    const QString word = QString::fromUtf8("Straße");
    EXPECT_FALSE(speller.check(word));
    speller.load_dictionaries({QStringLiteral("de_de")});
    ASSERT_TRUE(speller.is_active(QStringLiteral("de_de"))) << "hunspell-de-de is installed";
    EXPECT_TRUE(speller.check(word));
    // Loading a list replaces the active set, so the word above passed because of the German
    // dictionary alone.
    EXPECT_FALSE(speller.is_active(QStringLiteral("en_us")));
}

} // namespace spelling_dict_folders_test
