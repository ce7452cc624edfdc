/*
 * Checks a compact reader of Hunspell affix dictionaries against Hunspell itself. Stems sampled
 * from the installed dictionaries are bent into near words, both judges get the same words, and a
 * verdict other than Unsure has to match Hunspell's. Small hand-written affix files then show
 * which directives make the loader return null, and a speller test counts Hunspell instances to
 * show when one comes into being.
 */
#include "platform/richview/affix_dict.h"
#include "platform/richview/spelling.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <hunspell.hxx>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace affix_dict_test {

namespace {

const QString folder = QStringLiteral("/usr/share/hunspell/");

// Stems of a .dic file, every step-th one.
QStringList stems(const QString &dic, int step)
{
    QFile file(dic);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    int n = 0;
    while (!file.atEnd()) {
        QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (n++ == 0 || (n % step) != 0)
            continue;
        // Cuts the fields after a tab first, then the flags after the slash: "walk/DGS" becomes
        // "walk".
        out << line.section(QLatin1Char('\t'), 0, 0).section(QLatin1Char('/'), 0, 0);
    }
    return out;
}

// Words near each stem: inflected, prefixed, capitalised, misspelt.
QStringList variants(const QString &s)
{
    // s needs at least one character, which chopped(1) requires. Eighteen words come out in up to
    // three casings, 54 strings for a stem of two letters or more.
    QStringList out;
    for (const QString &w : {s,
                             s + "s",
                             s + "es",
                             s + "ed",
                             s + "ing",
                             s + "'s",
                             s + QString::fromUtf8("’s"),
                             s + "ly",
                             s + "ness",
                             "un" + s,
                             "re" + s,
                             "dis" + s,
                             "in" + s,
                             s.chopped(1),
                             s.chopped(1) + "ies",
                             s.chopped(1) + "ied",
                             s + "x",
                             s.mid(1)}) {
        out << w << w.toUpper();
        // A one-letter stem gives empty words through chopped and mid; they go in twice, without a
        // capitalised form.
        if (!w.isEmpty())
            out << w.left(1).toUpper() + w.mid(1);
    }
    return out;
}

// compact is null when the loader turns the files down, so the tests assert it before they call
// compare.
struct Pair {
    const char *language;
    std::unique_ptr<RtAffixDict> compact;
    std::unique_ptr<Hunspell> hunspell;
};

Pair load(const char *language)
{
    const QString base = folder + QString::fromLatin1(language);
    // The encoded names are temporaries that live to the end of this full expression, long enough
    // for Hunspell's constructor to read them.
    return {language,
            RtAffixDict::load(base + ".aff", base + ".dic"),
            std::make_unique<Hunspell>(QFile::encodeName(base + ".aff").constData(),
                                       QFile::encodeName(base + ".dic").constData())};
}

// Judged words must get Hunspell's answer; returns how many of the words
// live spelling asks about were left open.
int compare(Pair &p, const QStringList &words)
{
    int unsure = 0;
    for (const QString &w : words) {
        const RtAffixDict::Verdict v = p.compact->check(w);
        if (v == RtAffixDict::Verdict::Unsure) {
            unsure += rt_spellable_word(w) ? 1 : 0;
            continue;
        }
        // Hunspell expects bytes in the dictionary's own encoding, so this comparison holds for
        // UTF-8 dictionaries.
        const bool right = p.hunspell->spell(w.toUtf8().toStdString());
        EXPECT_EQ(v == RtAffixDict::Verdict::Right, right) << p.language << " " << w.toStdString();
    }
    return unsure;
}

} // namespace

TEST(RtAffixDict, JudgesInstalledEnglishWordsAsHunspellDoes)
{
    for (const char *language : {"en_US", "en_GB"}) {
        // Skipping returns from the test body, so the loop ends at the first language that is
        // missing.
        if (!QFile::exists(folder + language + ".dic"))
            GTEST_SKIP() << language << " is not installed";
        Pair p = load(language);
        ASSERT_TRUE(p.compact) << language;
        QStringList words;
        for (const QString &s : stems(folder + language + ".dic", 41))
            words << variants(s);
        // Accented letters, capitals and apostrophes in every position.
        for (char16_t c = 0xC0; c <= 0x17E; ++c) {
            const QString l(c);
            words << "caf" + l << l + "cole"
                  << "na" + l + "ve" << l.toUpper() + "LE"
                  << "L'" + l + "TE"
                  << "l'" + l;
        }
        words << "DON'T"
              << "Don't"
              << "dON'T"
              << "O'NEILL"
              << "SANT'ELIA"
              << "it’s"
              << "IT’S"
              << "'tis"
              << "'"
              << "''";
        const int unsure = compare(p, words);
        // This is an integer division: 40,000 words allow at most 39 open ones.
        EXPECT_LT(unsure, words.size() / 1000) << language << ": Hunspell would be loaded for too many words";
    }
}

