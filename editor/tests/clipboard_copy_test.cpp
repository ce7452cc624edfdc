// Copy, cut and delete in the sheet editor, read back from the real
// clipboard; the round trip of every object kind through the own format
// into another editor; pasted pictures taken into the attachment store.

#include "clipboard_host.h"
#include "sheet_pieces.h"

#include "core/clipboard.h"
#include "core/options.h"
#include "editor/html_import.h"
#include "library/markdown_utils.h"
#include "library/attachments.h"
#include "library/sheet_text.h"
#include "library/table.h"
#include "library/tests/library_fixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>

namespace clipboard_copy_test {

using marked_text::CARET;
using marked_text::SEL_END;
using marked_text::SEL_START;

// Copies from an editor and reads the result back in its different forms: plain text, HTML,
// picture and the editor's own format. CopyTest drives one editor and starts each test with a
// sentinel on the clipboard, so that old content cannot pass for a fresh copy. ClipboardStoreTest
// adds a real attachment store and two editors sharing one host, copying in the first and pasting
// in the second. Call clip() again after every copy, since the data behind an earlier pointer may
// have been replaced.
const QMimeData *clip()
{
    return QGuiApplication::clipboard()->mimeData();
}

void put_sentinel()
{
    // The clipboard takes ownership of the data, so it must be on the heap and is not deleted
    // here.
    auto *mime = new QMimeData;
    mime->setText("sentinel");
    QGuiApplication::clipboard()->setMimeData(mime);
}

class CopyTest : public ClipboardEditorTest
{
protected:
    void SetUp() override
    {
        ClipboardEditorTest::SetUp();
        put_sentinel();
    }
    // Gives an object the keyboard focus, which is what makes copy_sel and cut_sel act on it
    // instead of on a text selection. The window is activated first because a widget gets real
    // focus only in an active window, and the events must run before the editor knows of it. A
    // failed ASSERT_EQ leaves this helper, not the test that called it.
    void focus(TkqAttachmentItem *control)
    {
        QApplication::setActiveWindow(editor.get());
        control->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        ASSERT_EQ(editor->selected_control(), control);
    }
    // Returns the first object in item order that is a T or derived from it, or null. Callers
    // assert on the result before they use it.
    template <class T>
    T *first_control()
    {
        for (int i = 0; i < editor->document().item_count(); ++i)
            if (auto *c = qobject_cast<T *>(editor->document().item_control(i)))
                return c;
        return nullptr;
    }
};

TEST_F(CopyTest, SelectionKeepsTheBlockItStartsIn)
{
    struct Case {
        const char *name;
        QString sheet;
        QString own;
    };
    // The own form begins with the mark of the block or style the selection starts in, even though
    // the mark was not selected. "cd" out of a code line gives "`` cd", and out of inline code it
    // gives "`cd" with no closing mark.
    const Case cases[] = {
        {"middle of a code line", "`` ab" + SEL_START + "cd" + SEL_END + "ef", "`` cd"},
        {"inside inline code", "x `ab" + SEL_START + "cd" + SEL_END + "` y", "`cd"},
        {"two lines with a mark", "a" + SEL_START + "b **c**\nd" + SEL_END, "b **c**\nd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        load(c.sheet);
        editor->copy_sel();
        EXPECT_EQ(clipboard_own_text(clip()), c.own);
        EXPECT_TRUE(clip()->hasHtml());
        EXPECT_TRUE(clip()->hasText());
    }
    // Pasted into an empty editor, the copied code stays a code line.
    load(CARET);
    load("`` ab" + SEL_START + "cd" + SEL_END + "ef");
    editor->copy_sel();
    // Emptying the editor does not touch the clipboard, so the copy made from the previous sheet
    // can still be pasted.
    load(CARET);
    editor->paste_and_scan(false);
    EXPECT_EQ(editor->get_content(), "`` cd");
}

TEST_F(CopyTest, ImageGoesAsTheOriginalPictureWithItsMarkup)
{
    const QString markup = sheet_pieces::image("?n.png?40x30?small");
    load("a" + markup + "b" + CARET);
    auto *image = first_control<TkqAttachmentItem>();
    ASSERT_NE(image, nullptr);
    focus(image);
    // Showing the sheet may already have asked the host for a picture. Clearing the list leaves
    // just the request the copy makes.
    host->loaded_sizes.clear();
    editor->copy_sel();
    // The markup shows the picture as "small", yet the copy asks for the original.
    EXPECT_EQ(host->loaded_sizes, QStringList{"original"});
    EXPECT_TRUE(clip()->hasImage());
    // 40 by 30 is the picture_size the host uses for the pictures it hands out.
    EXPECT_EQ(qvariant_cast<QImage>(clip()->imageData()).size(), QSize(40, 30));
    EXPECT_EQ(clipboard_own_text(clip()), markup);
}

TEST_F(CopyTest, LinkFormsAndTheEscapedAddress)
{
    load("a" + link_markup("text", "", "") + CARET);
    auto *link = first_control<TkqLinkItem>();
    ASSERT_NE(link, nullptr);
    editor->copy_control(link);
    // With no address the plain text is the label alone; with one, as below, the address follows
    // in brackets.
    EXPECT_EQ(clip()->text(), "text");
    EXPECT_EQ(clipboard_own_text(clip()), link_markup("text", "", ""));

    load("a" + link_markup("t<x>", "https://x.org/?a=\"b\"&c", "T'") + CARET);
    // The sheet was loaded anew, so the control is looked up again rather than reusing the earlier
    // pointer.
    editor->copy_control(first_control<TkqLinkItem>());
    EXPECT_EQ(clip()->text(), "t<x>(https://x.org/?a=\"b\"&c)");
    const QString html = clip()->html();
    // Plain text keeps the characters as typed, while HTML must escape them in the attributes as
    // well as in the label. Otherwise the quote inside the address would end the href early.
    EXPECT_TRUE(html.contains("<a href=\"https://x.org/?a=&quot;b&quot;&amp;c\" title=\"T&#x27;\">t&lt;x&gt;</a>"))
        << html.toStdString();
}

TEST_F(CopyTest, FootnoteFormsAndCutDeletesTheControl)
{
    const QString markup = footnote_markup("a <note>");
    load("x" + markup + CARET);
    auto *footnote = first_control<TkqFootnoteItem>();
    ASSERT_NE(footnote, nullptr);
    focus(footnote);
    editor->cut_sel();
    EXPECT_EQ(clip()->text(), "a <note>");
    // In HTML the note becomes an entry of a list with a link back to its reference, and its angle
    // brackets are escaped.
    EXPECT_TRUE(clip()->html().contains("<li id=\"fn1\">a &lt;note&gt;<a href=\"#ref1\">"));
    EXPECT_EQ(clipboard_own_text(clip()), markup);
    EXPECT_EQ(editor->get_content(), "x");
}

TEST_F(CopyTest, CellRangesAndWholeTables)
{
    const QString table = sheet_pieces::table({{"h1", "h2"}, {"a", "b"}, {"c", "**d**"}});
    load(table + "\nafter" + CARET);
    // The numbers are the item, the first row and column, then how many rows and columns. This
    // takes two rows from row 1 on, leaving out the header.
    editor->select_cell_range(0, 1, 0, 2, 2);
    editor->copy_sel();
    // A pipe table needs a header row, so a range without the table's own header gets an empty
    // one.
    EXPECT_EQ(clip()->text(), "| | |\n| --- | --- |\n| a | b |\n| c | **d** |\n");
    // Part of a table has no own form. The range over the full three rows below does, and it
    // equals the table's markup.
    EXPECT_EQ(clipboard_own_text(clip()), QString());
    EXPECT_TRUE(clip()->html().contains("<td>"));

    editor->select_cell_range(0, 0, 0, 3, 2);
    editor->copy_sel();
    EXPECT_EQ(clipboard_own_text(clip()), table);
    EXPECT_TRUE(clip()->text().startsWith("| h1 | h2 |\n| --- | --- |\n| a | b |\n"));
    EXPECT_TRUE(clip()->html().contains("<th>"));

    // Cut with a cell range does nothing; neither does delete.
    put_sentinel();
    editor->cut_sel();
    editor->del_sel();
    EXPECT_EQ(clip()->text(), "sentinel");
    EXPECT_EQ(editor->get_content(), table + "\nafter");
}

TEST_F(CopyTest, CutTheSelectionIsOneUndoStep)
{
    load("ab" + SEL_START + "cd" + SEL_END + "ef");
    editor->cut_sel();
    EXPECT_EQ(clip()->text(), "cd");
    // The caret ends up where the cut text began.
    EXPECT_EQ(now(), "ab" + CARET + "ef");
    editor->Undo();
    EXPECT_EQ(editor->get_content(), "abcdef");
}

// With a real attachment store in a fresh data folder.
class ClipboardStoreTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        init_option();
        option().set_add_image_type(-1);
        ASSERT_TRUE(attachments().check_folders());
        host = std::make_shared<ClipboardHost>();
        from = ClipboardEditorTest::make_editor();
        to = ClipboardEditorTest::make_editor();
        from->set_delegate(host);
        to->set_delegate(host);
    }
    // Takes things down in the reverse order of SetUp: the editors go first and pending events run
    // while the store and the options still exist.
    void TearDown() override
    {
        from.reset();
        to.reset();
        QCoreApplication::processEvents();
        finalize_attachments();
        free_option();
        LibraryTest::TearDown();
    }
    QString png(const QString &name, QSize size = {5, 4})
    {
        const QString path = files.filePath(name);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        image.save(path, "PNG");
        return path;
    }
    // Puts a small picture into the store and returns its key. It uses EXPECT_TRUE because the
    // ASSERT macros need a function that returns void.
    QString stored_key()
    {
        QString key, name;
        int w = 0, h = 0;
        EXPECT_TRUE(attachments().add_image(png("p.png"), false, true, key, name, w, h));
        return key;
    }
    static int attachment_rows() { return scalar("SELECT COUNT(*) FROM attachments").toInt(); }

