/*
 * Checks how buttons choose colours, paint themselves and react to mouse and keys, from free
 * functions up to whole dialogs. Tables cover the functions for state colours, caption text and
 * glyph strokes; the widgets are then rendered to images and sampled. A click calls OnClick and,
 * when the button has a modal result, ends the dialog around it with that result. The dialog key
 * tests share a fixture with the focus in a line edit, so Enter and Escape must find their way
 * from there to the default and cancel buttons. A page button and a single shared overlay window
 * come last.
 */
#include "testing/palette_guard.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/dialog_keys.h"
#include "ui/tests/pixels.h"

#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace buttons_test {

namespace {

// The values all differ, so a wrong choice in a failed comparison shows which colour was taken
// instead.
constexpr TColor kFill = 0x112233;
constexpr TColor kFont = 0x445566;
constexpr TColor kBorder = 0x778899;
constexpr TColor kOver = 0x0000AA;
constexpr TColor kDown = 0x00AA00;
constexpr TColor kOverText = 0xAA0000;
constexpr TColor kDownText = 0x00AAAA;
constexpr TColor kOverBorder = 0xAA00AA;
constexpr TColor kDownBorder = 0xAAAA00;
constexpr TColor kDisabled = 0x333333;
constexpr TColor kDisabledText = 0x999999;

// The values go in by position and all have the same type, so they must follow the member order of
// TkqButtonColorSet; the compiler would not notice a swap.
TkqButtonColorSet all_set()
{
    return {
        kFill, kFont, kBorder, kOver, kDown, kOverText, kDownText, kOverBorder, kDownBorder, kDisabled, kDisabledText};
}

// Sets the two basic colours and leaves the others at their defaults, which count as unset and
// trigger the fallbacks.
TkqButtonColorSet none_set()
{
    TkqButtonColorSet c;
    c.color = kFill;
    c.font_color = kFont;
    return c;
}

} // namespace

// One row of the table: "all" picks the full or the sparse colour set, the next three flags give
// the button's state, and the rest is what must be painted.
struct ColorCase {
    const char *name;
    bool all;
    bool enabled, pressed, hot;
    TColor fill, text, border;
};

// Disabled wins over pressed, and pressed wins over hot. An unset state fill or text falls back to
// the normal one, and an unset border ends at the fill. There is no border colour for the disabled
// state, so that row keeps kBorder.
TEST(ButtonColors, EachStateFallsBackWhereItsColourIsUnset)
{
    const ColorCase cases[] = {
        {"normal, set", true, true, false, false, kFill, kFont, kBorder},
        {"hot, set", true, true, false, true, kOver, kOverText, kOverBorder},
        {"pressed, set", true, true, true, false, kDown, kDownText, kDownBorder},
        {"pressed and hot, set", true, true, true, true, kDown, kDownText, kDownBorder},
        {"disabled, set", true, false, true, true, kDisabled, kDisabledText, kBorder},
        {"normal, none", false, true, false, false, kFill, kFont, kFill},
        {"hot, none", false, true, false, true, kFill, kFont, kFill},
        {"pressed, none", false, true, true, false, kFill, kFont, kFill},
        {"disabled, none", false, false, false, false, kFill, kFont, kFill},
    };
    for (const ColorCase &c : cases) {
        const TkqButtonPaintColors got =
            button_paint_colors(c.all ? all_set() : none_set(), c.enabled, c.pressed, c.hot);
        EXPECT_EQ(got.fill, c.fill) << c.name;
        EXPECT_EQ(got.text, c.text) << c.name;
        EXPECT_EQ(got.border, c.border) << c.name;
    }
    // Hover and press borders fall back to the border colour before the fill.
    TkqButtonColorSet border_only = none_set();
    border_only.border_color = kBorder;
    EXPECT_EQ(button_paint_colors(border_only, true, true, false).border, kBorder);
    EXPECT_EQ(button_paint_colors(border_only, true, false, true).border, kBorder);
}

// A single "&" is dropped and a pair gives one. In "&&&x" the first two make "&" and the third
// only marks the x; an "&" at the end marks nothing and vanishes as well.
TEST(ButtonCaption, AmpersandsMarkMnemonicsAndDoubleToOne)
{
    const std::pair<QString, QString> cases[] = {
        {"&Save", "Save"}, {"Save &as", "Save as"}, {"A && B", "A & B"}, {"&&&x", "&x"}, {"end&", "end"}, {"", ""}};
    for (const auto &[caption, shown] : cases)
        EXPECT_EQ(caption_display_text(caption), shown) << caption.toStdString();
}

