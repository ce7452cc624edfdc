// Pasting into the sheet editor: which clipboard form wins, how pasted text
// is fitted to the caret's block, pictures, file lists, RTF and sent text.

#include "clipboard_host.h"

#include "core/clipboard.h"
#include "editor/paste_text.h"
#include "library/ai_objects.h"
#include "library/markdown_utils.h"
#include "library/sheet_text.h"
#include "library/table.h"

#include <QtCore/QBuffer>
#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace clipboard_paste_test {

using marked_text::CARET;

// Pastes data built in memory and checks the sheet text, the caret and what reached the host. Most
// tests go through paste, which loads a marked sheet, hands the data to paste_mime and reads the
// sheet back with its caret mark. By offering several forms at once they fix which one wins and
// when the plain text steps in. The host's lists keep growing through a test, so some are cleared
// before a check that nothing new arrived. One test goes through the system clipboard, and the
// last ones cover sent text and dropped files.
QByteArray own_bytes(const QString &text)
{
    QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    // Ends the text with one zero UTF-16 unit, so "ab" takes six bytes.
    bytes.append(2, '\0');
    return bytes;
}

// Encodes the picture in memory, giving the bytes a program would offer as image/png.
QByteArray png_bytes(QImage image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class PasteTest : public ClipboardEditorTest
{
protected:
    // The data is borrowed, so one QMimeData can be pasted several times, as text only or not, and
    // may live on the caller's stack.
    QString paste(const QString &marked, QMimeData &mime, bool text_only = false)
    {
        load(marked);
        editor->paste_mime(&mime, text_only);
        return now();
    }
    QString paste_plain(const QString &marked, const QString &text)
    {
        QMimeData mime;
        mime.setText(text);
        return paste(marked, mime);
    }
};

TEST_F(PasteTest, PlainTextIsFittedToTheCaretsBlock)
{
    struct Case {
        const char *name;
        QString sheet;
        QString text;
        QString expected;
    };
    // The caret's block decides what becomes of the first pasted line. In "- a" the mark of "- x"
    // is dropped and "x" joins the item, while the two spaces before "- y" become a tab. In a
    // quote or code line the block's mark is repeated after each break. Three blank lines shrink
    // to one, but between ordered items the blank line goes entirely.
    const Case cases[] = {
        {"blank lines collapse", CARET, "one\r\n\r\n\r\n\r\ntwo", "one\n\ntwo" + CARET},
        {"ordered items stay adjacent", CARET, "1. a\n\n2. b", "1. a\n2. b" + CARET},
        {"bullets join the caret's item and nest", "- a" + CARET, "- x\n  - y", "- ax\n\t- y" + CARET},
        {"a heading mid-paragraph gets its own line", "ab" + CARET + "cd", "# H", "ab\n# H" + CARET + "cd"},
        {"a break inside a quote continues it", "> q" + CARET, "x\ny\n", "> qx\n> y\n> " + CARET},
        {"code lines take the text literally", "`` a" + CARET, "**b**\nc", "`` a**b**\n`` c" + CARET},
        {"own marks are escaped", CARET, "a ++b++", "a \\++b\\++" + CARET},
        {"markdown links become link objects",
         CARET,
         "[t](https://x.org)",
         link_markup("t", "https://x.org", "") + CARET},
        // Brackets inside inline code are code, not a link.
        {"code with brackets is no link",
         CARET,
         "call `f[a](b)` or ``x [y](z)`` then [t](u)",
         "call `f[a](b)` or ``x [y](z)`` then " + link_markup("t", "u", "") + CARET},
        // An underscore inside a word is part of it; emphasis stays.
        {"underscores inside words are no marks",
         CARET,
         "a snake_case_name, _it_ and `x_y` https://x.org/a_b_c 2_000",
         "a snake\\_case\\_name, _it_ and `x_y` https://x.org/a_b_c 2\\_000" + CARET},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(paste_plain(c.sheet, c.text), c.expected);
    }
}

TEST_F(PasteTest, PipeTableBecomesOneTableObjectOnItsOwnLine)
{
    const QString result = paste_plain(CARET, "| h1 | h2 |\n| --- | --- |\n| a | b |");
    const QString content = editor->get_content();
    const QStringList lines = content.split('\n');
    ASSERT_TRUE(lines[0].startsWith(TABLE_PREFIX)) << result.toStdString();
    // Cuts off the prefix and the closing character, leaving what TkqTable parses.
    const TkqTable table(lines[0].mid(TABLE_PREFIX.size(), lines[0].size() - TABLE_PREFIX.size() - 1));
    // The dashed line turns into the header flag and is no row of its own, which is why two rows
    // are expected from three lines.
    EXPECT_TRUE(table.has_row_header());
    ASSERT_EQ(table.row_count(), 2);
    EXPECT_EQ(table.get_cell(0, 1), "h2");
    EXPECT_EQ(table.get_cell(1, 0), "a");
    EXPECT_EQ(table.get_cell(1, 1), "b");
    EXPECT_EQ(editor->document().item_style(0), rt_item_table);
}

TEST_F(PasteTest, ReferencedFootnotesBecomeObjectsAndOthersStayText)
{
    // The reference turns into the object and the definition line disappears. In the next check
    // nothing refers to [^2], so its definition stays as ordinary text.
    EXPECT_EQ(paste_plain(CARET, "Text[^1]\n[^1]: Note"), "Text" + footnote_markup("Note") + CARET);
    EXPECT_EQ(paste_plain(CARET, "Text\n[^2]: Note"), "Text\n[^2]: Note" + CARET);
    // A continued definition and a link in it.
    EXPECT_EQ(paste_plain(CARET, "A[^n] B\n\n[^n]: one\n    [l](https://x.org)"),
              "A" + footnote_markup("one\n" + link_markup("l", "https://x.org", "")) + " B\n" + CARET);
}

TEST_F(PasteTest, OwnFormatWinsAndKeepsItsKeysAsPlainText)
{
    const QString key = "0123456789abcdef0123456789abcdef.png";
    const QString own = "**a** " + image_markup(key, "n.png", 10, 10, "small");
    QMimeData mime;
    mime.setData(kOwnClipboardFormat, own_bytes(own));
    mime.setText("plain");
    mime.setHtml("<p>html</p>");
    // The last argument asks for text only. The own form still beats both other forms then, and
    // its markup goes in unchanged, although the key belongs to no stored picture.
    EXPECT_EQ(paste(CARET, mime, true), own + CARET);

    // Without a store entry, a file or a picture, the normal paste keeps the
    // text with its keys too when no HTML is there.
    QMimeData no_html;
    no_html.setData(kOwnClipboardFormat, own_bytes(own));
    no_html.setText("plain");
    EXPECT_EQ(paste(CARET, no_html), own + CARET);

    // With HTML beside it, the HTML is pasted instead.
    EXPECT_EQ(paste(CARET, mime), "html\n" + CARET);

    // Data that holds no text is no own format.
    QMimeData empty_own;
    // One zero unit is just the terminator, so the text before it is empty.
    empty_own.setData(kOwnClipboardFormat, QByteArray(2, '\0'));
    empty_own.setText("plain");
    EXPECT_EQ(paste(CARET, empty_own), "plain" + CARET);
}

TEST_F(PasteTest, HtmlPastesWithMarksOrAsTextOnly)
{
    QMimeData mime;
    mime.setHtml("<p><b>bold</b> and <i>it</i> <a href=\"https://x.org\">l</a></p>");
    // The end of the paragraph leaves a line break, and the caret lands after it.
    EXPECT_EQ(paste(CARET, mime), "**bold** and *it* " + link_markup("l", "https://x.org", "") + "\n" + CARET);
    // As text only the marks go, and the link shrinks to its label without the address.
    EXPECT_EQ(paste(CARET, mime, true), "bold and it l\n" + CARET);
}

TEST_F(PasteTest, HtmlThatGivesNothingFallsBackToThePlainText)
{
    // The three kinds are blank HTML, text without a tag and a tag without text. None of them may
    // win over the plain text.
    for (const QString &html : {QString(" "), QString("no tags at all"), QString("<p></p>")}) {
        SCOPED_TRACE(html.toStdString());
        QMimeData mime;
        mime.setHtml(html);
        mime.setText("the text");
        EXPECT_EQ(paste(CARET, mime), "the text" + CARET);
    }
}

TEST_F(PasteTest, BrowserPictureCopyPastesTheBitmapAsAJpegAttachment)
{
    QImage picture(6, 4, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    QMimeData mime;
    // The fragment holds nothing but one image and a hard space, so the bitmap beside it is used
    // rather than the web address.
    mime.setHtml("<html><body><!--StartFragment--><img src=\"https://x.org/a.png\">&nbsp;</body></html>");
    mime.setData("image/png", png_bytes(picture));
    const QString result = paste(CARET, mime);
    ASSERT_EQ(host->saved.size(), 1);
    // JPEG has no transparency, so a fully transparent picture has to be laid on white before it
    // is stored.
    EXPECT_EQ(host->saved[0].pixelColor(2, 2), QColor(Qt::white)); // transparency on white
    EXPECT_TRUE(host->imported.isEmpty());                         // the HTML was not imported
    // The markup holds the key the host gave, then a made-up name of 32 hex digits, then the size
    // 6x4. The key is escaped because its dot would otherwise match any character.
    const QRegularExpression shape("^!\\[img:" + QRegularExpression::escape(host->next_saved_key) +
                                   "\\?[0-9a-f]{32}\\.jpg\\?6x4");
    EXPECT_TRUE(shape.match(editor->get_content()).hasMatch()) << result.toStdString();

    // In text-only mode no picture is pasted.
    host->saved.clear();
    QMimeData only_picture;
    only_picture.setData("image/png", png_bytes(picture));
    EXPECT_EQ(paste(CARET, only_picture, true), CARET);
    EXPECT_TRUE(host->saved.isEmpty());
}

TEST_F(PasteTest, FileListsGoToTheHostUnlessTextOnlyOrInAnAiBlock)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.png"), b = dir.filePath("b.txt");
    for (const QString &f : {a, b}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QMimeData mime;
    // The third file is never created, so it has to be missing from the list the host gets.
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(dir.filePath("gone.png"))});
    // A bitmap lies beside the file list. The files win, and the check that nothing was saved
    // further down covers this paste too.
    mime.setData("image/png", png_bytes(picture));
    paste(CARET, mime);
    ASSERT_EQ(host->dropped.size(), 1);
    EXPECT_EQ(host->dropped[0], (QStringList{a, b}));

    host->dropped.clear();
    EXPECT_EQ(paste(CARET, mime, true), CARET);
    EXPECT_TRUE(host->dropped.isEmpty());
    EXPECT_TRUE(host->saved.isEmpty());

    // Inside an AI answer block neither files nor pictures make objects.
    const QString block =
        "X" + CARET + "\n" +
        ai_object_markup(OBJECT_AI_CONFIRM, "fedcba9876543210fedcba9876543210", ai_test_messages("q", "X"));
    load("A\n" + block + "\nB");
    // If the caret were not inside the answer block, the pastes below would test an ordinary
    // paragraph.
    ASSERT_FALSE(editor->in_ai_confirm().isEmpty());
    editor->paste_mime(&mime, false);
    QMimeData only_picture;
    only_picture.setData("image/png", png_bytes(picture));
    editor->paste_mime(&only_picture, false);
    EXPECT_TRUE(host->dropped.isEmpty());
    EXPECT_TRUE(host->saved.isEmpty());

    // Web addresses are no file list.
    QMimeData web;
    // The address is not local, so the plain text beside it is pasted.
    web.setUrls({QUrl("https://x.org/a.png")});
    web.setText("https://x.org/a.png");
    EXPECT_EQ(paste(CARET, web), "https://x.org/a.png" + CARET);
    EXPECT_TRUE(host->dropped.isEmpty());
}