TEST(RtAffixDict, UserWordsCountAsHunspellCountsAddedWords)
{
    Pair p = load("en_US");
    ASSERT_TRUE(p.compact);
    // The words differ in where their capitals stand, so their variants show which other casings
    // of an added word still count as right.
    const QStringList added = {"Nivraword", "iNivra", "NIVRAX", "McNivra", "zorble"};
    for (const QString &w : added) {
        p.compact->add(w);
        p.hunspell->add(w.toUtf8().toStdString());
    }
    QStringList words;
    for (const QString &w : added)
        words << variants(w);
    EXPECT_EQ(compare(p, words), 0);
}

TEST(RtAffixDict, AffixFilesWithUnknownDirectivesAreLeftToHunspell)
{
    QTemporaryDir dir;
    const struct {
        const char *aff;
        bool read;
    } cases[] = {
        {"SET UTF-8\nSFX A Y 1\nSFX A 0 s .\n", true},
        {"SET UTF-8\nFLAG long\n", false},                // two-letter flags
        {"SET UTF-8\nCOMPOUNDFLAG X\n", false},           // free compounding
        {"SET UTF-8\nSFX A Y 1\nSFX A 0 s/B .\n", false}, // continuation classes
        {"SET ISO8859-1\n", false},
        {"SET UTF-8\nLANG tr_TR\n", false}, // Turkish dotted and dotless i
    };
    for (const auto &c : cases) {
        // The cases share these two names; opening with WriteOnly drops what the previous case
        // wrote.
        QFile aff(dir.filePath("x.aff")), dic(dir.filePath("x.dic"));
        ASSERT_TRUE(aff.open(QIODevice::WriteOnly) && dic.open(QIODevice::WriteOnly));
        aff.write(c.aff);
        dic.write("1\nword/A\n");
        // Closing flushes QFile's buffer, so that load finds the whole text on disk.
        aff.close();
        dic.close();
        auto d = RtAffixDict::load(aff.fileName(), dic.fileName());
        EXPECT_EQ(d != nullptr, c.read) << c.aff;
        // Rule A strips nothing and appends s to any word, so the entry word/A also accepts
        // "words".
        if (d) {
            EXPECT_EQ(d->check("words"), RtAffixDict::Verdict::Right);
        }
    }
}

TEST(RtAffixDict, HunspellIsLoadedOnlyForSuggestions)
{
    QTemporaryDir dir;
    RtSpeller speller(folder, dir.filePath("custom.dict"));
    // The later counts are compared with this one, so instances loaded earlier in the process do
    // not matter.
    const int before = rt_loaded_hunspells();
    speller.load_dictionaries({"en_us"});
    ASSERT_TRUE(speller.has_active());
    EXPECT_TRUE(speller.check("receive"));
    EXPECT_FALSE(speller.check("recieve"));
    ASSERT_TRUE(speller.add_user_word("Nivraword"));
    EXPECT_TRUE(speller.check("NIVRAWORD"));
    // Words in foreign letters must be judged wrong outright; the unchanged count below shows that
    // Hunspell was not asked.
    EXPECT_FALSE(speller.check(QString::fromUtf8("Привет")));
    EXPECT_FALSE(speller.check(QString::fromUtf8("Việt")));
    EXPECT_EQ(rt_loaded_hunspells(), before);
    EXPECT_TRUE(speller.suggestions("recieve").contains("receive"));
    EXPECT_EQ(rt_loaded_hunspells(), before + 1);
    // The user's words reach the Hunspell loaded late.
    EXPECT_TRUE(speller.suggestions("Nivrawordd").contains("Nivraword"));
}

} // namespace affix_dict_test