TEST(Button, ShouldWidthMeasuresWithoutAmpersandsAndAddsThePicture)
{
    QWidget form;
    TkqButton button(&form, &form);
    button.set_caption("&Save");
    const int text = QFontMetrics(button.font()).horizontalAdvance("Save");
    // The width is the text without its "&" plus 30 pixels. A picture adds its own width of 16 and
    // a gap of 10.
    EXPECT_EQ(button.should_width(), text + 30);
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    button.set_image(picture);
    EXPECT_EQ(button.should_width(), text + 30 + 16 + 10);
}

TEST(Button, UnsetStateColoursPaintOneFillAndTheMnemonicIsUnderlined)
{
    QWidget form;
    TkqButton button(&form, &form);
    button.resize(80, 30);
    button.set_color(kFill);
    button.set_font_color(0xFFFFFF);
    const QRgb fill = rgb_of(kFill);
    EXPECT_EQ(pixel(button.render(), 2, 2), fill);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    // Makes sure the button really is pressed, so that the equal colour on the next line says
    // something about the pressed state.
    EXPECT_TRUE(button.is_mousedown());
    EXPECT_EQ(pixel(button.render(), 2, 2), fill);
    // Releases outside the button, which ends the press before the captions are compared.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(-20, 5));

    // The same letter with and without "&": only the underline differs, below the text.
    button.set_caption("&W");
    const QImage marked = button.render();
    button.set_caption("W");
    const QImage plain = button.render();
    EXPECT_NE(marked, plain);
    // The loops run from top to bottom, so the last assignment leaves the lowest row in which the
    // two images differ.
    int lowest_difference = -1;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (marked.pixel(x, y) != plain.pixel(x, y))
                lowest_difference = y;
    const QFontMetrics metrics(button.font());
    // The bracket gives the baseline of text centred in 30 rows. With an ascent of 12 and a
    // descent of 4 it is (30 + 12 - 4) / 2 = 19, so the difference must reach row 19 or lower,
    // where an underline goes.
    EXPECT_GT(lowest_difference, (30 + metrics.ascent() - metrics.descent()) / 2 - 1);
}

