// The mind-map window over the real sheet editor: every edit made in the map
// lands in the sheet text through the editor's outline operations and comes
// back as a reload that shows exactly that change.

#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "library/navi_mgr.h"
#include "mindmap/views/mindmap_form.h"
#include "mindmap/views/mindmap_node_editor.h"
#include "mindmap/views/tests/mindmap_editor_owner.h"
#include "mindmap/views/tests/mindmap_views_fixture.h"
#include "ui/single_line_editor.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>

namespace mindmap_window_roundtrip_test {

using namespace mindmap_views_fixture;
using mindmap_editor_owner::EditorOwner;

// Joins a real editor and a real map window through EditorOwner. Tests act on the map with open,
// select, key and edit_to, each of which lets the queued work finish, and then compare the
// editor's text with the outline returned by map().
class MindmapRoundTrip : public ::testing::Test
{
public:
    void SetUp() override
    {
        load_fonts_once();
        colors().set_theme_silently(QStringLiteral("light"));
        // Made without a parent, so the unique_ptr alone owns it.
        editor = std::make_unique<TkqRVEditor>(nullptr);
        editor->resize(800, 600);
        editor->theme_changed();
        owner = std::make_shared<EditorOwner>();
        // The owner gets a plain pointer, while the editor gets the shared owner as its delegate.
        owner->editor = editor.get();
        editor->set_delegate(owner);
        // Each step its own undo entry.
        editor->undo_lists().set_clock([this] { return clock_ms += 10000; });
        editor->show();
        QApplication::setActiveWindow(editor.get());
        editor->setFocus();
    }
    void TearDown() override
    {
        // The map window goes first, while the editor it reports to still exists. A test that
        // failed before opening a map has no window here, and the block is skipped.
        if (owner->form) {
            owner->form->set_force_close(true);
            owner->form->close();
            delete owner->form.data();
        }
        editor.reset();
        // Lets events that were queued during the teardown run now instead of in the next test.
        QCoreApplication::processEvents();
    }

    void open(const QString &sheet, int caret)
    {
        // Loading comes first because the caret position refers to the new text, and open_mindmap
        // is called with the caret already in place.
        editor->load_content(sheet);
        editor->set_sel_bounds(caret, caret);
        editor->open_mindmap(QString());
        ASSERT_TRUE(owner->form);
        // The window's keys work only while it is the active window.
        QApplication::setActiveWindow(owner->form);
        settle();
    }
    // The editor's map report and the view's queued work.
    void settle()
    {
        // The queue runs before the render, so the frame and the node rectangles belong to the
        // reloaded map and not to the one before the edit.
        ASSERT_TRUE(run_queued_calls());
        (void)panel()->render(1);
    }
    // Usable only after open has succeeded, as the window is dereferenced without a check.
    TkqMindmapPanel *panel() const { return owner->form->mindmap_panel(); }
    PTkqMindmapNodeRec node(const QString &text) const { return node_named(panel()->mindmap(), text); }
    void select(const QString &text)
    {
        PTkqMindmapNodeRec n = node(text);
        ASSERT_TRUE(n) << text.toStdString();
        const QPointF at = panel()->to_view(n->rect.X + n->rect.Width / 2, n->rect.Y + n->rect.Height / 2);
        QApplication::setActiveWindow(owner->form);
        panel()->setFocus();
        QTest::mouseClick(panel(), Qt::LeftButton, {}, at.toPoint());
        // The node is looked up again instead of comparing with n, because a reload caused by the
        // click may have replaced the records.
        ASSERT_EQ(panel()->selected_node(), node(text));
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {})
    {
        // Activation and focus are renewed for each key, since an earlier step may have left the
        // node editor or the sheet editor active.
        QApplication::setActiveWindow(owner->form);
        panel()->setFocus();
        QTest::keyClick(panel(), k, mods);
        settle();
    }
    // The map as "level:text" lines in tree order, "+" after a folded node.
    QStringList map() const
    {
        QStringList out;
        // A std::function, because the lambda has to call itself for the children.
        std::function<void(const TkqMindmapNodeRec *)> walk = [&](const TkqMindmapNodeRec *n) {
            out << QStringLiteral("%1:%2%3").arg(n->level).arg(mindmap_node_plain_text(n)).arg(n->folded ? "+" : "");
            // Children of a folded node are left out, so folding a shows as "1:a+" with no
            // "2:Subtopic" line after it.
            if (!n->folded)
                for (const TkqMindmapNodeRec *c : n->children)
                    walk(c);
        };
        walk(panel()->mindmap().root_node());
        return out;
    }
    // Types over the node editor's text and ends the edit.
    void edit_to(const QString &text, const std::function<void(TEditMindmapNodeForm *)> &end)
    {
        TEditMindmapNodeForm *form = edit_mindmap_node_form();
        ASSERT_TRUE(form->isVisible());
        QApplication::setActiveWindow(form);
        // With everything selected, the typed keys replace the old text instead of adding to it.
        form->editor()->select_all();
        QTest::keyClicks(form->editor(), text);
        // The caller chooses how the edit ends: Return, Escape or a switch to another window. Only
        // the settle after it brings the result into the sheet and back into the map.
        end(form);
        settle();
    }

