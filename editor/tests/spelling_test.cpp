// Spelling in the sheet editor: which words and styles are checked, the
// dictionaries the option names, the correction queries, and the spelling
// dialog walking the sheet. Tiny dictionaries of our own (UTF-8, with
// accented and apostrophe words) stand for en_US and en_GB.

#include "hosted_editor.h"

#include "editor/spelling_dialog.h"
#include "editor/spelling_dicts.h"
#include "platform/richview/spelling.h"
#include "ui/buttons.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>

namespace spelling_test {

const QString DICTS = QStringLiteral(NIVRA_EDITOR_TEST_DIR "/spelling_dicts");

// Points the editor at the small test dictionaries and at a custom word list in a temporary
// folder, so words added by one test never reach another or the user's own list.
class SpellingTest : public HostedEditorTest<TkqRVEditor>
{
protected:
    void SetUp() override
    {
        HostedEditorTest<TkqRVEditor>::SetUp();
        ASSERT_TRUE(dir.isValid());
        editor->set_spelling_folders(DICTS, custom_file());
    }
    QString custom_file() const { return dir.filePath(QStringLiteral("custom.dict")); }
    // The words live spelling marks, item by item.
    QStringList marked_words()
    {
        // Live spelling works through the event loop, so events are pumped until it reports that
        // it is done. The limit of 200 rounds keeps a stuck check from hanging the test; the list
        // would then come back short.
        option().set_check_spelling(true);
        editor->start_live_spelling();
        for (int i = 0; i < 200 && !editor->live_spelling_done(); ++i)
            QCoreApplication::processEvents();
        QStringList out;
        const RtDocument &doc = editor->document();
        for (int i = 0; i < doc.item_count(); ++i)
            for (const auto &m : editor->misspellings(doc, i))
                out << doc.item_text(i).mid(m.first, m.second);
        return out;
    }

