/*
 * Sends input method events to a view and compares rendered images from before, during and after
 * the composition. The composed text exists only in the picture: it shifts what follows the caret,
 * while the document keeps its text. An empty composition then has to bring back the first image
 * exactly, so the view must not change in any other way in between.
 */
#include "input_fixture.h"

#include <QtGui/QInputMethodEvent>

// Its own namespace: the tests of a folder share translation units.
namespace preedit_test {

using namespace rt_test;

TEST(RtPreedit, TheCompositionShowsInPlaceAndPushesTheLineAside)
{
    auto styles = make_styles();
    RtView view;
    view.set_style_table(styles.get());
    view.resize(300, 60);
    view.document().add_text("abcdef", plain, normal);
    view.document().add_text("second line", plain, normal);
    view.format();
    focus(view);
    view.set_selection_bounds(at(0, 3), at(0, 3));
    const QRect caret = view.caret_rect();
    EXPECT_EQ(view.inputMethodQuery(Qt::ImCursorRectangle).toRect(), caret);
    EXPECT_EQ(view.inputMethodQuery(Qt::ImSurroundingText).toString(), "abcdef");
    // Qt counts the cursor from 0 and item offsets count from 1, so offset 3 is reported as 2.
    EXPECT_EQ(view.inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
    QImage before = view.render_image();

    QInputMethodEvent event(QStringLiteral("你好"), {});
    QCoreApplication::sendEvent(&view, &event);
    ASSERT_TRUE(view.composing());
    QImage during = view.render_image();
    // Measured with the same font as the text, as w is the exact distance the rest of the line
    // must move.
    const int w = QFontMetrics(styles->text_style(plain).font()).horizontalAdvance(QStringLiteral("你好"));
    const int rest = int(text_width(*styles, plain, "def")) + 1;
    // "def" now starts after the composition; the text before it and the
    // line below stay.
    const QRect moved(caret.x(), caret.y(), rest, caret.height());
    EXPECT_EQ(during.copy(moved.translated(w, 0)), before.copy(moved));
    const QRect left(0, 0, caret.x() - 2, caret.bottom());
    EXPECT_EQ(during.copy(left), before.copy(left));
    const QRect below(0, caret.bottom() + 2, 300, 20);
    EXPECT_EQ(during.copy(below), before.copy(below));
    EXPECT_NE(during.copy(QRect(caret.x(), caret.y(), w, caret.height())),
              before.copy(QRect(caret.x(), caret.y(), w, caret.height())));
    // The document itself is untouched until the text is committed.
    EXPECT_EQ(view.document().item_text(0), "abcdef");

    // An event with no composed text and no commit text ends the composition and inserts nothing.
    QInputMethodEvent cancel(QString(), {});
    QCoreApplication::sendEvent(&view, &cancel);
    EXPECT_FALSE(view.composing());
    EXPECT_EQ(view.render_image(), before);
}

} // namespace preedit_test