TEST_F(PasteTest, RtfIsReadBeforeThePlainText)
{
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 {\\b bold} and {\\i it}\\par}";
    QMimeData mime;
    mime.setData("text/rtf", rtf);
    // The closing \par gives the line break at the end.
    EXPECT_EQ(paste(CARET, mime), "**bold** and *it*\n" + CARET);
    QMimeData both;
    both.setData("text/rtf", rtf);
    both.setText("plain");
    EXPECT_EQ(paste(CARET, both), "**bold** and *it*\n" + CARET);
    QMimeData not_rtf;
    // The data is labelled RTF but lacks the {\rtf opening, so the plain text is used.
    not_rtf.setData("text/rtf", "plain words");
    not_rtf.setText("plain");
    EXPECT_EQ(paste(CARET, not_rtf), "plain" + CARET);
}

TEST_F(PasteTest, PlainPasteShowsAsTheCardSummaryReadsIt)
{
    // The editor's words and the list's plain text of the pasted line agree.
    paste_plain(CARET, "the snake_case_name of `a[1](2)`");
    const QString sheet = editor->get_content();
    EXPECT_EQ(TkqMarkdownUtils::text_without_markup(sheet, true, false, false, false),
              "the snake_case_name of a[1](2)");
    // What the editor shows: its text items without the hidden marks.
    const RtDocument &doc = editor->document();
    // Gathers the text a reader sees by leaving out the items that are marks and the backslashes
    // that escape them.
    QString shown;
    for (int i = 0; i < doc.item_count(); ++i)
        if (doc.is_text_item(i) && !TkqMarkdownUtils::is_flag(doc.item_style(i)) &&
            doc.item_style(i) != STYLE_ESCAPE_FLAG) {
            // If the underscores in the name were taken for marks, "case" would stand in an italic
            // item of its own.
            EXPECT_NE(doc.item_style(i), STYLE_ITALIC) << doc.item_text(i).toStdString();
            shown += doc.item_text(i);
        }
    EXPECT_EQ(shown, "the snake_case_name of a[1](2)");
}

