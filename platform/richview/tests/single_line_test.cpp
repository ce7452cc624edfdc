/*
 * Runs a one-line text field inside a parent widget and looks at what the field handles itself and
 * what it passes up. Sideways scrolling, the placeholder and the password mask are judged by
 * scroll positions and rendered pixels, and copying by the clipboard. The tests change the
 * document directly, so they call format() before they measure or draw. The last test needs no
 * field: it turns clipboard data into text.
 */
#include "input_fixture.h"
#include "platform/richview/single_line.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QWheelEvent>

// Its own namespace: the tests of a folder share translation units.
namespace single_line_test {

using namespace rt_test;

namespace {

// The parent of a field: what the field leaves alone comes here.
class Host : public QWidget
{
public:
    // Counts the Return presses that reached the parent, with or without Shift.
    int returns = 0;

protected:
    // Qt offers a key event to the parent only if the child ignored it, so a call here shows that
    // the field did not take the key.
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return)
            ++returns;
    }
};

std::unique_ptr<RtStyleTable> mono_styles()
{
    // One text style and one paragraph style, which is why the tests add text with 0, 0.
    auto st = std::make_unique<RtStyleTable>();
    RtTextStyle s;
    s.font_name = "DejaVu Sans Mono";
    s.size = 11;
    st->add_text_style(s);
    st->add_para_style(RtParaStyle());
    return st;
}

} // namespace

class RtSingleLine : public testing::Test
{
protected:
    std::unique_ptr<RtStyleTable> styles = mono_styles();
    Host host;
    // Owned by host as its child. As host is declared after styles it is destroyed first, so the
    // field is gone before the table it points to.
    RtView *field = new RtView(&host);
    RtDocument &doc = field->document();
    void SetUp() override
    {
        host.resize(300, 60);
        field->set_style_table(styles.get());
        // The width of 100 is the one the scrolling test reckons with.
        field->setGeometry(10, 10, 100, 24);
        field->set_margins(2, 0, 2, 0);
        field->set_single_line(true);
        focus(host);
        focus(*field);
    }
};

TEST_F(RtSingleLine, NoWrapAndTheCaretScrollsItIntoViewSideways)
{
    doc.add_text("a line much longer than the field is wide, on and on", 0, 0);
    field->format();
    EXPECT_EQ(doc.line_count(0), 1);
    field->set_selection_bounds(at(0, 1), at(0, 1));
    QTest::keyClick(field, Qt::Key_End);
    // In document coordinates, without the scrolling. With x at 300 the expected position is 275,
    // or hscroll_max() if the text ends sooner.
    const int x = doc.offset_rect(0, field->caret_offset()).x();
    // The caret's left edge is brought a quarter of the width in, as far
    // as the text goes.
    EXPECT_EQ(field->hscroll_pos(), std::min(field->hscroll_max(), x - 100 / 4));
    // Without this the comparison above would also hold for a field that never scrolled.
    EXPECT_GT(field->hscroll_pos(), 0);
    QRect caret = field->caret_rect();
    EXPECT_GE(caret.x(), 0);
    EXPECT_LT(caret.x() + 1, 100);
    QTest::keyClick(field, Qt::Key_Home);
    EXPECT_EQ(field->hscroll_pos(), 0);
    // Moving right inside the view does not scroll.
    QTest::keyClick(field, Qt::Key_Right);
    EXPECT_EQ(field->hscroll_pos(), 0);
}