    QTemporaryDir files;
    std::shared_ptr<ClipboardHost> host;
    std::unique_ptr<TkqRVEditor> from, to;
};

TEST_F(ClipboardStoreTest, EveryObjectKindSurvivesTheRoundTrip)
{
    const QString key = stored_key();
    const QString sheet = "# Head **b**\n- item *i* " + image_markup(key, "p.png", 5, 4, "small") + "\n\t- sub " +
                          link_markup("l", "https://x.org", "t") + "\n1. one\n> quote " +
                          footnote_markup("note **x**") + "\n`` code\n%% comment\n" +
                          sheet_pieces::table({{"h", "i"}, {"1", "2"}}) + "\nend ~~s~~ `c`";
    from->load_content(sheet);
    const int last = from->get_last_pos();
    // Positions start at 1. The first range is the whole sheet, while the others start and end
    // inside it, so that blocks are cut in the middle.
    const std::pair<int, int> ranges[] = {{1, last}, {3, last - 2}, {4, 30}};
    for (auto [s, e] : ranges) {
        // Packs both ends into one number for the failure message: 4 and 30 show as 4030.
        SCOPED_TRACE(s * 1000 + e);
        from->set_sel_bounds(s, e);
        // Read before the copy, because copying can move the start of the selection.
        const QString expected = from->range_text(s, e, true);
        from->copy_sel();
        int cs = 0, ce = 0;
        bool inv = false;
        from->get_sel_bounds(cs, ce, inv);
        const QString copied = from->range_text(cs, ce, true); // the copy may widen over a marker
        to->load_content(QString());
        to->set_sel_bounds(1, 1);
        to->paste_and_scan(false);
        EXPECT_EQ(to->get_content(), copied);
        // Widening adds at the front, so the range first asked for must still be the tail of what
        // was copied.
        EXPECT_TRUE(copied.endsWith(expected));
    }
}