TEST(Button, RoundedCornersShowTheParentColour)
{
    QWidget form;
    TkqButton button(&form, &form);
    button.resize(60, 30);
    button.set_color(kFill);
    button.set_round_corner(8);
    button.set_parent_color(0xFFFFFF);
    const QImage image = button.render();
    // The pixel (0, 0) lies outside the arc of the 8-pixel corner, so the button has to fill it
    // with something other than its own face.
    EXPECT_EQ(pixel(image, 0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(pixel(image, 30, 15), rgb_of(kFill));
    // parent_color none: the button colour in the corners as well.
    button.set_parent_color(clNone);
    EXPECT_EQ(pixel(button.render(), 0, 0), rgb_of(kFill));
}

TEST(GlyphButtons, StrokesFollowTheTable)
{
    // The cross is centred in 30 x 24, at (15, 12), and reaches 5 pixels each way: x runs from 10
    // to 20 and y from 7 to 17.
    const TkqGlyphStrokes x = close_glyph_strokes(30, 24, 10);
    EXPECT_EQ(x.a1, QPointF(10, 7));
    EXPECT_EQ(x.a2, QPointF(20, 17));
    EXPECT_EQ(x.b1, QPointF(20, 7));
    EXPECT_EQ(x.b2, QPointF(10, 17));
    struct Case {
        TkqGlyph glyph;
        QPointF a1, a2, b1, b2;
    };
    const Case cases[] = {
        {TkqGlyph::clear, {70, 60}, {30, 140}, {30, 60}, {70, 140}},
        {TkqGlyph::left, {60, 60}, {40, 100}, {40, 100}, {60, 140}},
        {TkqGlyph::right, {40, 60}, {60, 100}, {60, 100}, {40, 140}},
        {TkqGlyph::up, {30, 120}, {50, 80}, {50, 80}, {70, 120}},
        {TkqGlyph::down, {30, 80}, {50, 120}, {50, 120}, {70, 80}},
    };
    for (const Case &c : cases) {
        // Unequal sides of 100 and 200 reveal a swap of width and height. In the four arrows a2
        // equals b1, since both strokes meet at the tip: for "left" that is (40, 100).
        const TkqGlyphStrokes s = glyph_strokes(c.glyph, 100, 200);
        EXPECT_EQ(s.a1, c.a1);
        EXPECT_EQ(s.a2, c.a2);
        EXPECT_EQ(s.b1, c.b1);
        EXPECT_EQ(s.b2, c.b2);
    }
}

TEST(GlyphButtons, TheCloseCrossCrossesTheCentreInTheLineColour)
{
    QWidget form;
    TkqCloseButton close(&form, &form);
    close.resize(30, 30);
    close.set_color(0xFFFFFF);
    close.set_line_color(0x000000);
    const QImage image = close.render();
    // The arms meet at (15, 15) and pass through (11, 11), while (15, 11) lies between them and
    // stays white. The dark pixels have limits instead of exact values because smoothed lines give
    // shades of grey.
    EXPECT_LT(qGray(pixel(image, 15, 15)), 100);
    EXPECT_LT(qGray(pixel(image, 11, 11)), 160);
    EXPECT_EQ(pixel(image, 15, 11), qRgb(255, 255, 255));
    EXPECT_EQ(pixel(image, 2, 2), qRgb(255, 255, 255));
    // The button must not take the focus away from the control the user is working in.
    EXPECT_EQ(close.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(close.mouseover_color(), kq_rgb(0xF1F1F1));
}

TEST(ButtonInput, APressDraggedOffDoesNotClickAndADoubleClickIsTwoClicks)
{
    QWidget form;
    TkqButton button(&form, &form);
    button.resize(80, 30);
    int clicks = 0;
    button.OnClick = [&](QObject *) { ++clicks; };
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(&button, QPoint(120, 10));
    // The release still goes to the button that took the press. Its position outside cancels the
    // click but must end the pressed state too.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(120, 10));
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(button.is_mousedown());
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks, 1);
    // The second press of a double click arrives as a double-click event.
    QTest::mouseDClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(10, 10));
    // The single click before counts as the first and the double-click event with its release as
    // the second.
    EXPECT_EQ(clicks, 2);
}

TEST(ButtonInput, SpaceAndEnterPressAndReleaseClickTheFocusedButton)
{
    QWidget form;
    TkqButton button(&form, &form);
    form.show();
    button.setFocus();
    // Keys reach the focused button only in an active window, so the test cannot go on without
    // one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    int clicks = 0;
    button.OnClick = [&](QObject *) { ++clicks; };
    QTest::keyPress(&button, Qt::Key_Space);
    EXPECT_TRUE(button.is_mousedown());
    // Space works like the mouse button: the press only shows the button down, and the click comes
    // with the release.
    EXPECT_EQ(clicks, 0);
    QTest::keyRelease(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(&button, Qt::Key_Return);
    EXPECT_EQ(clicks, 2);
    button.setEnabled(false);
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(clicks, 2);
}

class DialogKeys : public ::testing::Test
{
protected:
    // Builds a dialog whose children it deletes itself, so the plain pointers below need no
    // clean-up.
    void SetUp() override
    {
        ok = new TkqButton(&dialog, &dialog);
        ok->set_caption("OK");
        ok->set_default(true);
        // The two buttons get different results, 1 and 2, so that dialog.result() tells which one
        // ended the dialog.
        ok->set_modal_result(1);
        cancel = new TkqButton(&dialog, &dialog);
        cancel->set_caption("Cancel");
        cancel->set_cancel(true);
        cancel->set_modal_result(2);
        cancel->move(0, 40);
        edit = new QLineEdit(&dialog);
        edit->move(0, 80);
        ok->OnClick = [this](QObject *) { ++ok_clicks; };
        cancel->OnClick = [this](QObject *) { ++cancel_clicks; };
        dialog.show();
        edit->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        // The tests are about keys that start in the edit. If the focus is elsewhere, this fatal
        // failure keeps the test body from running.
        ASSERT_EQ(QApplication::focusWidget(), edit);
    }

    QDialog dialog;
    TkqButton *ok = nullptr;
    TkqButton *cancel = nullptr;
    QLineEdit *edit = nullptr;
    int ok_clicks = 0;
    int cancel_clicks = 0;
};

TEST_F(DialogKeys, EnterClicksDefaultOnlyWithoutModifiers)
{
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::ShiftModifier),
                                       Qt::KeyboardModifiers(Qt::ControlModifier),
                                       Qt::KeyboardModifiers(Qt::AltModifier)}) {
        // With Shift, Ctrl or Alt held, Enter belongs to somebody else: no click, and the dialog
        // stays open.
        QTest::keyClick(edit, Qt::Key_Return, mods);
        EXPECT_EQ(ok_clicks, 0);
        EXPECT_TRUE(dialog.isVisible());
    }
    // Enter on the number pad comes with KeypadModifier, which tells where the key is and must not
    // count as a held modifier.
    QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(ok_clicks, 1);
    EXPECT_EQ(dialog.result(), 1);
}

