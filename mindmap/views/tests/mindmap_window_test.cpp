// The mind-map window with a recording owner: menu states, keys, commands,
// saving, fitting, life cycle and hub messages.

#include "core/delay.h"
#include "core/file_reveal.h"
#include "core/messages.h"
#include "core/msg_box.h"
#include "core/options.h"
#include "core/paths.h"
#include "core/tests/event_loop_wait.h"
#include "library/navi_mgr.h"
#include "mindmap/views/mindmap_form.h"
#include "mindmap/views/tests/mindmap_views_fixture.h"
#include "ui/kit_timer.h"
#include "ui/menu_bar.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAction>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>

namespace mindmap_window_test {

using namespace mindmap_views_fixture;

// Stands in for the editor behind the window: commands become lines in calls, and questions are
// answered from the public fields, which a test sets beforehand.
class RecordingOwner : public IkqMindmapFormDelegate
{
public:
    QStringList calls;
    // 1 means that the generation has started and 0 that it was refused, each with its own message
    // box; -1 shows no box.
    int gen_article_result = 1;
    bool can_undo = false, can_redo = false;

    void mindmap_form_select_para(const QString &id, int no) override
    {
        calls << QStringLiteral("select %1 %2").arg(id).arg(no);
    }
    void mindmap_form_toggle_fold(const QString &id, int no) override
    {
        calls << QStringLiteral("fold %1 %2").arg(id).arg(no);
    }
    void mindmap_form_update_para(const QString &id, int no, const QString &text) override
    {
        calls << QStringLiteral("update %1 %2 %3").arg(id).arg(no).arg(text);
    }
    void mindmap_form_get_undo_state(bool &u, bool &r) override
    {
        // The question is not recorded, so calls holds commands only and tests can compare the
        // whole list.
        u = can_undo;
        r = can_redo;
    }
    void mindmap_form_undo() override { calls << QStringLiteral("undo"); }
    void mindmap_form_redo() override { calls << QStringLiteral("redo"); }
    void mindmap_form_insert_topic(const QString &id, int no, const QString &text, bool flag) override
    {
        // The flag appears as a number, unlike in the panel's recorder, which writes a word.
        calls << QStringLiteral("insert_topic %1 %2 %3 %4").arg(id).arg(no).arg(text).arg(flag);
    }
    void mindmap_form_insert_subtopic(const QString &id, int no, const QString &text) override
    {
        calls << QStringLiteral("insert_subtopic %1 %2 %3").arg(id).arg(no).arg(text);
    }
    void mindmap_form_delete_para(const QString &id, int no) override
    {
        calls << QStringLiteral("delete %1 %2").arg(id).arg(no);
    }
    void mindmap_form_move_para_parent(const QString &id, int, const QString &t, int, const QString &, int) override
    {
        // Only the moved and the target id are kept; the item numbers and the section's leading
        // paragraph are left out of the line.
        calls << "move_parent " + id + " " + t;
    }
    void mindmap_form_move_para_above(const QString &id, int, const QString &t, int, const QString &, int) override
    {
        calls << "move_above " + id + " " + t;
    }
    void mindmap_form_move_para_below(const QString &id, int, const QString &t, int, const QString &, int) override
    {
        calls << "move_below " + id + " " + t;
    }
    int mindmap_form_ai_gen_article(const QString &id, int no) override
    {
        calls << QStringLiteral("gen_article %1 %2").arg(id).arg(no);
        return gen_article_result;
    }
    int mindmap_form_ai_ext_node(const QString &lead, int, const QString &id, int no) override
    {
        // Lead and id are filled in by one arg call, so a percent sign in the first is not
        // mistaken for the second's placeholder.
        calls << QStringLiteral("ext_node %1 %2 %3").arg(lead, id).arg(no);
        return 1;
    }
    void mindmap_form_ai_keep(const QString &key) override { calls << "keep " + key; }
    void mindmap_form_ai_discard(const QString &key) override { calls << "discard " + key; }
};

TkqMindmapEnvironment form_env()
{
    // Runs while the constructor argument is being prepared, so fonts and theme are in place
    // before the window exists.
    load_fonts_once();
    colors().set_theme_silently(QStringLiteral("light"));
    return plain_env();
}

// Message boxes the window asked for: "type|caption|text".
struct BoxRecorder {
    // Boxes and captions grow together, one entry per request, but a test may clear only one of
    // them, so their indexes need not match.
    QStringList boxes;
    QList<QStringList> captions;
    BoxRecorder()
    {
        // Answers at once with OK, so no modal box stops the test. The handler is global and holds
        // this object, which is why the destructor takes it out again.
        set_msg_box_handler([this](const TkqMsgBoxRequest &r, bool &) {
            boxes << QStringLiteral("%1|%2|%3").arg(int(r.type)).arg(r.caption, r.prompt);
            captions << r.button_captions;
            return int(MR_OK);
        });
    }
    ~BoxRecorder() { set_msg_box_handler({}); }
};

// A window made as the owner makes it, loaded with a section.
struct FormFixture {
    explicit FormFixture(const std::vector<Para> &paras = fixture_paras())
    {
        form = new TMindmapForm(form_env());
        // Set before the section is loaded, so whatever the window asks or reports while loading
        // reaches the owner.
        form->set_delegate(&owner);
        // Notes the menu's index instead of opening a menu, which would wait for input.
        form->open_bar_menu = [this](int index) { opened_menus << index; };
        form->init_with_mindmap(make_section(paras));
    }
    ~FormFixture()
    {
        // The window may have deleted itself after a close; the QPointer is null then and nothing
        // is left to do.
        if (form) {
            form->set_force_close(true);
            form->close();
            delete form.data();
        }
    }
    void show_active()
    {
        form->show_form();
        // Shown, then activated, then focused: keys sent to the panel are acted on only in the
        // active window.
        QApplication::setActiveWindow(form);
        form->mindmap_panel()->setFocus();
    }
    PTkqMindmapNodeRec node(const QString &text) { return node_named(form->mindmap_panel()->mindmap(), text); }
    void select(const QString &text)
    {
        TkqMindmapPanel *panel = form->mindmap_panel();
        (void)panel->render(1);
        // Looked up after the render above, so the rectangle belongs to a finished layout.
        PTkqMindmapNodeRec n = node(text);
        ASSERT_TRUE(n) << text.toStdString();
        const QPointF at = panel->to_view(n->rect.X + n->rect.Width / 2, n->rect.Y + n->rect.Height / 2);
        QTest::mouseClick(panel, Qt::LeftButton, {}, at.toPoint());
        ASSERT_EQ(panel->selected_node(), node(text));
    }

