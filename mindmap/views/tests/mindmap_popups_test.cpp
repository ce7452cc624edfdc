// The node text editor over a real view, and the style picker.

#include "core/messages.h"
#include "core/tests/event_loop_wait.h"
#include "mindmap/views/mindmap_node_editor.h"
#include "mindmap/views/mindmap_style_picker.h"
#include "mindmap/views/tests/mindmap_views_fixture.h"
#include "ui/buttons.h"
#include "ui/single_line_editor.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

namespace mindmap_popups_test {

using namespace mindmap_views_fixture;

// The real editor in the view's hooks for one test; the no-op after it.
struct RealNodeEditor {
    RealNodeEditor() { install_mindmap_node_editor(); }
    // An editor still open, for instance after a failed assertion, is closed before the hooks are
    // emptied, so the next test does not inherit it.
    ~RealNodeEditor()
    {
        if (edit_mindmap_node_form()->isVisible())
            edit_mindmap_node_form()->close_editor(true);
        register_edit_mindmap_node_form({}, {});
    }
};

// Keeps the commits in the order they were made and drops other delegate calls, so the tests do
// not depend on what else the view reports.
QStringList updates(const RecordingDelegate &delegate)
{
    QStringList out;
    for (const QString &call : delegate.calls)
        if (call.startsWith(QLatin1String("update_para")))
            out.append(call);
    return out;
}

// Selecting everything first makes the typing replace the text; the caret starts at the end, so
// plain typing would append to it.
void type_over(TEditMindmapNodeForm *form, const QString &text)
{
    form->editor()->select_all();
    QTest::keyClicks(form->editor(), text);
}

TEST(MindmapPopups, HowAnEditEnds)
{
    struct Case {
        const char *name;
        // Gets the fixture's window as well, for the case that ends the edit by activating
        // something else.
        std::function<void(TEditMindmapNodeForm *, QWidget *other)> end;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"Enter",
         [](TEditMindmapNodeForm *form, QWidget *) { QTest::keyClick(form->editor(), Qt::Key_Return); },
         {"update_para p0_heading 0 ## Plan B"}},
        {"Ctrl+Enter",
         [](TEditMindmapNodeForm *form, QWidget *) {
             QTest::keyClick(form->editor(), Qt::Key_Enter, Qt::ControlModifier);
         },
         {"update_para p0_heading 0 ## Plan B"}},
        {"click outside",
         [](TEditMindmapNodeForm *, QWidget *other) { QApplication::setActiveWindow(other); },
         {"update_para p0_heading 0 ## Plan B"}},
        {"Esc", [](TEditMindmapNodeForm *form, QWidget *) { QTest::keyClick(form->editor(), Qt::Key_Escape); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RealNodeEditor real;
        ViewFixture f(QSize(900, 500));
        f.panel->set_delegate(&f.delegate);
        f.load(fixture_paras(), true);
        // Loading may have reported calls of its own; from here on the list holds only what the
        // edit causes.
        f.delegate.calls.clear();
        f.panel->edit_node(QStringLiteral("p0_heading"));
        TEditMindmapNodeForm *form = edit_mindmap_node_form();
        ASSERT_TRUE(form->isVisible());
        // The heading marks stay out of the field and come back on commit.
        EXPECT_EQ(form->editor()->get_content(), QStringLiteral("Planning the garden"));
        // The heading marks are kept apart in para_flag() and put in front of the typed text on
        // commit, which is how "Plan B" is reported as "## Plan B".
        EXPECT_EQ(form->para_flag(), QStringLiteral("## "));
        // The form has to be the active window first, or activating another one would not
        // deactivate it.
        QApplication::setActiveWindow(form);
        type_over(form, QStringLiteral("Plan B"));
        c.end(form, &f.window);
        // The deactivation after a key must not commit again.
        QApplication::setActiveWindow(&f.window);
        // Moves activation back and forth to give a closed editor another chance to commit. A
        // second commit would add a second entry and fail the comparison with expected; after Esc
        // even one entry fails.
        QApplication::setActiveWindow(form);
        QApplication::setActiveWindow(&f.window);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(updates(f.delegate), c.expected);
        // The same form serves later edits, so closing must leave no delegate, item number or text
        // from this one.
        EXPECT_EQ(form->delegate(), nullptr);
        EXPECT_EQ(form->item_no(), -1);
        EXPECT_TRUE(form->editor()->get_content().isEmpty());
    }
}

TEST(MindmapPopups, CtrlASelectsAllAndAListItemKeepsItsMarker)
{
    RealNodeEditor real;
    ViewFixture f(QSize(900, 500));
    f.panel->set_delegate(&f.delegate);
    f.load(fixture_paras(), true);
    f.delegate.calls.clear();
    PTkqMindmapNodeRec tomatoes = f.node(QStringLiteral("Tomatoes"));
    ASSERT_TRUE(tomatoes);
    f.panel->edit_node(tomatoes->para_id);
    TEditMindmapNodeForm *form = edit_mindmap_node_form();
    QApplication::setActiveWindow(form);
    // The flag includes the indenting tab as well as the dash, so the committed item stays at its
    // depth.
    EXPECT_EQ(form->para_flag(), QStringLiteral("\t- "));
    // The caret starts after the text; Ctrl+A takes it all.
    QTest::keyClick(form->editor(), Qt::Key_A, Qt::ControlModifier);
    // Shows that the shortcut selected the text: without a selection the commit would read
    // "TomatoesPeppers".
    QTest::keyClicks(form->editor(), QStringLiteral("Peppers"));
    QTest::keyClick(form->editor(), Qt::Key_Return);
    EXPECT_EQ(updates(f.delegate), QStringList{"update_para " + tomatoes->para_id + " 2 \t- Peppers"});
}

TEST(MindmapPopups, ATallNodeWrapsAShortOneSitsOnOneCentredLine)
{
    ViewFixture f(QSize(900, 500));
    f.load(fixture_paras(), true);
    const PTkqMindmapNodeRec node = f.node(QStringLiteral("Vegetables"));
    TEditMindmapNodeForm *form = edit_mindmap_node_form();
    RecordingDelegate sink;
    struct Size {
        int height;
        bool wraps;
    };
    for (const Size s : {Size{34, false}, Size{160, true}}) {
        SCOPED_TRACE(s.height);
        // The height is set before the node is given, since it decides between one centred line
        // and a wrapping field that fills the form.
        form->setGeometry(100, 100, 300, s.height);
        form->set_node(node, 13, false);
        const QRect field = form->editor()->geometry();
        EXPECT_EQ(form->editor()->document().word_wrap(), s.wraps);
        EXPECT_EQ(field.left(), form->scale(5));
        // A margin of scale(5) on both sides: with a scale factor of 1 the field is 290 wide in
        // the 300-wide form, and in the tall case 150 high out of 160.
        EXPECT_EQ(field.width(), 300 - form->scale(10));
        if (s.wraps) {
            EXPECT_EQ(field.top(), form->scale(5));
            EXPECT_EQ(field.height(), s.height - form->scale(10));
        } else {
            // Centred: equal room above and below, give or take the odd pixel.
            EXPECT_LE(std::abs(field.top() - (s.height - field.bottom() - 1)), 1);
            EXPECT_LT(field.height(), s.height);
        }
        // The caret after the last character.
        int start = 0, end = 0;
        bool inverted = false;
        form->editor()->get_sel_bounds(start, end, inverted);
        // Equal bounds mean that nothing is selected, so the first key typed adds to the text and
        // does not replace it.
        EXPECT_EQ(start, end);
        EXPECT_EQ(end, form->editor()->get_last_pos());
        form->close_editor(true);
    }
}

// Keeps a list and not just the last value, so that no report, one report and a repeated one can
// be told apart, even for style 0.
class StyleSink : public IkqMindmapSelectStyleFormDelegate
{
public:
    QList<int> picked;
    void select_style_form_done(int style) override { picked.append(style); }
};

TEST(MindmapPopups, PickerReportsOnlyANewStyle)
{
    load_fonts_once();
    StyleSink sink;
    const QRect anchor(400, 60, 34, 29);
    show_select_style_form(2, anchor, &sink);
    TMindmapSelectStyleForm *picker = select_style_form();
    ASSERT_TRUE(picker->isVisible());
    // Five buttons of 29 in a column, with gaps of 10 around and between them, so six gaps in
    // height. With a scale factor of 1 that is 49 by 205.
    EXPECT_EQ(picker->size(),
              QSize(picker->scale(10) * 2 + picker->scale(29), 5 * picker->scale(29) + 6 * picker->scale(10)));
    // The picker hangs 2 pixels below the anchor and is centred on it. For this anchor y is 60 +
    // 29 + 2 = 91, and with a width of 49, x is 400 + 17 - 24 = 393.
    EXPECT_EQ(picker->y(), anchor.top() + anchor.height() + 2);
    EXPECT_EQ(picker->x(), anchor.left() + anchor.width() / 2 - picker->width() / 2);
    // The second half lets the check hold where the platform gives no window the focus.
    EXPECT_TRUE(picker->button(2)->hasFocus() || QApplication::focusWidget() == nullptr);
    // Every button shows its picture, the current one its own.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(picker->button(i)->image().isNull()) << i;

    // Clicking the current style closes the picker like a choice would, but reports nothing and
    // lets go of the delegate.
    picker->button(2)->click();
    EXPECT_FALSE(picker->isVisible());
    EXPECT_TRUE(sink.picked.isEmpty());
    EXPECT_EQ(picker->delegate(), nullptr);

    show_select_style_form(2, anchor, &sink);
    picker->button(4)->click();
    EXPECT_EQ(sink.picked, QList<int>{4});
    EXPECT_FALSE(picker->isVisible());
}

TEST(MindmapPopups, PictureNames)
{
    struct Case {
        int style, cur;
        bool dark;
        const char *name;
    };
    // The number in the name is the style plus one. An "n" follows when the style is not the
    // current one, and "_w" when the theme is dark, so style 3 with 0 current in dark is
    // "mindmap_style4n_w".
    for (const Case &c : {Case{0, 0, false, "mindmap_style1"},
                          Case{3, 0, true, "mindmap_style4n_w"},
                          Case{4, 4, true, "mindmap_style5_w"},
                          Case{1, 0, false, "mindmap_style2n"}})
        EXPECT_EQ(TMindmapSelectStyleForm::picture_name(c.style, c.cur, c.dark), QLatin1String(c.name));
}

TEST(MindmapPopups, AnotherWindowOrShutDownClosesBothAsACancel)
{
    RealNodeEditor real;
    ViewFixture f(QSize(900, 500));
    f.panel->set_delegate(&f.delegate);
    f.load(fixture_paras(), true);
    StyleSink sink;
    TMindmapSelectStyleForm *picker = select_style_form();

    // Activating another window closes the picker without a choice.
    show_select_style_form(0, QRect(10, 10, 30, 30), &sink);
    // The picker must be active first, so that activating the other window really takes activation
    // away from it.
    QApplication::setActiveWindow(picker);
    QApplication::setActiveWindow(&f.window);
    EXPECT_FALSE(picker->isVisible());
    EXPECT_TRUE(sink.picked.isEmpty());

    // Shut-down closes either, the editor as a cancel (no text reported).
    show_select_style_form(0, QRect(10, 10, 30, 30), &sink);
    messages().post_message(MSG_SHUTTING_DOWN);
    // The message is posted, not sent, so nothing closes until the queued calls run. The assertion
    // makes sure that some did.
    ASSERT_TRUE(run_queued_calls());
    EXPECT_FALSE(picker->isVisible());
    EXPECT_TRUE(sink.picked.isEmpty());

    // Forgets earlier calls, so an empty list after the shut-down proves that this edit reported
    // no text.
    f.delegate.calls.clear();
    f.panel->edit_node(QStringLiteral("p0_heading"));
    TEditMindmapNodeForm *form = edit_mindmap_node_form();
    ASSERT_TRUE(form->isVisible());
    QApplication::setActiveWindow(form);
    messages().post_message(MSG_SHUTTING_DOWN);
    ASSERT_TRUE(run_queued_calls());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(updates(f.delegate).isEmpty());
    // The view heard the cancel: a new edit opens again.
    f.panel->edit_node(QStringLiteral("p0_heading"));
    EXPECT_TRUE(form->isVisible());
}

} // namespace mindmap_popups_test
