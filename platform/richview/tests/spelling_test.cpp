/*
 * Tests spelling from the dictionaries up to the marks in a view. A speller loads dictionaries by
 * language and judges single words; the view splits its items into words, asks the speller or a
 * callback, and keeps ranges that it underlines. Live checking goes on after the call that starts
 * it, so the tests wait for it to finish before reading the ranges. They need an en_us dictionary
 * in the system folder.
 */
#include "input_fixture.h"
#include "platform/richview/spelling.h"
#include "platform/richview/table.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <thread>

// Its own namespace: the tests of a folder share translation units.
namespace spelling_test {

using namespace rt_test;

namespace {

const char *const dict_folder = "/usr/share/hunspell";

// Pixels where red clearly dominates (the wave is drawn smoothed).
int reddish(const QImage &image, const QRect &area)
{
    int n = 0;
    QRect r = area & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            QColor c = image.pixelColor(x, y);
            // Smoothing mixes the line with the background: half red on white is about (255, 128,
            // 128) and counts, a quarter is about (255, 191, 191) and does not.
            if (c.red() > 180 && c.green() < 160 && c.blue() < 160)
                ++n;
        }
    return n;
}

} // namespace

TEST(RtSpeller, DictionariesByLanguageWithUserWords)
{
    QTemporaryDir dir;
    const QString words = dir.filePath("custom.dict");
    RtSpeller speller(dict_folder, words);
    EXPECT_TRUE(speller.check("recieve")); // nothing active: nothing is wrong
    // Language names are compared without case and reported in lower case; the empty name and the
    // one without files are dropped silently.
    speller.load_dictionaries({"EN_US", "", "xx_yy"});
    EXPECT_EQ(speller.loaded_languages(), QStringList{"en_us"}); // no files, no dictionary
    EXPECT_TRUE(speller.is_active("en_US"));
    EXPECT_TRUE(speller.check("receive"));
    EXPECT_TRUE(speller.check("don't"));
    EXPECT_FALSE(speller.check("recieve"));
    EXPECT_TRUE(speller.suggestions("recieve").contains("receive"));

    EXPECT_FALSE(speller.check("Nivraword"));
    ASSERT_TRUE(speller.add_user_word("Nivraword"));
    EXPECT_TRUE(speller.check("Nivraword"));
    // A second speller on the same words file must know the word without any further call on the
    // first.
    RtSpeller again(dict_folder, words);
    again.load_dictionaries({"en_us"});
    EXPECT_TRUE(again.check("Nivraword"));

    // Loading replaces the set of active languages. The en_us dictionary stays available, so
    // set_active() below can switch it on again.
    speller.load_dictionaries({"xx_yy"}); // not installed: en_us goes inactive
    EXPECT_FALSE(speller.is_active("en_us"));
    EXPECT_FALSE(speller.has_active());
    speller.set_active("en_us", true);
    EXPECT_FALSE(speller.check("recieve"));
}

TEST(RtSpeller, ASharedDictionaryIsReadFromSeveralThreadsAtOnce)
{
    QTemporaryDir dir;
    const QString words = dir.filePath("custom.dict");
    RtSpeller first(dict_folder, words), second(dict_folder, words);
    first.load_dictionaries({"en_us"});
    // Compared with itself and not with 1, since other tests in the process may have loaded
    // dictionaries too.
    const int loaded = rt_loaded_dictionaries();
    second.load_dictionaries({"en_us"});
    EXPECT_EQ(rt_loaded_dictionaries(), loaded);
    // Both threads add to it, so it has to be atomic.
    std::atomic<int> wrong{0};
    auto judge = [&](RtSpeller &speller) {
        // Suggestions are asked for only at 0, 100 and 200, three times in each thread, while the
        // two checks run each time.
        for (int i = 0; i < 300; ++i)
            if (!speller.check("receive") || speller.check("recieve") ||
                (i % 100 == 0 && !speller.suggestions("recieve").contains("receive")))
                ++wrong;
    };
    std::thread worker([&] { judge(second); });
    judge(first);
    // The total is complete only once the worker has ended.
    worker.join();
    EXPECT_EQ(wrong, 0);
}

TEST(RtSpeller, OnlyLatinLetterWordsAreJudged)
{
    // The multiplication sign lies between the accented letters in Latin-1 but is no letter, so a
    // plain range test would let "a×b" through.
    const std::pair<const char *, bool> cases[] = {
        {"word", true},
        {"café", true},
        {"don't", true},
        {"it’s", true},
        {"abc1", false},
        {"e-mail", false},
        {"中文", false},
        {"", false},
        {"a×b", false},
        {"Ärger", true},
    };
    for (const auto &[word, spellable] : cases)
        EXPECT_EQ(rt_spellable_word(QString::fromUtf8(word)), spellable) << word;
}

