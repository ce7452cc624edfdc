/*
 * Checks a one-line editor that keeps its text as markup and shows it as styled items. Text
 * arrives by typing, load_content() or pasting, is scanned for marks, and is read back through
 * get_content() while the document's items show the styling. Most tests therefore compare both the
 * text and the item list. The others cover undo, the clipboard forms, password masking, selection
 * positions, the placeholder and the keys offered to the owner. Clipboard tests share the
 * application's one clipboard, so each fills it just before it pastes or copies.
 */
#include "core/clipboard.h"
#include "library/sheet_text_styles.h"
#include "ui/single_line_editor.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QInputMethodEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace single_line_editor_test {

using Items = std::vector<std::pair<QString, int>>;

// Reads the document as pairs of text and style number, which shows where a scan has split the
// line as well as how it styled each part.
Items items_of(const TkqRVSingleLineEditor &field)
{
    Items out;
    const RtDocument &doc = field.document();
    for (int i = 0; i < doc.item_count(); ++i)
        out.emplace_back(doc.item_text(i), doc.item_style(i));
    return out;
}

// Turns items into one string, so that a failed comparison prints both lists in readable form. The
// quotes make blanks at the ends of an item visible, as in 'a ' 0; '**' 16; for the start of a
// bold span.
std::string dump(const Items &items)
{
    std::string s;
    for (const auto &[text, style] : items)
        s += "'" + text.toStdString() + "' " + std::to_string(style) + "; ";
    return s;
}

std::unique_ptr<TkqRVSingleLineEditor> make_field()
{
    // The field has neither owner nor parent, so the unique_ptr is the only thing that deletes it.
    auto field = std::make_unique<TkqRVSingleLineEditor>(nullptr, nullptr);
    field->resize(300, 24);
    return field;
}

// Typed through real key events into a focused field.
void type_into(TkqRVSingleLineEditor &field, const QString &text)
{
    field.show();
    field.setFocus();
    QTest::keyClicks(&field, text);
}

void put_text_on_clipboard(const QString &text)
{
    auto *mime = new QMimeData;
    mime->setText(text);
    // The clipboard takes ownership of the mime object, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(mime);
}

// One input with the items expected from it. The typed text doubles as the expected content,
// because scanning may style the marks but must not change a character.
struct TypedCase {
    const char *name;
    QString typed;
    Items items;
};

TEST(SingleLineEditorTest, TypedMarksBecomeStyledItemsAndReadBack)
{
    // In these cases a mark's style number is one above that of the text it encloses: bold 15 and
    // 16, italic 17 and 18, code 27 and 28. Three stars in a row are split into the closing ** and
    // an opening *. A backslash takes the meaning from the star after it, so that star stays in a
    // plain item.
    const std::vector<TypedCase> cases = {
        {"bold", QStringLiteral("a **b** c"), {{"a ", 0}, {"**", 16}, {"b", 15}, {"**", 16}, {" c", 0}}},
        {"italic after bold",
         QStringLiteral("**x***y*"),
         {{"**", 16}, {"x", 15}, {"**", 16}, {"*", 18}, {"y", 17}, {"*", 18}}},
        {"code, comment, deleted, highlighted",
         QStringLiteral("`c` ++m++ ~~d~~ ::h::"),
         {{"`", 28},
          {"c", 27},
          {"`", 28},
          {" ", 0},
          {"++", 32},
          {"m", 31},
          {"++", 32},
          {" ", 0},
          {"~~", 34},
          {"d", 33},
          {"~~", 34},
          {" ", 0},
          {"::", 36},
          {"h", 35},
          {"::", 36}}},
        {"escape", QStringLiteral("\\*a"), {{"\\", 22}, {"*a", 0}}},
        {"unclosed mark styles the rest", QStringLiteral("a **b c"), {{"a ", 0}, {"**", 16}, {"b c", 15}}},
        {"URL inside code keeps the URL style",
         QStringLiteral("`http://a.b c`"),
         {{"`", 28}, {"http://a.b", 20}, {" c", 27}, {"`", 28}}},
        {"block prefixes stay plain", QStringLiteral("# a"), {{"# a", 0}}},
    };
    for (const TypedCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with a new field, so no text or style carries over from the one before.
        auto field = make_field();
        type_into(*field, c.typed);
        EXPECT_EQ(dump(items_of(*field)), dump(c.items));
        EXPECT_EQ(field->get_content(), c.typed);
        // Loading the text gives the same items.
        auto loaded = make_field();
        // Typing scans after single keys while loading sees the whole line at once; both have to
        // end in the same items.
        loaded->load_content(c.typed);
        EXPECT_EQ(dump(items_of(*loaded)), dump(c.items));
        EXPECT_EQ(loaded->get_content(), c.typed);
    }
}