TEST_F(PasteTest, RtfPicturesAndTablesBecomeObjects)
{
    QImage picture(5, 3, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    const QByteArray png = png_bytes(picture);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG");
    // Holds a PNG as hex digits, a table of two rows and a JPEG. The JPEG comes in the \shppict
    // form, followed by a \nonshppict metafile that repeats the picture for older readers.
    const QByteArray rtf = "{\\rtf1\\ansi Before\\par{\\pict\\pngblip\\picw5\\pich3 " + png.toHex() +
                           "}\\par\\trowd\\cellx1000\\cellx2000\\pard\\intbl {\\b H1}\\cell H2\\cell\\row"
                           "\\trowd\\cellx1000\\cellx2000\\pard\\intbl a\\cell b\\par c\\cell\\row\\pard "
                           "{\\*\\shppict{\\pict\\jpegblip " +
                           jpeg.toHex() + "}}{\\nonshppict{\\pict\\wmetafile8 0100}}After\\par}";
    QMimeData mime;
    mime.setData("text/rtf", rtf);
    mime.setText("plain fallback");
    paste(CARET, mime);
    // Each picture went to the host as a file of its own kind.
    ASSERT_EQ(host->imported.size(), 2);
    EXPECT_TRUE(host->imported[0].endsWith(".png")) << host->imported[0].toStdString();
    EXPECT_TRUE(host->imported[1].endsWith(".jpg")) << host->imported[1].toStdString();
    const QStringList lines = editor->get_content().split('\n');
    ASSERT_GE(lines.size(), 4) << editor->get_content().toStdString();
    EXPECT_EQ(lines[0], "Before") << editor->get_content().toStdString();
    // The host numbers its keys, so the first is a 1 filled up with zeros to 32 digits and the
    // JPEG further down ends in 2.
    EXPECT_TRUE(lines[1].startsWith("![img:" + QString("%1").arg(1, 32, 10, QLatin1Char('0'))))
        << lines[1].toStdString();
    // The table's line is searched for rather than counted, so blank lines around the objects do
    // not matter.
    const int at = int(lines.indexOf(QRegularExpression("^!\\[tbl:.*")));
    ASSERT_GE(at, 0) << editor->get_content().toStdString();
    std::unique_ptr<TkqTable> table;
    ASSERT_TRUE(TkqMarkdownUtils::extract_table(lines[at], table));
    ASSERT_EQ(table->row_count(), 2);
    ASSERT_EQ(table->col_count(), 2);
    EXPECT_EQ(table->get_cell(0, 0), "**H1**");
    EXPECT_EQ(table->get_cell(0, 1), "H2");
    EXPECT_EQ(table->get_cell(1, 0), "a");
    // A \par inside a cell is a break within that cell and must not start a new row or paragraph.
    EXPECT_EQ(table->get_cell(1, 1), "b\nc");
    EXPECT_TRUE(editor->get_content().contains("![img:" + QString("%1").arg(2, 32, 10, QLatin1Char('0'))));
    EXPECT_TRUE(editor->get_content().contains("After"));

    // Broken RTF gives the text it can.
    QMimeData broken;
    // Both groups are left open and the picture stops after four bytes. The text before it, with
    // its trailing space, is still pasted and the picture leaves nothing.
    broken.setData("text/rtf", "{\\rtf1 kept {\\pict\\pngblip 89504e47");
    EXPECT_EQ(paste(CARET, broken), "kept " + CARET);
}

TEST_F(PasteTest, ALongPasteGoesInInStepsWithTheSameResult)
{
    // Long pastes are re-styled in steps; the document must be the one a
    // single insertion makes (tables on lines of their own included), and
    // one Undo takes it all back.
    const QStringList kinds = {"# Head",
                               "- item **b**",
                               "  - inner",
                               "1. one",
                               "2. two",
                               "> quote",
                               "plain *i* text",
                               "[l](https://x.org) after",
                               "Note[^a] here",
                               "| h | i |\n| --- | --- |\n| 1 | 2 |",
                               ""};
    QString text;
    // Goes round the eleven kinds about 36 times. The last kind is empty and adds a blank line.
    // "Note[^a] here" thus comes up many times, while its single definition stands near the end of
    // the text.
    for (int i = 0; i < 400; ++i)
        text += kinds[i % kinds.size()] + "\n";
    text += "[^a]: the note\nlast line";
    load("before\nab" + CARET + "cd\nafter");
    QMimeData mime;
    mime.setText(text);
    editor->paste_mime(&mime, false);

    auto single = make_editor();
    single->load_content("before\nabcd\nafter");
    // Positions start at 1: "before" and its break take seven and "ab" two, so the caret between
    // "ab" and "cd" is at 10.
    single->set_sel_bounds(10, 10);
    TkqPasteTarget target;
    // The caret stands after "ab", not at the start of a paragraph. The fitting must know this,
    // because the first pasted line is a heading and needs a line of its own.
    target.at_para_start = false;
    const QString fitted = paste_to_sheet_text(text, true, target).text;
    // Inserts the fitted text in one call and leaves the caret behind it, at 10 plus its length.
    single->insert_and_scan(fitted, 10, 0, 10 + int(fitted.size()));
    EXPECT_EQ(editor->get_content(), single->get_content());
    // Both are the document a load of the same text builds.
    auto loaded = make_editor();
    loaded->load_content(editor->get_content());
    // Equal content is not enough, since steps could leave items split or styled differently.
    // Comparing item by item with a fresh load catches that.
    const std::vector<ItemDump> want = dump_items(loaded->document());
    for (TkqRVEditor *e : {editor.get(), single.get()}) {
        const std::vector<ItemDump> got = dump_items(e->document());
        // The sizes must agree before the loop uses one index for both lists.
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], want[i]) << "item " << i;
    }
    // The definition line is gone, and the "cd" that stood after the caret now follows the last
    // pasted line.
    EXPECT_TRUE(editor->get_content().endsWith("last linecd\nafter"));
    editor->Undo();
    EXPECT_EQ(editor->get_content(), "before\nabcd\nafter");
}