    QTemporaryDir dir;
};

TEST_F(SpellingTest, WhichWordsAreMisspelled)
{
    struct Case {
        QString word;
        int style;
        bool misspelled;
    };
    // The same wrong word gives different answers by style, which shows that the style is tested
    // apart from the spelling. "colour" passes because one active dictionary that knows a word is
    // enough. A negative style belongs to an object, not to text.
    const Case cases[] = {
        {"hello", STYLE_NORMAL, false},      {"helo", STYLE_NORMAL, true},
        {"café", STYLE_NORMAL, false},       {"cafè", STYLE_NORMAL, true},  // accented words are checked
        {"don't", STYLE_NORMAL, false},      {"won't", STYLE_NORMAL, true}, // and words with an apostrophe
        {"h3llo", STYLE_NORMAL, false},                                     // a digit, CJK or a hyphen: never
        {"中文", STYLE_NORMAL, false},       {"helo中", STYLE_NORMAL, false},
        {"helo-wrld", STYLE_NORMAL, false},  {"colour", STYLE_NORMAL, false}, // the second dictionary
        {"helo", STYLE_BOLD, true},          {"helo", STYLE_COMMENT_BLOCK, true},
        {"helo", STYLE_QUOTE, true},         {"helo", STYLE_CODE, false},
        {"helo", STYLE_CODE_LINE, false},    {"helo", STYLE_URL, false},
        {"helo", STYLE_COMMENT_FLAG, false}, {"helo", 7, false}, // a heading marker
        {"helo", STYLE_HIDDEN, false},       {"helo", -5, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(editor->spelling_word_misspelled(c.word, c.style), c.misspelled)
            << c.word.toStdString() << " style " << c.style;
}

TEST_F(SpellingTest, LiveSpellingLeavesCodeUrlsAndMarkersAlone)
{
    load("helo world `wrld` **bolld**\n`` cde\nsay https://example.org/helo\n%% commnt note\n> quotd");
    // Wrong words also stand in the inline code, the code line and the address, and none of them
    // may appear. The rest come in sheet order.
    EXPECT_EQ(marked_words(), QStringList({"helo", "bolld", "commnt", "quotd"}));
}

TEST_F(SpellingTest, TheOptionNamesTheActiveDictionaries)
{
    RtSpeller *dicts = editor->spelling_dicts();
    ASSERT_TRUE(dicts->is_active("en_us"));
    ASSERT_TRUE(dicts->is_active("en_gb"));
    // Codes are separated by semicolons; letter case does not matter and empty entries are passed
    // over.
    editor->load_spelling_dict("EN_US;;");
    EXPECT_TRUE(dicts->is_active("en_us"));
    EXPECT_FALSE(dicts->is_active("en_gb"));
    // Only the British dictionary knows this word, so the result proves that en_gb has really been
    // dropped.
    EXPECT_TRUE(editor->spelling_word_misspelled("colour", STYLE_NORMAL));
    // The unknown code is skipped and the valid one beside it still loads.
    editor->load_spelling_dict("en_gb;xx_yy");
    EXPECT_FALSE(dicts->is_active("en_us"));
    EXPECT_TRUE(dicts->is_active("en_gb"));
    EXPECT_FALSE(dicts->loaded_languages().contains("xx_yy"));
    EXPECT_EQ(installed_spelling_languages(DICTS), QStringList({"en_gb", "en_us"}));
}

TEST_F(SpellingTest, CorrectionQueries)
{
    QStringList suggests;
    EXPECT_TRUE(editor->is_word_need_correct("helo", STYLE_NORMAL, suggests));
    EXPECT_TRUE(suggests.contains("hello"));
    // So true means misspelled with at least one suggestion, not just misspelled.
    suggests.clear();
    // Misspelled, but nothing to offer.
    EXPECT_FALSE(editor->is_word_need_correct("qqqqxxxxzz", STYLE_NORMAL, suggests));
    EXPECT_FALSE(editor->is_word_need_correct("helo", STYLE_CODE, suggests));

    load("say he‸lo world");
    EXPECT_EQ(editor->get_cur_word(), "helo");
    // Reading the word around the caret must not move the caret or select the word.
    EXPECT_EQ(now(), "say he‸lo world");
    // Cleared so that an answer left from an earlier call cannot satisfy the check below.
    suggests.clear();
    EXPECT_TRUE(editor->is_current_word_need_correct(suggests));
    EXPECT_TRUE(suggests.contains("hello"));

    // A selection of two words is not a word to correct, even though one of them is misspelled;
    // below, the selection of exactly that word is.
    load("say ⟦helo world⟧");
    suggests.clear();
    EXPECT_FALSE(editor->is_current_word_need_correct(suggests));
    load("say ⟦helo⟧ world");
    EXPECT_TRUE(editor->is_current_word_need_correct(suggests));
}

TEST_F(SpellingTest, TheInstalledUsDictionary)
{
    // The package is optional on a test machine, so its absence skips the test and does not fail
    // it.
    if (!QFile::exists("/usr/share/hunspell/en_US.dic"))
        GTEST_SKIP() << "hunspell-en-us is not installed";
    editor->set_spelling_folders("/usr/share/hunspell", custom_file());
    ASSERT_TRUE(editor->spelling_dicts()->is_active("en_us"));
    QStringList suggests;
    EXPECT_FALSE(editor->spelling_word_misspelled("receive", STYLE_NORMAL));
    EXPECT_TRUE(editor->is_word_need_correct("recieve", STYLE_NORMAL, suggests));
    EXPECT_TRUE(suggests.contains("receive"));
}

TEST_F(SpellingTest, EditorsShareOneLoadOfADictionary)
{
    // The count covers the whole process, so the test compares against this starting value and not
    // against fixed numbers.
    const int loaded = rt_loaded_dictionaries();
    auto second = std::make_unique<TkqRVEditor>(nullptr);
    second->set_spelling_folders(DICTS, custom_file());
    // Same folder and same custom file: the second editor uses the two dictionaries that are
    // already loaded.
    EXPECT_EQ(rt_loaded_dictionaries(), loaded);
    EXPECT_TRUE(second->spelling_word_misspelled("helo", STYLE_NORMAL));
    // Another word list is another dictionary: its words must not leak.
    QTemporaryDir other;
    auto third = std::make_unique<TkqRVEditor>(nullptr);
    third->set_spelling_folders(DICTS, other.filePath(QStringLiteral("custom.dict")));
    // Two more, because en_us and en_gb are each loaded again for the other custom file.
    EXPECT_EQ(rt_loaded_dictionaries(), loaded + 2);
    // Added through the first editor, the word is known to the second, which shares its
    // dictionaries, and unknown to the third.
    ASSERT_TRUE(editor->spelling_dicts()->add_user_word("Nivraword"));
    EXPECT_FALSE(second->spelling_word_misspelled("Nivraword", STYLE_NORMAL));
    EXPECT_TRUE(third->spelling_word_misspelled("Nivraword", STYLE_NORMAL));
    third.reset();
    EXPECT_EQ(rt_loaded_dictionaries(), loaded);
    editor.reset();
    EXPECT_EQ(rt_loaded_dictionaries(), loaded); // the second editor still holds them
    EXPECT_FALSE(second->spelling_word_misspelled("colour", STYLE_NORMAL));
    second.reset();
    // The last holder is gone, so both dictionaries are released.
    EXPECT_EQ(rt_loaded_dictionaries(), loaded - 2);
}

class SpellingDialogTest : public SpellingTest
{
protected:
    void open(const QString &marked)
    {
        load(marked);
        // The text is loaded first because the walk starts at its caret. A second call in the same
        // test replaces the earlier form.
        form.reset(editor->create_spelling_form());
        ASSERT_NE(form, nullptr);
        form->show();
    }
    void click(TkqButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    std::unique_ptr<TSpellingForm> form;
};

TEST_F(SpellingDialogTest, ChangeReplacesOneWordInOneUndoStep)
{
    open("‸helo world, helo");
    EXPECT_EQ(form->current_word(), "helo");
    EXPECT_EQ(form->change_to()->text(), "hello");
    EXPECT_EQ(form->get_caption(), "Spelling");
    click(form->change_button());
    EXPECT_EQ(plain(now()), "hello world, helo");
    EXPECT_EQ(form->current_word(), "helo"); // the second one
    // One undo must take back the whole replacement, not a deletion and an insertion one after the
    // other.
    editor->Undo();
    EXPECT_EQ(plain(now()), "helo world, helo");
}

TEST_F(SpellingDialogTest, ChangeAllIgnoreAllAndTheEnd)
{
    open("‸helo wrld helo wrld helo");
    // All three are replaced by one click, so the walk moves on to the other word. Ignoring that
    // one everywhere leaves nothing to ask, which shows as an empty word and a disabled button.
    click(form->change_all_button());
    EXPECT_EQ(form->current_word(), "wrld");
    click(form->ignore_all_button());
    EXPECT_EQ(plain(now()), "hello wrld hello wrld hello");
    EXPECT_TRUE(form->current_word().isEmpty());
    EXPECT_FALSE(form->change_button()->isEnabled());
}

TEST_F(SpellingDialogTest, TheWalkGoesOnFromTheStartAndEndsWhereItBegan)
{
    // The walk runs from the caret to the end, goes on from the start and stops at the caret
    // again: zorp, helo, wrld.
    open("helo wrld‸ zorp");
    EXPECT_EQ(form->current_word(), "zorp");
    click(form->ignore_button());
    EXPECT_EQ(form->current_word(), "helo");
    // The change moves the stopping point from offset 9 to 10. If it stayed at 9 it would fall
    // inside "wrld", which now ends at 10.
    click(form->change_button()); // one letter longer, before the start
    EXPECT_EQ(form->current_word(), "wrld");
    click(form->ignore_button());
    EXPECT_TRUE(form->current_word().isEmpty()); // "zorp" is not asked twice
    EXPECT_EQ(plain(now()), "hello wrld zorp");

    // Nothing follows the caret here, so the first word asked comes from the start of the sheet.
    open("helo wrld‸");
    EXPECT_EQ(form->current_word(), "helo");
}

TEST_F(SpellingDialogTest, AddWritesTheCustomDictionary)
{
    option().set_check_spelling(true);
    open("‸zorp say helo zorp");
    ASSERT_EQ(form->current_word(), "zorp");
    click(form->add_word_button());
    // The second "zorp" is not asked about, since the word is known from now on.
    EXPECT_EQ(form->current_word(), "helo");
    QFile file(custom_file());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The custom file holds one word per line.
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).split('\n').contains("zorp"));
    click(form->close_dialog_button());
    EXPECT_FALSE(form->isVisible());
    // Live spelling accepts the added word too, so only the word left uncorrected is marked.
    EXPECT_EQ(marked_words(), QStringList({"helo"}));
}

} // namespace spelling_test