TEST(SingleLineEditorTest, LoadKeepsTheFirstLineAndObjectMarkupStaysText)
{
    auto field = make_field();
    field->load_content(QStringLiteral("a\nb"));
    EXPECT_EQ(field->get_content(), QStringLiteral("a"));
    EXPECT_EQ(field->document().para_count(), 1);

    // Markup that names an image must not become an object in this field, so each resulting item
    // is checked to be text.
    const QString image = QStringLiteral("![img:0123456789abcdef0123456789ABCDEF?n]");
    auto objects = make_field();
    objects->load_content(image);
    EXPECT_EQ(objects->get_content(), image);
    for (int i = 0; i < objects->document().item_count(); ++i)
        EXPECT_TRUE(objects->document().is_text_item(i));
    // Typed, the same markup stays text too.
    auto typed = make_field();
    type_into(*typed, image);
    EXPECT_EQ(typed->get_content(), image);
    for (int i = 0; i < typed->document().item_count(); ++i)
        EXPECT_TRUE(typed->document().is_text_item(i));
}

TEST(SingleLineEditorTest, OneUndoTakesTheEditWithItsRescanAndRedoBringsBoth)
{
    auto field = make_field();
    field->load_content(QStringLiteral("*a"));
    field->show();
    field->setFocus();
    // Positions count from 1, so 3 is the place after the two characters of "*a", and the next key
    // is added at the end.
    field->set_sel_bounds(3, 3, false);
    const Items before = items_of(*field);
    // The unclosed star already styles the "a", so the state to return to is itself a styled one.
    ASSERT_EQ(dump(before), dump({{"*", 18}, {"a", 17}}));

    QTest::keyClicks(field.get(), QStringLiteral("*"));
    const Items after = items_of(*field);
    ASSERT_EQ(dump(after), dump({{"*", 18}, {"a", 17}, {"*", 18}}));

    field->Undo();
    EXPECT_EQ(dump(items_of(*field)), dump(before));
    // With the one step undone nothing is left, which shows that load_content() and the re-scan
    // add no undo steps of their own.
    EXPECT_FALSE(field->can_undo());
    field->Redo();
    EXPECT_EQ(dump(items_of(*field)), dump(after));
    EXPECT_FALSE(field->can_redo());

    // A typed "x" that a re-scan styles goes with its styling as well.
    auto plain = make_field();
    type_into(*plain, QStringLiteral("**"));
    QTest::keyClicks(plain.get(), QStringLiteral("x"));
    ASSERT_EQ(dump(items_of(*plain)), dump({{"**", 16}, {"x", 15}}));
    // Takes back only the "x"; the two stars typed before it stay, still in the style of a mark.
    plain->Undo();
    EXPECT_EQ(dump(items_of(*plain)), dump({{"**", 16}}));
}

TEST(SingleLineEditorTest, PastesTakeTheFirstUsableFormAsOneLine)
{
    auto field = make_field();
    field->show();
    // The pair \r\n has to give one space, not two, just like the lone \n.
    put_text_on_clipboard(QStringLiteral("one\r\ntwo\nthree"));
    field->paste_and_scan();
    EXPECT_EQ(field->get_content(), QStringLiteral("one two three"));

    // HTML is read into marks, and what it names is never fetched.
    auto html = make_field();
    auto *mime = new QMimeData;
    // The title and the image must leave nothing behind in the text, and the bold and italic runs
    // become marks directly next to each other.
    mime->setHtml(QStringLiteral("<html><head><title>t</title></head><body><b>x</b><i>y</i>"
                                 "<img src=\"http://127.0.0.1:1/never\"></body></html>"));
    QApplication::clipboard()->setMimeData(mime);
    html->paste_and_scan();
    EXPECT_EQ(html->get_content(), QStringLiteral("**x***y*"));
    EXPECT_EQ(dump(items_of(*html)), dump({{"**", 16}, {"x", 15}, {"**", 16}, {"*", 18}, {"y", 17}, {"*", 18}}));

    // The program's own format comes before plain text.
    auto own = make_field();
    // The clipboard holds two different texts here, so the content shows which of the forms was
    // used.
    set_clipboard(QStringLiteral("plain"), QString(), QStringLiteral("**own**"));
    own->paste_and_scan();
    EXPECT_EQ(own->get_content(), QStringLiteral("**own**"));

    // RTF alone goes through the RTF reader; line breaks become spaces.
    auto rtf = make_field();
    auto *rich = new QMimeData;
    // Only the RTF form is set. The \par between the two runs becomes the single space before *c*.
    rich->setData(QStringLiteral("text/rtf"), QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}}a {\\b b}\\par {\\i c}}"));
    QApplication::clipboard()->setMimeData(rich);
    rtf->paste_and_scan();
    EXPECT_EQ(rtf->get_content(), QStringLiteral("a **b** *c*"));

    // One paste, one undo step with its styling.
    own->Undo();
    EXPECT_EQ(own->get_content(), QString());
}