TEST_F(PasteTest, ThroughTheRealClipboard)
{
    load("a" + CARET);
    // Handed over to the clipboard, which deletes it, so it cannot be on the stack.
    auto *mime = new QMimeData;
    mime->setText("b");
    QGuiApplication::clipboard()->setMimeData(mime);
    editor->paste_and_scan(false);
    EXPECT_EQ(now(), "ab" + CARET);
}

TEST_F(PasteTest, SentTextStandsOnLinesOfItsOwnAndIsSelected)
{
    load("ab" + CARET + "cd");
    editor->send_text("one\ntwo");
    const QString text = editor->get_content();
    // The line is split at the caret: "ab" stays above the sent text and "cd" moves below it.
    EXPECT_TRUE(text.startsWith("ab\none\ntwo\n")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("cd"));
    int s = 0, e = 0;
    bool inv = false;
    editor->get_sel_bounds(s, e, inv);
    // The selection covers the sent text without the breaks added around it.
    EXPECT_EQ(editor->range_text(s, e, true), "one\ntwo");

    // Into an empty sheet, and continuing a list.
    load(CARET);
    editor->send_text("a\n\n\nb");
    // Sent text is fitted like pasted text: two blank lines shrink to one, and in the list below
    // "- y" joins the caret's item as "- xy".
    EXPECT_TRUE(editor->get_content().startsWith("a\n\nb\n")) << editor->get_content().toStdString();
    load("- x" + CARET);
    editor->send_text("- y\n  - z");
    EXPECT_TRUE(editor->get_content().startsWith("- xy\n\t- z\n")) << editor->get_content().toStdString();
}

TEST_F(PasteTest, DropsReachTheHostOnlyWhileEnabled)
{
    // Raising the signal by hand stands for a drop and checks that it is connected through to the
    // host.
    emit editor->files_dropped({"/a.png"});
    ASSERT_EQ(host->dropped.size(), 1);
    editor->setEnabled(false);
    // Called directly while disabled, so the handler itself has to refuse. The count stays at the
    // one file from before.
    editor->on_drop_file("/b.png");
    EXPECT_EQ(host->dropped.size(), 1);
}

} // namespace clipboard_paste_test
