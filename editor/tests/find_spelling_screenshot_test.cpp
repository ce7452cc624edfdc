// Pictures for a person to look at in build/editor/: search highlights on a
// wrapped paragraph with wavy underlines under misspelled words
// (find_and_spelling.png), and the spelling dialog in the Light and Dark
// themes (spelling_dialog_light.png, spelling_dialog_dark.png).

#include "hosted_editor.h"

#include "editor/spelling_dialog.h"
#include "ui/colors.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace find_spelling_screenshot_test {

QString out_dir()
{
    const QString dir = QStringLiteral(NIVRA_EDITOR_OUT_DIR);
    QDir().mkpath(dir);
    return dir;
}

// The installed US dictionary when there is one, else our tiny one.
QString dict_folder()
{
    // Which dictionary is used depends on the machine, so the words the tests expect to be marked
    // must be misspelled in either one.
    return QFile::exists(QStringLiteral("/usr/share/hunspell/en_US.dic"))
               ? QStringLiteral("/usr/share/hunspell")
               : QStringLiteral(NIVRA_EDITOR_TEST_DIR "/spelling_dicts");
}

// The tests count on this text: "search" occurs three times, "mispeled" is the first misspelling
// from the top, "coment" sits in a comment block, and the second "mispeled" is in a code line,
// where no mark is expected.
const QString SHEET = QStringLiteral(
    "# Find and spelling\n"
    "A paragraph long enough to wrap: the search term appears here, and the search highlight follows every "
    "occurrence of search, even where the line wraps around to the next one.\n"
    "A body line with a mispeled word in it\n"
    "%% A coment in the comment block\n"
    "`` code line with mispeled text stays plain\n"
    "Last line");

class FindSpellingScreenshotTest : public HostedEditorTest<TkqRVEditor>
{
protected:
    // The theme outlives the editor, so it is put back here, which also covers a dark run that a
    // failed assertion cut short.
    void TearDown() override
    {
        colors().set_theme_silently(QStringLiteral("light"));
        HostedEditorTest<TkqRVEditor>::TearDown();
    }
    void spell_all()
    {
        option().set_check_spelling(true);
        editor->start_live_spelling();
        // The check advances as events are processed, so the loop pumps them until it is done; the
        // limit of 500 rounds turns a stalled check into a failed expectation and not a hang.
        for (int i = 0; i < 500 && !editor->live_spelling_done(); ++i)
            QCoreApplication::processEvents();
    }
    QStringList marked_in(const QString &line_start)
    {
        const RtDocument &doc = editor->document();
        QStringList out;
        for (int p = 0; p < doc.para_count(); ++p) {
            const int first = doc.para_first_item(p);
            // Matched against the text with its line markup, which is how "%% " and "`` " pick out
            // the comment and code lines.
            if (!editor->para_text(first, true).startsWith(line_start))
                continue;
            for (int i = first; i <= doc.para_last_item(p); ++i)
                for (const auto &m : editor->misspellings(doc, i))
                    out << doc.item_text(i).mid(m.first, m.second);
        }
        return out;
    }
    QTemporaryDir dir;
};

TEST_F(FindSpellingScreenshotTest, HighlightsAndWavyUnderlines)
{
    editor->resize(640, 420);
    editor->set_spelling_folders(dict_folder(), dir.filePath("custom.dict"));
    editor->load_spelling_dict("en_us");
    load(SHEET);
    // The range 0 to 6 covers "# Find", not the word; with the last argument true, every
    // occurrence of "search" is highlighted regardless, hence the three counted below.
    editor->reveal_search_ranges({{0, 6}}, {"search"}, true);
    spell_all();
    EXPECT_TRUE(marked_in("A body").contains("mispeled"));
    EXPECT_TRUE(marked_in("%% ").contains("coment"));
    EXPECT_TRUE(marked_in("`` ").isEmpty());
    int highlights = 0;
    for (const auto &list : editor->search_highlights())
        highlights += int(list.size());
    EXPECT_EQ(highlights, 3);
    QImage image = editor->render_image();
    EXPECT_TRUE(image.save(out_dir() + "/find_and_spelling.png"));
}

TEST_F(FindSpellingScreenshotTest, SpellingDialogInBothThemes)
{
    editor->set_spelling_folders(dict_folder(), dir.filePath("custom.dict"));
    editor->load_spelling_dict("en_us");
    for (const char *theme : {"light", "dark"}) {
        // The editor is told of the new theme before the dialog is made, and the sheet is loaded
        // afresh with the caret at its start, so the dialog opens on the first misspelling.
        colors().set_theme_silently(QString::fromLatin1(theme));
        editor->theme_changed();
        load("‸" + SHEET);
        std::unique_ptr<TSpellingForm> form(editor->create_spelling_form());
        ASSERT_NE(form, nullptr);
        form->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(form->current_word(), "mispeled");
        EXPECT_TRUE(form->grab().save(out_dir() + "/spelling_dialog_" + theme + ".png"));
        form->close();
    }
}

} // namespace find_spelling_screenshot_test