class RtLiveSpelling : public testing::Test
{
protected:
    std::unique_ptr<RtStyleTable> styles = make_styles();
    RtSpeller speller{dict_folder};
    RtView view;
    RtDocument &doc = view.document();
    void SetUp() override
    {
        speller.load_dictionaries({"en_us"});
        view.set_style_table(styles.get());
        view.set_speller(&speller);
        view.resize(400, 200);
        // 0 body | 1 a "code" item that is never checked | 2 table
        doc.add_text("This sentense has one mistake, e-mail and abc1 and 中文", plain, normal);
        doc.add_text("recieve", marked, normal);
        auto table = std::make_unique<RtTable>(1, 1);
        table->cell(0, 0).add_text("a wrongg word", plain, normal);
        doc.add_table("![tbl:x]", std::move(table), normal);
        // Returning false leaves the whole item unchecked, here by its style.
        view.spell_item_filter = [](const RtDocument &data, int item) { return data.item_style(item) != marked; };
        view.format();
    }
    bool run()
    {
        return wait_for([&] { return view.live_spelling_done(); });
    }
};

TEST_F(RtLiveSpelling, MisspelledWordsAreFoundAndUnderlined)
{
    // Taken before checking starts, as the picture without waves to compare with.
    QImage clean = view.render_image();
    view.start_live_spelling();
    ASSERT_TRUE(run());
    using Ranges = QList<QPair<int, int>>;
    // Pairs of a start counted from 0 and a length: "This " is 5 characters and "sentense" 8.
    EXPECT_EQ(view.misspellings(doc, 0), (Ranges{{5, 8}}));
    EXPECT_TRUE(view.misspellings(doc, 1).isEmpty()); // filtered out
    const RtDocument &cell = doc.item_table(2)->cell(0, 0);
    EXPECT_EQ(view.misspellings(cell, 0), (Ranges{{2, 6}}));

    // A wavy line under the word, nothing under its neighbours.
    QImage marked_image = view.render_image();
    // Offsets count from 1, so the word runs from 5 + 1 = 6 to 6 + 8 = 14.
    QRect a = doc.offset_rect(0, 6), b = doc.offset_rect(0, 14);
    // The lowest 4 pixel rows of the line, where the wave is drawn.
    QRect under(a.x(), a.bottom() - 3, b.x() - a.x(), 4);
    EXPECT_GT(reddish(marked_image, under), under.width() / 2);
    QRect first_word(
        doc.offset_rect(0, 1).x(), a.bottom() - 3, doc.offset_rect(0, 5).x() - doc.offset_rect(0, 1).x(), 4);
    EXPECT_EQ(marked_image.copy(first_word), clean.copy(first_word));

    int item = -1;
    EXPECT_EQ(view.word_at(view.document_to_client(QPoint(a.x() + 3, a.center().y())), item), "sentense");
    EXPECT_EQ(item, 0);
    EXPECT_TRUE(speller.suggestions("sentense").contains("sentence"));
}

TEST_F(RtLiveSpelling, AfterAnEditTheMarksGoAndComeBack)
{
    view.start_live_spelling();
    ASSERT_TRUE(run());
    doc.set_item_text(0, "All fine now, but speling");
    view.format();
    view.restart_live_spelling();
    EXPECT_TRUE(view.misspellings(doc, 0).isEmpty()); // at once: the old marks are stale
    EXPECT_FALSE(view.live_spelling_done());
    ASSERT_TRUE(run());
    // "All fine now, but " is 18 characters, and the comma is not part of a word.
    EXPECT_EQ(view.misspellings(doc, 0), (QList<QPair<int, int>>{{18, 7}}));
    view.stop_live_spelling();
    EXPECT_FALSE(view.live_spelling());
    EXPECT_TRUE(view.misspellings(doc, 0).isEmpty());
}

TEST_F(RtLiveSpelling, TheWordCallbackDecides)
{
    QStringList seen;
    // True marks the word as wrong. With a callback set, words that the speller would pass over,
    // such as "abc1", are asked about as well.
    view.spell_word_check = [&](const QString &word, int style) {
        seen << QString("%1:%2").arg(word).arg(style);
        return word == "one";
    };
    view.start_live_spelling();
    ASSERT_TRUE(run());
    // "one" begins after the 18 characters of "This sentense has "; "sentense" is not marked now,
    // since the callback's answer replaces the speller's.
    EXPECT_EQ(view.misspellings(doc, 0), (QList<QPair<int, int>>{{18, 3}}));
    // Hyphens and apostrophes stay inside a word; punctuation ends it.
    EXPECT_TRUE(seen.contains("e-mail:0"));
    EXPECT_TRUE(seen.contains("mistake:0"));
    EXPECT_TRUE(seen.contains("abc1:0"));
    EXPECT_TRUE(seen.contains("中文:0"));
    // The item filter comes before the callback, so the word in style 4 (marked) is never offered
    // to it.
    EXPECT_FALSE(seen.contains("recieve:4"));
}

} // namespace spelling_test