    // Moves on ten seconds at each reading (1010000, 1020000 and so on), so successive edits are
    // far apart in time and are not merged into one undo entry.
    qint64 clock_ms = 1000000;
    std::unique_ptr<TkqRVEditor> editor;
    std::shared_ptr<EditorOwner> owner;
};

TEST_F(MindmapRoundTrip, EveryEditLandsInTheSheetAndComesBack)
{
    // Counted in the source text, position 10 is right after a: six characters for "# Plan", one
    // line break and three for "- a".
    open(QStringLiteral("# Plan\n- a\n\t- b\n- c"), 10);
    ASSERT_EQ(map(), (QStringList{"0:Plan", "1:a", "2:b", "1:c"}));
    // Kept to show that the reload after an insertion leaves the zoom alone.
    const float scale = panel()->scale();

    // Each step starts from the state the one before it left, so the order is fixed. The sheet and
    // map fields are what is expected after act has run.
    struct Step {
        const char *name;
        std::function<void()> act;
        QString sheet;
        QStringList map;
    };
    const auto enter_commits = [](TEditMindmapNodeForm *form) { QTest::keyClick(form->editor(), Qt::Key_Return); };
    const std::vector<Step> steps{
        {"Enter on a: a Main topic after a's subtree, opened for editing",
         [&] {
             select("a");
             key(Qt::Key_Return);
             EXPECT_FLOAT_EQ(panel()->scale(), scale);
             ASSERT_TRUE(panel()->selected_node());
             EXPECT_EQ(mindmap_node_plain_text(panel()->selected_node()), QStringLiteral("Main topic"));
             TEditMindmapNodeForm *form = edit_mindmap_node_form();
             ASSERT_TRUE(form->isVisible());
             int s = 0, e = 0;
             bool inv = false;
             // A selection of ten characters is the whole of "Main topic", which lets the user
             // type over the placeholder straight away.
             form->editor()->get_sel_bounds(s, e, inv);
             EXPECT_EQ(e - s, QStringLiteral("Main topic").size());
         },
         "# Plan\n- a\n\t- b\n- Main topic\n- c",
         {"0:Plan", "1:a", "2:b", "1:Main topic", "1:c"}},
        {"type x, Enter",
         [&] { edit_to(QStringLiteral("x"), enter_commits); },
         "# Plan\n- a\n\t- b\n- x\n- c",
         {"0:Plan", "1:a", "2:b", "1:x", "1:c"}},
        {"Tab on a, Esc keeps Subtopic",
         [&] {
             select("a");
             key(Qt::Key_Tab);
             // Escape drops the typed "never" but not the insertion, so the new row keeps its
             // default text.
             edit_to(QStringLiteral("never"),
                     [](TEditMindmapNodeForm *form) { QTest::keyClick(form->editor(), Qt::Key_Escape); });
         },
         "# Plan\n- a\n\t- b\n\t- Subtopic\n- x\n- c",
         {"0:Plan", "1:a", "2:b", "2:Subtopic", "1:x", "1:c"}},
        {"Delete on b",
         [&] {
             select("b");
             key(Qt::Key_Delete);
         },
         "# Plan\n- a\n\t- Subtopic\n- x\n- c",
         {"0:Plan", "1:a", "2:Subtopic", "1:x", "1:c"}},
        {"Ctrl+/ folds a",
         [&] {
             select("a");
             // Only the map changes: the sheet text expected afterwards is the same as before the
             // fold.
             key(Qt::Key_Slash, Qt::ControlModifier);
         },
         "# Plan\n- a\n\t- Subtopic\n- x\n- c",
         {"0:Plan", "1:a+", "1:x", "1:c"}},
        {"Ctrl+/ again unfolds",
         [&] { key(Qt::Key_Slash, Qt::ControlModifier); },
         "# Plan\n- a\n\t- Subtopic\n- x\n- c",
         {"0:Plan", "1:a", "2:Subtopic", "1:x", "1:c"}},
        {"c dropped onto a",
         [&] {
             const PTkqMindmapNodeRec c = node("c"), a = node("a");
             // Calls the window's callback directly instead of dragging with the mouse. The last
             // two arguments name the first paragraph of the section. As a child of a, c gains a
             // tab and goes after Subtopic.
             owner->form->mindmap_panel_move_para_parent(c->para_id,
                                                         c->item_no,
                                                         a->para_id,
                                                         a->item_no,
                                                         panel()->leading_para_id(),
                                                         panel()->leading_item_no());
             settle();
         },
         "# Plan\n- a\n\t- Subtopic\n\t- c\n- x",
         {"0:Plan", "1:a", "2:Subtopic", "2:c", "1:x"}},
        {"x dropped above a",
         [&] {
             const PTkqMindmapNodeRec x = node("x"), a = node("a");
             // Dropping above makes x a sibling of a, so its level stays 1 and only the line
             // moves.
             owner->form->mindmap_panel_move_para_above(x->para_id,
                                                        x->item_no,
                                                        a->para_id,
                                                        a->item_no,
                                                        panel()->leading_para_id(),
                                                        panel()->leading_item_no());
             settle();
         },
         "# Plan\n- x\n- a\n\t- Subtopic\n\t- c",
         {"0:Plan", "1:x", "1:a", "2:Subtopic", "2:c"}},
        {"x dropped below Subtopic",
         [&] {
             const PTkqMindmapNodeRec x = node("x"), s = node("Subtopic");
             // Below Subtopic, x takes that node's level: its line gains a tab and lands between
             // Subtopic and c.
             owner->form->mindmap_panel_move_para_below(x->para_id,
                                                        x->item_no,
                                                        s->para_id,
                                                        s->item_no,
                                                        panel()->leading_para_id(),
                                                        panel()->leading_item_no());
             settle();
         },
         "# Plan\n- a\n\t- Subtopic\n\t- x\n\t- c",
         {"0:Plan", "1:a", "2:Subtopic", "2:x", "2:c"}},
        {"Ctrl+Z",
         [&] { key(Qt::Key_Z, Qt::ControlModifier); },
         "# Plan\n- x\n- a\n\t- Subtopic\n\t- c",
         {"0:Plan", "1:x", "1:a", "2:Subtopic", "2:c"}},
        {"Ctrl+Shift+Z",
         [&] { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); },
         "# Plan\n- a\n\t- Subtopic\n\t- x\n\t- c",
         {"0:Plan", "1:a", "2:Subtopic", "2:x", "2:c"}},
        {"the heading edited, a click outside commits and keeps its marks",
         [&] {
             panel()->edit_node(node("Plan")->para_id);
             // Only the word is typed, without the "# " that the sheet line still has afterwards.
             // Activating the map window is what ends the edit here.
             edit_to(QStringLiteral("Goal"),
                     [&](TEditMindmapNodeForm *) { QApplication::setActiveWindow(owner->form); });
         },
         "# Goal\n- a\n\t- Subtopic\n\t- x\n\t- c",
         {"0:Goal", "1:a", "2:Subtopic", "2:x", "2:c"}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // An ASSERT that fails inside act leaves only that lambda, so the comparisons below still
        // run and report under the step's name.
        s.act();
        EXPECT_EQ(editor->get_content(), s.sheet);
        EXPECT_EQ(map(), s.map);
        // An editor left open would take the next step's keys, so it is closed. The first step is
        // the exception, because "type x" continues in the editor it opened; the rfind at position
        // 0 tests for that name's prefix.
        if (edit_mindmap_node_form()->isVisible() && std::string(s.name).rfind("Enter on a", 0) != 0)
            edit_mindmap_node_form()->close_editor(true);
    }
    // Opening the same section again shows the one window.
    QApplication::setActiveWindow(editor.get());
    editor->setFocus();
    editor->set_sel_bounds(10, 10);
    editor->open_mindmap(QString());
    // Both calls of open_mindmap reached the owner, yet only one section is registered.
    EXPECT_EQ(owner->opened, 2);
    EXPECT_EQ(navi_mgr().get_mindmap_paras().size(), 1);
}

} // namespace mindmap_window_roundtrip_test