TEST_F(ClipboardStoreTest, PastedKeysAreImportedFromTheCopiedFilesAndGivenUpOnFailure)
{
    const QString good = "0123456789abcdef0123456789abcd01.png";
    const QString broken = "0123456789abcdef0123456789abcd02.png";
    const QString good_file = png(good);
    const QString broken_file = files.filePath(broken);
    {
        QFile f(broken_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The length is given because the data holds zero bytes; without it the array would end at
        // the first of them.
        f.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\0", 12)); // a picture by its head, unreadable
    }
    const QString img_good = image_markup(good, "g.png", 5, 4, "small");
    const QString img_broken = image_markup(broken, "b.png", 5, 4, "small");
    auto html_for = [](const QStringList &paths) {
        QString html = "<html><body>";
        for (const QString &p : paths)
            html += "<img src=\"" + QUrl::fromLocalFile(p).toString() + "\">";
        return html + "</body></html>";
    };

    // One key: imported under a new key that replaces the old one.
    {
        QMimeData mime;
        const QString own = "x " + img_good;
        // The own format is UTF-16, two bytes for each unit of the string.
        QByteArray bytes(reinterpret_cast<const char *>(own.utf16()), own.size() * 2);
        mime.setData(kOwnClipboardFormat, bytes);
        mime.setHtml(html_for({good_file}));
        to->load_content(QString());
        to->set_sel_bounds(1, 1);
        to->paste_mime(&mime, false);
        TkqStringArray keys;
        TkqMarkdownUtils::get_all_images(to->get_content(), keys);
        // Stops before keys[0] is read from an empty list.
        ASSERT_EQ(keys.size(), 1);
        EXPECT_NE(keys[0], good);
        EXPECT_FALSE(attachments().get_attachment_filename(keys[0], false).isEmpty());
        EXPECT_TRUE(to->get_content().startsWith("x "));
    }

    // Half-way failure: what was imported is given up and deleted; the HTML
    // is pasted instead.
    const int rows = attachment_rows();
    QMimeData mime;
    const QString own = img_good + img_broken;
    QByteArray bytes(reinterpret_cast<const char *>(own.utf16()), own.size() * 2);
    mime.setData(kOwnClipboardFormat, bytes);
    mime.setHtml(html_for({good_file, broken_file}));
    to->load_content(QString());
    to->set_sel_bounds(1, 1);
    to->paste_mime(&mime, false);
    // The rows were counted after the single import above, so an equal number means the good
    // picture's row was taken back once the broken one failed.
    EXPECT_EQ(attachment_rows(), rows);
    EXPECT_FALSE(to->get_content().contains(good));
    // Two in total also shows that the single key above was imported without going through the
    // host.
    EXPECT_EQ(host->imported.size(), 2); // the HTML import hands both pictures to the host

    // A file:// link to a file that is no picture is never mapped to a key.
    const QString fake = files.filePath("0123456789abcdef0123456789abcd03.png");
    {
        QFile f(fake);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("secret text");
    }
    // The name fits the key exactly, so it is the content that rules the file out.
    EXPECT_TRUE(images_from_clipboard_html(html_for({fake}), {"0123456789abcdef0123456789abcd03.png"}).isEmpty());
    // A key that matches no file has no entry, and value() then gives an empty string.
    EXPECT_TRUE(images_from_clipboard_html(html_for({good_file}), {"../x", good}).value("../x").isEmpty());
    EXPECT_EQ(images_from_clipboard_html(html_for({good_file}), {good}).value(good), good_file);
}

} // namespace clipboard_copy_test