TEST(SingleLineEditorTest, HtmlToMarkupCases)
{
    // Besides the marks, the cases cover what has to vanish: list numbers marked to be ignored,
    // zero-width spaces and style sheets. Entities are decoded, a line break inside a paragraph
    // becomes a space, and input without a tag gives an empty result instead of its own text.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("<p><strong>a</strong>,<em>b</em>,<s>c</s>,<code>d</code></p>"),
         QStringLiteral("**a**,*b*,~~c~~,`d`")},
        {QStringLiteral("<p><span style=\"mso-list:Ignore\">1.</span>item</p>"), QStringLiteral("item")},
        {QStringLiteral("<p>a &amp; b\u200B</p>"), QStringLiteral("a & b")},
        {QStringLiteral("<head><style>p{}</style></head><p>x\ny</p>"), QStringLiteral("x y")},
        {QStringLiteral("no tags at all"), QString()},
    };
    for (const auto &[html, markup] : cases)
        EXPECT_EQ(single_line_html_to_markup(html), markup) << html.toStdString();
}

TEST(SingleLineEditorTest, PasswordMasksOfEqualLengthPaintAlikeWhateverTheLetters)
{
    // Narrow and wide letters: were the masks placed by the letters' widths,
    // the word's shape would show through.
    auto paint = [](const QString &text, const QString &mask) {
        auto field = make_field();
        // The mask is set before the typing, so the letters are entered into a field that is
        // already a password field.
        field->set_password_char_value(mask);
        type_into(*field, text);
        // Without the focus, a blinking caret cannot be what makes two images differ.
        field->clearFocus();
        return field->render_image();
    };
    // Both words have six characters, so equal masks must give equal images.
    EXPECT_EQ(paint(QStringLiteral("il1.jt"), QStringLiteral("*")),
              paint(QStringLiteral("WMm@QW"), QStringLiteral("*")));
    // The counterpart with seven characters against six: it shows that the images do depend on the
    // text, so the equality above means something.
    EXPECT_NE(paint(QStringLiteral("il1.jt"), QStringLiteral("*")),
              paint(QStringLiteral("il1.jtx"), QStringLiteral("*")));
    // Without a mask the same two words must differ, which rules out a field that paints nothing.
    EXPECT_NE(paint(QStringLiteral("il1.jt"), QString()), paint(QStringLiteral("WMm@QW"), QString()));
}

TEST(SingleLineEditorTest, PasswordFieldKeepsAsciiStaysUnstyledAndNeverGivesItsTextAway)
{
    auto field = make_field();
    field->set_password_char_value(QStringLiteral("*"));
    put_text_on_clipboard(QStringLiteral("pässwort"));
    field->paste_and_scan();
    // The non-ASCII letter is dropped, not replaced, and the rest of the word is kept.
    EXPECT_EQ(field->get_content(), QStringLiteral("psswort"));

    auto typed = make_field();
    typed->set_password_char_value(QStringLiteral("*"));
    type_into(*typed, QStringLiteral("**x**"));
    // Marks stay unscanned: the five characters form one item of style 0, where an ordinary field
    // would split them into three.
    EXPECT_EQ(dump(items_of(*typed)), dump({{"**x**", 0}}));
    EXPECT_TRUE(bool(typed->style_table()->draw_style_text));

    // A known text on the clipboard shows whether one of the following calls or shortcuts replaces
    // it.
    put_text_on_clipboard(QStringLiteral("keep"));
    typed->select_all();
    typed->copy();
    typed->copy_sel();
    typed->cut();
    QTest::keySequence(typed.get(), QKeySequence::Copy);
    QTest::keySequence(typed.get(), QKeySequence::Cut);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("keep"));
    // A refused cut must not delete the selection either.
    EXPECT_EQ(typed->get_content(), QStringLiteral("**x**"));
    // Input methods can ask a field for its text. All of it is still selected here, so an empty
    // answer is a refusal and not a lack of text.
    EXPECT_TRUE(typed->inputMethodQuery(Qt::ImSurroundingText).toString().isEmpty());
    EXPECT_TRUE(typed->inputMethodQuery(Qt::ImCurrentSelection).toString().isEmpty());
}