TEST_F(RtSingleLine, EnterGoesToTheParentAndTheWheelIsLeftAloneAndTheViewStaysAtTheTop)
{
    doc.add_text("text", 0, 0);
    field->format();
    QTest::keyClick(field, Qt::Key_Return);
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(host.returns, 2);
    // Neither key may have split the line into a second paragraph.
    EXPECT_EQ(doc.item_count(), 1);

    field->set_vscroll_pos(5);
    EXPECT_EQ(field->vscroll_pos(), 0);
    QWheelEvent wheel(QPointF(5, 5),
                      field->mapToGlobal(QPointF(5, 5)),
                      QPoint(),
                      QPoint(0, -120),
                      Qt::NoButton,
                      Qt::NoModifier,
                      Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(field, &wheel);
    // A Qt event starts out accepted, so false means that it was ignored on its way.
    EXPECT_FALSE(wheel.isAccepted()); // left for the parent to scroll

    // A scrollable single line takes both.
    field->set_scrollable(true);
    // A height of 8 is less than a line of this font, which leaves something to scroll; otherwise
    // vscroll_max() would be 0.
    field->resize(100, 8);
    field->set_vscroll_pos(5);
    EXPECT_EQ(field->vscroll_pos(), std::min(5, field->vscroll_max()));
    EXPECT_GT(field->vscroll_pos(), 0);
}

TEST_F(RtSingleLine, ThePlaceholderShowsOnlyWhileEmptyAndNotComposing)
{
    const QColor hint(0x12, 0x34, 0x56);
    field->set_placeholder("Search", hint);
    // A start adds 1 and an end adds 10, so one of each gives 11 and a repeated signal would show,
    // as 12 or 21.
    int shown_while = 0;
    QObject::connect(field, &RtView::composition_changed, [&](bool on) { shown_while += on ? 1 : 10; });
    EXPECT_GT(count_color(field->render_image(), field->rect(), hint), 0);
    doc.add_text("", 0, 0); // one empty item still counts as empty
    field->format();
    EXPECT_GT(count_color(field->render_image(), field->rect(), hint), 0);
    field->set_selection_bounds(at(0, 1), at(0, 1));

    compose(*field, QStringLiteral("ni"));
    EXPECT_TRUE(field->composing());
    EXPECT_EQ(field->preedit_length(), 2);
    EXPECT_EQ(count_color(field->render_image(), field->rect(), hint), 0);
    compose(*field, QString());
    EXPECT_FALSE(field->composing());
    EXPECT_EQ(shown_while, 11);
    EXPECT_GT(count_color(field->render_image(), field->rect(), hint), 0);

    doc.set_item_text(0, "x");
    field->format();
    EXPECT_EQ(count_color(field->render_image(), field->rect(), hint), 0);
}

TEST_F(RtSingleLine, APasswordIsMaskedAndNeverCopied)
{
    field->set_password_char("*");
    // The mask depends on a draw_style_text hook in the style table; without one the images below
    // would show the letters.
    ASSERT_TRUE(bool(styles->draw_style_text));
    doc.add_text("iiii", 0, 0);
    field->format();
    // "iiii" and "WWWW" have the same length, so equal images show that only the number of
    // characters can be read from the field.
    QImage narrow = field->render_image();
    doc.set_item_text(0, "WWWW");
    field->format();
    QImage wide = field->render_image();
    EXPECT_EQ(narrow, wide); // the same four masks whatever the letters
    field->set_password_char(QString());
    EXPECT_NE(field->render_image(), wide);

    field->set_password_char("*");
    // A known text in the clipboard, so that a copy which does nothing can be told from one that
    // clears it.
    QApplication::clipboard()->setText("before");
    field->select_all();
    EXPECT_EQ(field->selected_text(), "WWWW"); // the owner still reads its text
    // The key and the direct call are both tried, as either could reach the clipboard.
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    field->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    EXPECT_TRUE(field->inputMethodQuery(Qt::ImSurroundingText).toString().isEmpty());
    EXPECT_TRUE(Qt::InputMethodHints(field->inputMethodQuery(Qt::ImHints).toInt()) & Qt::ImhHiddenText);

    // The selection from select_all() still stands, so the same key now copies.
    field->set_password_char(QString());
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "WWWW");
}

TEST(RtClipboardText, PlainTextFirstThenHtmlAndNothingFromRtfAlone)
{
    QMimeData both;
    both.setText("plain");
    both.setHtml("<b>html</b>");
    EXPECT_EQ(RtView::clipboard_text(&both), "plain");
    QMimeData html;
    // The title in the head is not part of the text, and the two inline elements join without a
    // space.
    html.setHtml("<html><head><title>t</title></head><body><p><b>x</b><i>y</i></p></body></html>");
    EXPECT_EQ(RtView::clipboard_text(&html), "xy");
    QMimeData rtf;
    rtf.setData("text/rtf", "{\\rtf1 x}");
    EXPECT_EQ(RtView::clipboard_text(&rtf), "");
    EXPECT_EQ(RtView::clipboard_text(nullptr), "");
}

} // namespace single_line_test