// QDialog rejects itself on Escape, so the key has to be caught before it gets that far. The
// result 2 can come only from the cancel button.
TEST_F(DialogKeys, EscapeClicksCancelNotQDialogsReject)
{
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_EQ(cancel_clicks, 1);
    EXPECT_EQ(dialog.result(), 2) << "QDialog's own Escape would give 0";
    EXPECT_EQ(ok_clicks, 0);
}

TEST_F(DialogKeys, ControlsThatTakeTheKeyKeepIt)
{
    // With the first flag true the edit keeps Enter for itself. The flag is cleared again
    // afterwards, so that the next case depends on the disabled button alone.
    set_takes_dialog_key(edit, true, false);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(ok_clicks, 0);
    set_takes_dialog_key(edit, false, false);
    // A disabled default button does not take the key.
    ok->setEnabled(false);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(ok_clicks, 0);
    ok->setEnabled(true);

    // The multi-line editor keeps Enter without any flag being set for it, and the new line in its
    // text shows that the key arrived.
    auto *memo = new QPlainTextEdit(&dialog);
    memo->show();
    memo->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), memo);
    QTest::keyClick(memo, Qt::Key_Return);
    EXPECT_EQ(ok_clicks, 0);
    EXPECT_EQ(memo->toPlainText(), "\n");
    // Escape is not the editor's: it still cancels.
    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_EQ(cancel_clicks, 1);
}

TEST(ButtonModal, AnOkClickEndsTheModalDialogWithOne)
{
    QDialog dialog;
    auto *ok = new TkqButton(&dialog, &dialog);
    ok->resize(60, 24);
    ok->set_modal_result(1);
    // exec() blocks, so the click is queued with a zero timer and runs once the modal loop handles
    // events. With the button as context, the call is dropped if the button is gone by then.
    QTimer::singleShot(0, ok, [ok] { QTest::mouseClick(ok, Qt::LeftButton, {}, QPoint(5, 5)); });
    EXPECT_EQ(dialog.exec(), 1);
}

TEST(PageButton, SelectedPaintsTheBarAndTheSelectionColour)
{
    QWidget form;
    TkqPageButton page("General", &form);
    page.resize(160, 40);
    page.set_color(0xFFFFFF);
    page.set_sel_color(0xEEEEEE);
    page.set_bar_color(0x0000FF);
    EXPECT_EQ(pixel(page.render(), 1, 20), qRgb(255, 255, 255));
    page.set_selected(true);
    const QImage image = page.render();
    // A TColor holds red in its lowest byte, so the bar colour 0x0000FF comes out as pure red. The
    // bar still covers column 3, and column 4 already shows the selection colour.
    EXPECT_EQ(pixel(image, 1, 20), qRgb(255, 0, 0));
    EXPECT_EQ(pixel(image, 3, 20), qRgb(255, 0, 0));
    EXPECT_EQ(pixel(image, 4, 20), qRgb(0xEE, 0xEE, 0xEE));
    int clicks = 0;
    page.OnClick = [&](QObject *) { ++clicks; };
    QTest::mouseClick(&page, Qt::LeftButton, {}, QPoint(50, 20));
    EXPECT_EQ(clicks, 1);
}

TEST(AlphaForm, OneToolWindowOnTopShownWithoutActivationAndHiddenOnClose)
{
    TAlphaForm *form = alpha_form();
    // Each call returns the same form, so the flags, the picture and the visibility are shared by
    // all its users.
    EXPECT_EQ(form, alpha_form());
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form->windowType(), Qt::Tool);
    EXPECT_TRUE(form->testAttribute(Qt::WA_ShowWithoutActivating));
    QImage bg(635, 380, QImage::Format_RGB32);
    bg.fill(Qt::green);
    form->set_bg(&bg);
    form->show_noactive();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->grab().toImage().pixel(10, 10) | 0xFF000000, qRgb(0, 255, 0));
    // Closing may only hide the shared form, not delete it: the pointer is used again below and
    // must still be what alpha_form() returns.
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form, alpha_form());
    // The form lives on after this test while the picture is a local variable, so it is taken away
    // before the test ends.
    form->set_bg(nullptr);
}

} // namespace buttons_test