TEST(SingleLineEditorTest, CopyGivesEveryFormAndKeepsTheCodeMark)
{
    auto field = make_field();
    field->load_content(QStringLiteral("a `code` b"));
    // "co", inside the code span.
    field->set_sel_bounds(4, 6, false);
    field->copy_sel();
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    // The selection starts after the opening mark, yet the copy puts that mark in front. No
    // closing one is needed, since an unclosed mark styles the rest of the line.
    EXPECT_EQ(clipboard_own_text(mime), QStringLiteral("`co"));
    EXPECT_TRUE(mime->hasHtml());
    EXPECT_TRUE(mime->html().contains(QLatin1String("co")));
    EXPECT_TRUE(mime->hasText());

    field->set_sel_bounds(1, 2, false);
    field->copy_sel();
    // The mime data is fetched again because the second copy replaced the object the earlier
    // pointer referred to.
    EXPECT_EQ(clipboard_own_text(QApplication::clipboard()->mimeData()), QStringLiteral("a"));
}

TEST(SingleLineEditorTest, SelectionByAbsolutePositions)
{
    auto field = make_field();
    // Starting from -1 shows that the call really writes 0 for an empty field.
    int s = -1, e = -1;
    bool inv = false;
    field->get_sel_bounds(s, e, inv);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 0);
    field->set_sel_bounds(1, 2, false); // nothing happens in an empty field

    field->load_content(QStringLiteral("a **b** c"));
    // Marks count as characters: nine of them give the positions 1 to 10.
    EXPECT_EQ(field->get_last_pos(), 10);
    // The bounds are passed in ascending order even for an inverted selection; the flag alone
    // carries the direction and has to come back unchanged.
    field->set_sel_bounds(2, 6, true);
    field->get_sel_bounds(s, e, inv);
    EXPECT_EQ(s, 2);
    EXPECT_EQ(e, 6);
    EXPECT_TRUE(inv);
    field->set_sel_bounds(3, 8, false);
    field->get_sel_bounds(s, e, inv);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(e, 8);
    EXPECT_FALSE(inv);
}

TEST(SingleLineEditorTest, PlaceholderHidesWhileAPreEditRuns)
{
    auto field = make_field();
    field->set_text_hint(QStringLiteral("Find things"));
    field->set_text_hint_color(QColor(255, 0, 0));
    // Counts pixels of exactly the hint's colour. Blended edges of the letters are left out, so
    // the checks only tell none from some.
    auto red_pixels = [&field] {
        const QImage image = field->render_image().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (QColor(image.pixel(x, y)) == QColor(255, 0, 0))
                    ++n;
        return n;
    };
    EXPECT_GT(red_pixels(), 0);
    field->show();
    field->setFocus();
    QInputMethodEvent start(QStringLiteral("ni"), {});
    QApplication::sendEvent(field.get(), &start);
    EXPECT_TRUE(field->ime_inputting());
    EXPECT_EQ(red_pixels(), 0);
    // An empty event ends the pre-edit without committing text, so the field is still empty and
    // the hint returns although the field has the focus.
    QInputMethodEvent end;
    QApplication::sendEvent(field.get(), &end);
    EXPECT_FALSE(field->ime_inputting());
    EXPECT_GT(red_pixels(), 0);
}

TEST(SingleLineEditorTest, OwnerSeesEnterAndEscapeFirst)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // The window owns the field and the layout as its children and deletes them when it goes out
    // of scope.
    auto *field = new TkqRVSingleLineEditor(&window, &window);
    layout->addWidget(field);
    window.show();
    field->setFocus();
    std::vector<int> seen;
    bool take = true;
    // The connection has no receiver object, so the lambda runs directly inside the signal, and
    // its answer is in *handled when the signal returns.
    QObject::connect(field, &TkqRVSingleLineEditor::key_down, [&](QKeyEvent *event, bool *handled) {
        seen.push_back(event->key());
        *handled = take && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Escape);
    });
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(field, Qt::Key_A);
    EXPECT_EQ(seen, (std::vector<int>{Qt::Key_Return, Qt::Key_Escape, Qt::Key_A}));
    // The unhandled A reached the field after the owner had seen it, while the two taken keys left
    // no trace.
    EXPECT_EQ(field->get_content(), QStringLiteral("a"));
    // Let through, Enter still adds no line.
    take = false;
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->document().para_count(), 1);
    EXPECT_EQ(field->get_content(), QStringLiteral("a"));
}

} // namespace single_line_editor_test