    RecordingOwner owner;
    // Turns null when the window deletes itself, which is how the tests see that it has been
    // freed.
    QPointer<TMindmapForm> form;
    QList<int> opened_menus;
};

TEST(MindmapForm, MenuStatesFollowTheSelection)
{
    FormFixture f;
    f.form->resize(1300, 800);
    f.show_active();
    struct Case {
        const char *select; // nullptr: none
        bool del, fold_enabled, unfold, ext;
    };
    // A leaf cannot be folded. Beans is folded already, so its item reads Unfold, and Tomatoes has
    // a visible child to fold. The heading can be neither deleted nor folded but can be extended
    // by AI.
    for (const Case c : {Case{nullptr, false, false, false, false},
                         Case{"Cherry tomatoes", true, false, false, true},
                         Case{"Beans", true, true, true, true},
                         Case{"Tomatoes", true, true, false, true},
                         Case{"Planning the garden", false, false, false, true}}) {
        SCOPED_TRACE(c.select ? c.select : "none");
        // Without a name the click goes to an empty spot near the bottom left corner, so that no
        // node is selected.
        if (c.select)
            f.select(QString::fromUtf8(c.select));
        else
            QTest::mouseClick(f.form->mindmap_panel(), Qt::LeftButton, {}, QPoint(5 + 20, f.form->height() - 30));
        EXPECT_EQ(f.form->action("menu_del")->isEnabled(), c.del);
        EXPECT_EQ(f.form->action("menu_fold")->isEnabled(), c.fold_enabled);
        EXPECT_EQ(f.form->action("menu_fold")->text(),
                  c.unfold ? QStringLiteral("Unfold Subtopic") : QStringLiteral("Fold Subtopic"));
        EXPECT_EQ(f.form->action("menu_ai_extnode")->isEnabled(), c.ext);
    }
    // On the root, Delete and Fold do nothing; on a folded node Ctrl+/
    // unfolds it.
    f.owner.calls.clear();
    // The loop ended with the heading selected, so these keys act on the root. Putting another
    // case last would change what is tested here.
    QTest::keyClick(f.form->mindmap_panel(), Qt::Key_Delete);
    QTest::keyClick(f.form->mindmap_panel(), Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_TRUE(f.owner.calls.isEmpty()) << f.owner.calls.join(',').toStdString();
    f.select(QStringLiteral("Beans"));
    // Drops what the selecting click recorded, so only the fold is left to compare.
    f.owner.calls.clear();
    QTest::keyClick(f.form->mindmap_panel(), Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_EQ(f.owner.calls, QStringList{"fold p4_unorderlist 4"});
}

TEST(MindmapForm, UndoStateComesFromTheOwnerAndHubMessage1236)
{
    FormFixture f;
    EXPECT_FALSE(f.form->action("menu_undo")->isEnabled());
    f.owner.can_undo = true;
    // Changing the owner's flag alone does not touch the menu: the window asks again when this
    // message arrives, and it arrives only once the queue has run.
    messages().post_message(MSG_EDIT_STATE_CHANGED);
    ASSERT_TRUE(run_queued_calls());
    EXPECT_TRUE(f.form->action("menu_undo")->isEnabled());
    // The two answers are used separately: can_redo is still false.
    EXPECT_FALSE(f.form->action("menu_redo")->isEnabled());
    f.show_active();
    QTest::keyClick(f.form->mindmap_panel(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(f.form->mindmap_panel(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // Redo is disabled: its key does nothing.
    EXPECT_EQ(f.owner.calls, QStringList{"undo"});
}

// The window has to remember, from the press of Alt to its release, whether another key came
// between. All the sequences run on one window, so each of them has to leave that memory clear for
// the next.
TEST(MindmapForm, AltAloneOpensFileAndAltInAChordDoesNot)
{
    FormFixture f;
    f.show_active();
    QWidget *view = f.form->mindmap_panel();
    // Exact events: QTest would press and release the modifiers itself.
    const auto key = [view](QEvent::Type type, int k, Qt::KeyboardModifiers mods) {
        // sendEvent delivers synchronously, so the checks can follow without running the event
        // loop.
        QKeyEvent event(type, k, mods);
        QApplication::sendEvent(view, &event);
    };
    // Alt with another key, released with Alt still held: no menu.
    key(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    key(QEvent::KeyPress, Qt::Key_X, Qt::AltModifier);
    key(QEvent::KeyRelease, Qt::Key_X, Qt::AltModifier);
    key(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_TRUE(f.opened_menus.isEmpty());
    EXPECT_FALSE(f.form->menu_bar()->isVisible());
    // Alt+F shows the bar and opens nothing.
    key(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    key(QEvent::KeyPress, Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(f.form->menu_bar()->isVisible());
    // The bar is at its final place at once, not on its way down.
    EXPECT_EQ(f.form->menu_bar()->y(), 0);
    key(QEvent::KeyRelease, Qt::Key_F, Qt::AltModifier);
    key(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_TRUE(f.opened_menus.isEmpty());
    // Alt alone: the bar opens File.
    f.form->menu_bar()->hide_me_force();
    // The bar was hidden by force first, so its being visible at the end comes from this press and
    // release.
    key(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    key(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    // Index 0 is the File menu.
    EXPECT_EQ(f.opened_menus, QList<int>{0});
    EXPECT_TRUE(f.form->menu_bar()->isVisible());
}

TEST(MindmapForm, ThePointerNearTheTopRevealsTheBar)
{
    // Made before the window, so the window's timers run on the test clock, and destroyed after
    // it.
    TkqTestClock clock;
    FormFixture f;
    f.form->resize(900, 600);
    f.show_active();
    TkqMindmapPanel *panel = f.form->mindmap_panel();
    // The middle of the map is outside the zone that reveals the bar.
    QTest::mouseMove(panel, QPoint(400, 300));
    EXPECT_FALSE(f.form->menu_bar()->isVisible());
    // A y equal to the bar's own height still counts as near the top.
    QTest::mouseMove(panel, QPoint(400, f.form->menu_bar()->height()));
    EXPECT_TRUE(f.form->menu_bar()->isVisible());
    EXPECT_EQ(f.form->menu_bar()->geometry(), QRect(0, 0, f.form->main_panel()->width(), f.form->menu_bar()->height()));
}

TEST(MindmapForm, KeysActOnlyInTheActiveWindowAndEveryPlusZooms)
{
    // Two windows on the same section, so that one can be active while the other gets the key.
    FormFixture a, b;
    // Read before any zooming, for the comparison with Ctrl+0 at the end.
    const float fitted = a.form->mindmap_panel()->scale();
    int dialogs = 0;
    // Counts the dialogs and returns no path, which counts as a cancel, so nothing is written.
    set_mindmap_save_dialog_runner([&](QFileDialog &) {
        ++dialogs;
        return QString();
    });
    a.show_active();
    b.form->show_form();
    QApplication::setActiveWindow(a.form);
    // The key goes to b while a is active, so neither window may react.
    QTest::keyClick(b.form->mindmap_panel(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dialogs, 0);
    QTest::keyClick(a.form->mindmap_panel(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(dialogs, 1);
    // The runner refers to the local counter and has to be gone before the test returns.
    set_mindmap_save_dialog_runner({});

    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    // The three ways a plus can arrive: the unshifted equals key, Shift with plus, and the
    // keypad's plus.
    for (const Key k : {Key{Qt::Key_Equal, Qt::ControlModifier},
                        Key{Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier},
                        Key{Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier}}) {
        SCOPED_TRACE(k.key);
        const float before = a.form->mindmap_panel()->scale();
        QTest::keyClick(a.form->mindmap_panel(), k.key, k.mods);
        EXPECT_GT(a.form->mindmap_panel()->scale(), before);
    }
    // Taken after the three zooms, so the keypad's minus is compared with the enlarged scale.
    const float before = a.form->mindmap_panel()->scale();
    QTest::keyClick(a.form->mindmap_panel(), Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_LT(a.form->mindmap_panel()->scale(), before);
    QTest::keyClick(a.form->mindmap_panel(), Qt::Key_0, Qt::ControlModifier);
    // Back to the scale of the first load.
    EXPECT_FLOAT_EQ(a.form->mindmap_panel()->scale(), fitted);
}

TEST(MindmapForm, GenerateArticleResultChoosesTheMessage)
{
    BoxRecorder rec;
    struct Case {
        int result;
        QStringList boxes;
    };
    const QString caption = QStringLiteral("Generate Article by AI");
    // The leading number is the box type as an integer. The last case expects no box at all.
    for (const Case &c :
         {Case{1, {"2|" + caption + "|Nivra AI has started generating the article. Please check in the sheet."}},
          Case{0,
               {"0|" + caption +
                "|Nivra AI is unable to generate the article, possibly due to the mind map being too large."}},
          Case{-1, {}}}) {
        SCOPED_TRACE(c.result);
        // A new window and owner for each result, so calls starts empty; the box recorder is
        // shared and is cleared by hand.
        FormFixture f;
        f.owner.gen_article_result = c.result;
        rec.boxes.clear();
        f.show_active();
        QTest::keyClick(f.form->mindmap_panel(), Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
        // No node has been selected: the article is requested for the heading, item 0. Showing and
        // focusing the window has recorded nothing.
        EXPECT_EQ(f.owner.calls, QStringList{"gen_article p0_heading 0"});
        EXPECT_EQ(rec.boxes, c.boxes);
    }
}

TEST(MindmapForm, FitIsCappedAtNinetyPercentAndAMaximisedWindowStays)
{
    FormFixture f;
    f.show_active();
    const QRect wa = f.form->screen()->availableGeometry();
    // Larger than the screen in both directions, so both limits apply.
    f.form->mindmap_panel_fit_window(QPoint(wa.width() * 3, wa.height() * 2), true);
    const QSize client = f.form->mindmap_panel()->size();
    // The limit holds for the map's area, not for the window: a work area of 1920 by 1040 gives
    // 1728 by 936. A half goes to the even number, so 976.5 becomes 976.
    EXPECT_EQ(client, QSize(round_half_even(0.9 * wa.width()), round_half_even(0.9 * wa.height())));
    // Centring uses the window's whole width: 1000 in a work area of 1920 leaves 460 on each side.
    EXPECT_EQ(f.form->x(), wa.left() + (wa.width() - f.form->width()) / 2);
    EXPECT_EQ(f.form->y(), wa.top() + (wa.height() - f.form->height()) / 2);
    // A small map: the client takes its size.
    f.form->mindmap_panel_fit_window(QPoint(300, 200), false);
    EXPECT_EQ(f.form->mindmap_panel()->size(), QSize(300, 200));

    f.form->showMaximized();
    // The maximised geometry is in place only after the queued events have run.
    ASSERT_TRUE(run_queued_calls());
    const QRect max = f.form->geometry();
    EXPECT_EQ(max, wa);
    f.form->mindmap_panel_fit_window(QPoint(100, 100), true);
    EXPECT_EQ(f.form->geometry(), max);
}

TEST(MindmapForm, ACloseHidesForFifteenHundredMsAndHubMessagesClose)
{
    // Lets the test pass the 1500 ms without waiting for them.
    TkqTestClock clock;
    {
        FormFixture f;
        f.show_active();
        EXPECT_EQ(navi_mgr().get_mindmap_form(QStringLiteral("p0_heading")), f.form.data());
        f.form->close();
        // After the close the window is hidden and no longer registered, but the object still
        // exists.
        ASSERT_TRUE(f.form);
        EXPECT_FALSE(f.form->isVisible());
        EXPECT_EQ(navi_mgr().get_mindmap_form(QStringLiteral("p0_heading")), nullptr);
        // A second close changes nothing.
        f.form->close();
        const auto freed = [&f] {
            // Qt holds deferred deletions back until the event loop gets to them, so they are
            // forced here before the pointer is checked.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return f.form.isNull();
        };
        clock.advance(1400);
        // 1400 ms is still short of the limit. Real events run as well, so that a deletion that
        // came too early would show.
        run_events_for(50);
        EXPECT_FALSE(freed());
        // Makes 1600 ms in all, past the 1500.
        clock.advance(200);
        EXPECT_TRUE(run_events_until(freed, 5000));
    }
    for (int msg : {MSG_TOKEN_REJECTED, MSG_ACCOUNT_DELETED}) {
        SCOPED_TRACE(msg);
        FormFixture f;
        f.show_active();
        messages().post_message(msg);
        ASSERT_TRUE(run_queued_calls());
        // The object is still there to be asked; only its state and its registration have changed.
        EXPECT_TRUE(f.form->closed());
        EXPECT_FALSE(f.form->isVisible());
        EXPECT_EQ(navi_mgr().get_mindmap_form(QStringLiteral("p0_heading")), nullptr);
    }
    {
        // The forced close frees at once.
        FormFixture f;
        f.form->set_force_close(true);
        f.form->close();
        // No clock is advanced here: the deletion is already waiting in the queue.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(f.form);
    }
}

TEST(MindmapForm, StylesFromTheMenuAndThePickerCheckTheirItem)
{
    FormFixture f;
    f.show_active();
    // The map's own style is checked from the start.
    EXPECT_EQ(f.form->mindmap_panel()->style(), 0);
    EXPECT_TRUE(f.form->action("menu_stylelogic")->isChecked());
    f.form->action("menu_styletree")->trigger();
    // The style numbers seen here are 0 for the logic item, 3 for the tree and 4 for the
    // organisation item.
    EXPECT_EQ(f.form->mindmap_panel()->style(), 3);
    EXPECT_TRUE(f.form->action("menu_styletree")->isChecked());
    f.form->mindmap_panel_select_style();
    TMindmapSelectStyleForm *picker = select_style_form();
    ASSERT_TRUE(picker->isVisible());
    // The picker opens on the style chosen through the menu, so both read the same state.
    EXPECT_EQ(picker->cur_style(), 3);
    // The dialog's result code is the style number, so this stands for a click on style 4.
    picker->done(4);
    EXPECT_EQ(f.form->mindmap_panel()->style(), 4);
    EXPECT_TRUE(f.form->action("menu_styleorg")->isChecked());
    // Checking one style item clears the one before it.
    EXPECT_FALSE(f.form->action("menu_styletree")->isChecked());
}

TEST(MindmapForm, RefreshReloadsOrClosesAndOneWindowPerSection)
{
    FormFixture f;
    f.show_active();
    auto paras = fixture_paras();
    paras[1].text = QStringLiteral("Fruit");
    // The heading keeps its id, so this is the same section and the window stays open with the new
    // text.
    f.form->refresh_mindmap(make_section(paras));
    EXPECT_TRUE(f.node(QStringLiteral("Fruit")));
    EXPECT_FALSE(f.form->closed());
    // An empty list reloads too (an empty map).
    f.form->refresh_mindmap({});
    EXPECT_FALSE(f.form->closed());
    EXPECT_FALSE(f.node(QStringLiteral("Fruit")));

    // The owner's open: the registered window is reused, its paragraph to
    // edit replaced.
    const auto open = [](const QString &para_id, const QString &open_para, RecordingOwner &owner) {
        // The lookup goes by the id of the section's first paragraph; a window is created only if
        // none is registered under it.
        IkqMindmapForm *form = navi_mgr().get_mindmap_form(para_id);
        if (!form) {
            auto *created = new TMindmapForm(form_env());
            created->set_delegate(&owner);
            created->init_with_mindmap(make_section(fixture_paras()));
            form = created;
        }
        form->set_open_para(open_para);
        return form;
    };
    // Found although the map has just been emptied: an empty reload leaves the registration in
    // place.
    IkqMindmapForm *again = open(QStringLiteral("p0_heading"), QStringLiteral("p2_unorderlist"), f.owner);
    EXPECT_EQ(again, static_cast<IkqMindmapForm *>(f.form.data()));
    EXPECT_EQ(f.form->open_para(), QStringLiteral("p2_unorderlist"));

    // A section that now starts with another paragraph closes the window.
    paras[0].level = 0;
    auto list = make_section(paras);
    // Replaces the generated id so that the list begins with a paragraph the window does not know.
    list.front()->para_id = QStringLiteral("other");
    f.form->refresh_mindmap(std::move(list));
    EXPECT_TRUE(f.form->closed());
    // The section's entry is removed together with the close, so a later open would create a new
    // window.
    EXPECT_EQ(navi_mgr().get_mindmap_form(QStringLiteral("p0_heading")), nullptr);
}

TEST(MindmapForm, ShowingSetsTheCaptionAndOpensTheNodeAfterwards)
{
    int shows = 0;
    QString shown_para;
    register_edit_mindmap_node_form(
        [&](const TkqMindmapNodeRec *node, const QRect &, int, IkqEditMindmapNodeFormDelegate *, bool) {
            ++shows;
            shown_para = node->para_id;
        },
        [] {});
    auto paras = fixture_paras();
    // The ampersand shows that the caption takes the text as it is and not as a shortcut mark.
    paras[0].text = QStringLiteral("Fish & Chips");
    FormFixture f(paras);
    // Made after the window, which put the real editor in the hooks.
    register_edit_mindmap_node_form(
        [&](const TkqMindmapNodeRec *node, const QRect &, int, IkqEditMindmapNodeFormDelegate *, bool) {
            ++shows;
            shown_para = node->para_id;
        },
        [] {});
    f.form->set_open_para(QStringLiteral("p2_unorderlist"));
    f.form->show_form();
    EXPECT_EQ(f.form->windowTitle(), QStringLiteral("Mind Map \u203A Fish & Chips"));
    // show_form only schedules the node editor; it opens later, from the event loop.
    EXPECT_EQ(shows, 0);
    ASSERT_TRUE(run_events_until([&] { return shows > 0; }));
    // One more run of the queue, so that a second opening would be counted.
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(shown_para, QStringLiteral("p2_unorderlist"));
    // The request is used up by the first opening, so showing the window again does not repeat it.
    EXPECT_TRUE(f.form->open_para().isEmpty());
    // The hooks refer to locals of this test and are removed before those go out of scope.
    register_edit_mindmap_node_form({}, {});
}

TEST(MindmapForm, TheNodeEditorOpensOnceTheWindowIsOnScreen)
{
    auto paras = fixture_paras();
    FormFixture f(paras);
    bool exposed_then = false;
    QPoint window_then;
    QRect editor_at;
    register_edit_mindmap_node_form(
        [&](const TkqMindmapNodeRec *, const QRect &rect, int, IkqEditMindmapNodeFormDelegate *, bool) {
            // Read inside the hook, because only the state at the moment of opening counts; by the
            // end of the wait the window is exposed anyway.
            exposed_then = f.form->windowHandle()->isExposed();
            window_then = f.form->mapToGlobal(QPoint(0, 0));
            editor_at = rect;
        },
        [] {});
    f.form->set_open_para(QStringLiteral("p2_unorderlist"));
    f.form->show_form();
    // The default QRect is invalid, so a valid one means that the hook has run.
    ASSERT_TRUE(run_events_until([&] { return editor_at.isValid(); }));
    EXPECT_TRUE(exposed_then);
    // Over the map window, where it stood when the editor opened.
    EXPECT_TRUE(QRect(window_then, f.form->size()).intersects(editor_at));
    register_edit_mindmap_node_form({}, {});
}

TEST(MindmapForm, ShowingAMinimizedWindowBringsItBack)
{
    FormFixture f(fixture_paras());
    // Minimised once from the normal and once from the maximised state, as the flag is combined
    // with the state before it.
    for (const Qt::WindowStates before : {Qt::WindowStates(Qt::WindowNoState), Qt::WindowStates(Qt::WindowMaximized)}) {
        f.form->show_form();
        f.form->setWindowState(before | Qt::WindowMinimized);
        ASSERT_TRUE(f.form->isMinimized());
        f.form->show_form();
        EXPECT_FALSE(f.form->isMinimized()) << int(before);
        EXPECT_TRUE(f.form->isVisible());
    }
}

// ---- Saving ------------------------------------------------------------------

struct SaveFixture {
    // Takes the place of the file manager and of the save dialog. The runner copies the dialog's
    // settings for later checks and returns choice without showing anything.
    SaveFixture()
    {
        set_file_reveal_handler([this](const QString &path) { revealed << path; });
        set_mindmap_save_dialog_runner([this](QFileDialog &dialog) {
            suffix = dialog.defaultSuffix();
            filters = dialog.nameFilters();
            folder = dialog.directory().absolutePath();
            return choice;
        });
    }
    ~SaveFixture()
    {
        set_file_reveal_handler({});
        set_mindmap_save_dialog_runner({});
    }
    // The first member, so its message box handler is already installed when the constructor body
    // runs.
    BoxRecorder boxes;
    QStringList revealed;
    QString choice, suffix, folder;
    QStringList filters;
};

TEST(MindmapForm, SaveAsImageRefusesSystemFoldersAndReportsFailures)
{
    option().set_export_footer(QString());
    SaveFixture s;
    QTemporaryDir tmp;
    // Through this link a path looks as if it lay in the temporary folder while it leads to a
    // system folder, so a check on the path's text alone would let it pass.
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share"), tmp.filePath(QStringLiteral("shared"))));
    // A folder with the picture's name makes the write fail in a place that is otherwise writable.
    ASSERT_TRUE(QDir(tmp.path()).mkdir(QStringLiteral("taken.jpeg")));
    // The first character is only a placeholder, replaced by the number of the error type.
    const QString refused = QStringLiteral("0|Save as Image|Can't save the file to the system folder.")
                                .replace(0, 1, QString::number(int(TkqMsgDlgType::Error)));
    const QString unwritable = QString::number(int(TkqMsgDlgType::Error)) +
                               QStringLiteral("|Save as Image|The picture could not be written to this folder.");
    struct Case {
        QString choice;
        QStringList boxes;
        bool written;
    };
    // Four refusals, a cancelled dialog, a failed write and one success. Only the last leaves a
    // file.
    const std::vector<Case> cases{
        {QStringLiteral("/map.jpeg"), {refused}, false},
        {QStringLiteral("/usr/share/map.jpeg"), {refused}, false},
        {QStringLiteral("/etc/map.jpeg"), {refused}, false},
        {tmp.filePath(QStringLiteral("shared/map.jpeg")), {refused}, false},
        {QString(), {}, false},
        {tmp.filePath(QStringLiteral("taken.jpeg")), {unwritable}, false},
        {tmp.filePath(QStringLiteral("map.jpeg")), {}, true},
    };
    FormFixture f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice.toStdString());
        s.boxes.boxes.clear();
        s.revealed.clear();
        s.choice = c.choice;
        f.form->save_as_image();
        EXPECT_EQ(s.boxes.boxes, c.boxes);
        // The file is shown in its folder only after a successful write.
        EXPECT_EQ(s.revealed, c.written ? QStringList{c.choice} : QStringList{});
        if (!c.choice.isEmpty()) {
            // isFile and not exists, because taken.jpeg exists as a folder before and after the
            // attempt.
            EXPECT_EQ(QFileInfo(c.choice).isFile(), c.written);
        }
    }
    // These are the settings of the last dialog, as each run overwrites them.
    EXPECT_EQ(s.suffix, QStringLiteral("jpeg"));
    EXPECT_EQ(s.filters, QStringList{"JPEG files (*.jpeg)"});
    // Never the program's working folder.
    EXPECT_EQ(s.folder + "/", documents_folder());
    // Confirms that neither the direct path nor the one through the link put a file there.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/usr/share/map.jpeg")));

    // A map too large for a picture: the warning, no file.
    std::vector<Para> paras{{"Root", -1}};
    // One root with 500 topics beneath it goes past the size that can be saved as a picture.
    for (int i = 0; i < 500; ++i)
        paras.push_back({QStringLiteral("Topic %1").arg(i), 0});
    FormFixture big(paras);
    s.boxes.boxes.clear();
    s.choice = tmp.filePath(QStringLiteral("big.jpeg"));
    big.form->save_as_image();
    EXPECT_EQ(s.boxes.boxes,
              QStringList{QString::number(int(TkqMsgDlgType::Warning)) +
                          "|Save as Image|This mind map is too large to save as an image."});
    // Captions are not cleared between the cases, so the newest box is the last entry.
    EXPECT_EQ(s.boxes.captions.last(), QStringList{"&OK"});
    EXPECT_FALSE(QFileInfo::exists(s.choice));
}

} // namespace mindmap_window_test
