// The local document service against live editor views: two views on one
// sheet (the main window's over the library's editing sheet, an editor
// window's with its own copy) over a real keyed library.

#include "editor_views/editor_dialog_marker.h"
#include "editor_views/editor_view_service.h"
#include "editor_views/tests/editor_view_fixture.h"
#include "library/external_sheet.h"
#include "library/service_error.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QInputMethodEvent>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace editor_view_service_test {

// This is 2,097,152. A text of exactly this length is served and one character more is too large.
// The texts that test it are plain ASCII, so UTF-16 units and UTF-8 bytes give the same count.
constexpr int kLimit = 2 * 1024 * 1024;

// A host that can say its AI is thinking, and whose load report can ask
// the service something (while the view is still loading) or fail.
class ServiceHost : public RecordingEditorViewHost
{
public:
    void sheet_loaded() override
    {
        // The call is recorded first, so it is on record even when the lines below throw.
        // on_loaded runs before the failure, so both can be used in one load.
        RecordingEditorViewHost::sheet_loaded();
        if (on_loaded)
            on_loaded();
        if (fail_load)
            throw std::runtime_error("load failed");
    }
    bool is_ai_thinking() override { return thinking; }

    bool thinking = false;
    bool fail_load = false;
    std::function<void()> on_loaded;
};

// A text of exactly n UTF-16 units in lines of 80.
QString text_of(int n)
{
    QString text;
    text.reserve(n);
    while (text.size() < n) {
        // A full line is 79 letters and a line break. For n = 100 that makes 80 units and then 20
        // letters; the last piece gets no break when it already fills n.
        const int line = std::min<int>(79, n - int(text.size()));
        text += QString(line, QLatin1Char('x'));
        if (text.size() < n)
            text += QLatin1Char('\n');
    }
    return text;
}

// Sets up the views, windows and hosts that the tests question through the static service methods.
// The using lines make host and view public, because the setup functions of the table are free
// functions and reach them from outside.
class EditorViewServiceTest : public EditorViewTest
{
public:
    using EditorViewTest::host;
    using EditorViewTest::view;

    void SetUp() override
    {
        EditorViewTest::SetUp();
        // Started before two_views activates its forms, so that those activations happen under the
        // watch.
        start_editor_view_service_watch();
    }

    void TearDown() override
    {
        // A test's probe may hold references to its local variables, which are gone by now, so it
        // is dropped first.
        set_editor_view_trial_load_probe({});
        // Each view goes before the widget it was created on: deleting extra first would leave
        // late_view to be deleted a second time. win_view also goes before own, because it was
        // given a bare pointer to that sheet.
        delete late_view;
        late_view = nullptr;
        extra.reset();
        delete win_view;
        win_view = nullptr;
        own.reset();
        QApplication::setActiveWindow(nullptr);
        EditorViewTest::TearDown();
    }

    // Main window on sheet "a" (and "b" in the list), an editor window on
    // its own copy of window_guid; the main window lies on top.
    void two_views(const QString &text_a = QStringLiteral("Alpha text"), const QString &window_guid = "a")
    {
        library_with({{"a", text_a}, {"b", "Beta"}});
        // Set before the selection, so that the report of this first load already reaches
        // main_host.
        view->set_delegate(&main_host);
        select({"a"});
        // An editor window's host answers "thinking" for good: it hides
        // every AI entry and has no requests of its own.
        win_host.thinking = true;
        win_form.resize(700, 500);
        win_view = TkqBaseView::Create<TkqEditorView>(&win_form, &win_form);
        win_view->set_delegate(&win_host);
        win_view->setGeometry(0, 0, 700, 500);
        win_view->show();
        win_form.show();
        // Read from the database and not taken from the sheet list, so this object is separate
        // from the list's sheet even when both have the same guid.
        own = db().get_single_sheet(window_guid);
        win_view->set_sheet(own.get());
        // Both forms are activated in turn, and the last one ends on top.
        activate(&win_form);
        activate(&host);
    }

    static void activate(QWidget *form)
    {
        QApplication::setActiveWindow(form);
        // The window system answers this request later, so the line below waits for the focus to
        // arrive. The form must have been shown before, as it has no window handle until then.
        form->windowHandle()->requestActivate();
        ASSERT_TRUE(run_events_until([&] { return QGuiApplication::focusWindow() == form->windowHandle(); }));
    }

    static void compose(QWidget *widget, const QString &preedit)
    {
        // Preedit text without a commit leaves the composition open, as when a user is halfway
        // through a word with an input method.
        QInputMethodEvent event(preedit, {});
        QApplication::sendEvent(widget, &event);
    }

    // One answer per hook, for the table.
    static QString ask(const std::string &hook, const QString &guid = QStringLiteral("a"))
    {
        // Folds the two ways of refusing into one string to compare. check_navigation and snapshot
        // throw, which gives "raised:code/status"; live and context return an error text, which
        // stands between the bars. Other exceptions pass through and fail the test.
        try {
            if (hook == "check_navigation") {
                TkqEditorView::service_check_navigation();
                return "ok";
            }
            // "stored" is what the caller would have read from the library, so "ok:stored" would
            // show that no live text was used. The cut to 12 characters keeps long texts out of
            // the answer.
            if (hook == "snapshot")
                return "ok:" + TkqEditorView::service_snapshot(guid, "stored").left(12);
            if (hook == "live") {
                QString content, error;
                const bool found = TkqEditorView::service_live_content(guid, content, error);
                // Only the length is given, so that a text at the size limit does not end up in
                // the expected string.
                return QStringLiteral("%1|%2|%3").arg(found ? "true" : "false", error).arg(content.size());
            }
            if (hook == "context") {
                QString id, content, error;
                int start = 0, count = 0;
                bool selected = false;
                if (!TkqEditorView::service_context(id, content, error, start, count, selected))
                    return "none";
                return QStringLiteral("%1|%2|%3").arg(id, error).arg(content.size());
            }
        } catch (const EkqServiceError &e) {
            return QStringLiteral("raised:%1/%2").arg(e.code()).arg(e.http_status());
        }
        return "unknown hook";
    }

    void type_into(TkqEditorView *target, const QString &keys)
    {
        // Position 1 is before the first character, so the keys land in front of the text: "W"
        // turns "Alpha text" into "WAlpha text".
        target->editor()->set_sel_bounds(1, 1, true, false);
        QTest::keyClicks(target->editor(), keys);
    }

    ServiceHost main_host;
    ServiceHost win_host;
    QWidget win_form;
    TkqEditorView *win_view = nullptr;
    TkqEditorView *late_view = nullptr;
    // The editor window's sheet. The view gets only the bare pointer, so this must live as long as
    // the view shows it.
    TkqSheetPtr own;
    // The additional top-level widget of a case, a dialog or the form of late_view.
    std::unique_ptr<QWidget> extra;
    // An answer taken in the middle of a load. If it is not empty, the table compares it and does
    // not ask again.
    QString captured;
};

// One state of the user and the answer it must give. setup may be null for idle views. hook is
// empty where setup asks by itself during a load; if that never happened, ask would return
// "unknown hook" and the case would fail.
struct RefusalCase {
    const char *name;
    std::function<void(EditorViewServiceTest &)> setup;
    std::string hook;
    QString expected;
    QString text_a = QStringLiteral("Alpha text");
};

// Without this googletest would print the raw bytes of the struct as the parameter's value.
void PrintTo(const RefusalCase &c, std::ostream *os)
{
    *os << c.name;
}

class EditorViewServiceTable : public EditorViewServiceTest, public ::testing::WithParamInterface<RefusalCase>
{};

TEST_P(EditorViewServiceTable, AnswersTheStateTheUserIsIn)
{
    const RefusalCase &c = GetParam();
    // The views come first, since the setup functions act on them.
    two_views(c.text_a);
    if (c.setup)
        c.setup(*this);
    const QString got = captured.isEmpty() ? ask(c.hook) : captured;
    EXPECT_EQ(got, c.expected);
}

void modal_dialog(EditorViewServiceTest &t)
{
    auto *dialog = new QDialog;
    t.extra.reset(dialog);
    // Set before show, because Qt applies a change of modality only when a widget is shown. show
    // returns at once, where exec would hold the test. The dialog is neither marked nor activated
    // here, so being modal is enough to block.
    dialog->setModal(true);
    dialog->show();
}

// The reverse of modal_dialog: a plain widget that is not modal, recognised by its mark. It is
// also made the active window.
void marked_dialog(EditorViewServiceTest &t)
{
    t.extra = std::make_unique<QWidget>();
    mark_editor_dialog(t.extra.get());
    t.extra->show();
    EditorViewServiceTest::activate(t.extra.get());
}

void loading(EditorViewServiceTest &t, const std::string &hook)
{
    // The host's report comes while the view is still loading, so the question asked from it meets
    // that state.
    t.main_host.on_loaded = [&t, hook] {
        t.captured = EditorViewServiceTest::ask(hook);
        // One question is enough: later loads must not replace the answer. It comes last because
        // clearing the function destroys this lambda and what it captured.
        t.main_host.on_loaded = nullptr;
    };
    // The table reads captured right after setup returns, so the reload has to report within this
    // call.
    t.view->refresh_sheet("a", false);
}

// A window's view that has not had its first load: without a sheet of its
// own it stands on the library's editing sheet.
void not_yet_loaded(EditorViewServiceTest &t)
{
    // The late view gets no sheet and is not shown. The two other views are idle on the same
    // sheet, yet the expected answer is busy: one view that is not ready is enough.
    t.extra = std::make_unique<QWidget>();
    t.late_view = TkqBaseView::Create<TkqEditorView>(t.extra.get(), t.extra.get());
}

void composing_in_editor(EditorViewServiceTest &t)
{
    t.view->focus_editor();
    // Makes sure the composition goes to the widget that has the focus, without which the case
    // would prove little.
    ASSERT_EQ(t.host.focusWidget(), t.view->editor());
    EditorViewServiceTest::compose(t.view->editor(), "ni");
}

void composing_in_field(EditorViewServiceTest &t)
{
    // The field belongs to the main window but is not its editor: an open composition anywhere in
    // that window has to hold navigation back. The host owns the field and deletes it.
    auto *field = new QLineEdit(&t.host);
    field->show();
    field->setFocus();
    ASSERT_EQ(t.host.focusWidget(), field);
    EditorViewServiceTest::compose(field, "ni");
}

void typed_in_window(EditorViewServiceTest &t)
{
    // The window's copy becomes "WAlpha text" while the main window still has "Alpha text": two
    // different texts for one guid.
    t.type_into(t.win_view, "W");
}

// Read the cases in groups by state. A busy answer comes with no content, and so does a conflict.
// Over the limit the hooks differ: live still hands out the long text beside its error, context
// leaves it out. The editor window's host answers "thinking" in every case, so the idle cases also
// show that only the main window's AI counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorViewServiceTable,
    ::testing::Values(
        RefusalCase{"idle_views_serve", nullptr, "snapshot", "ok:Alpha text"},
        RefusalCase{"idle_views_allow_navigation", nullptr, "check_navigation", "ok"},
        RefusalCase{"modal_dialog_blocks_navigation", modal_dialog, "check_navigation", "raised:busy/409"},
        RefusalCase{"marked_dialog_snapshot", marked_dialog, "snapshot", "raised:busy/409"},
        RefusalCase{"marked_dialog_live", marked_dialog, "live", "true|busy|0"},
        RefusalCase{"marked_dialog_context", marked_dialog, "context", "a|busy|0"},
        RefusalCase{
            "loading_snapshot", [](EditorViewServiceTest &t) { loading(t, "snapshot"); }, "", "raised:busy/409"},
        RefusalCase{"loading_navigation",
                    [](EditorViewServiceTest &t) { loading(t, "check_navigation"); },
                    "",
                    "raised:busy/409"},
        RefusalCase{"loading_context", [](EditorViewServiceTest &t) { loading(t, "context"); }, "", "a|busy|0"},
        RefusalCase{"switching_snapshot",
                    [](EditorViewServiceTest &t) { t.view->set_changing_sheet(true); },
                    "snapshot",
                    "raised:busy/409"},
        RefusalCase{"switching_navigation",
                    [](EditorViewServiceTest &t) { t.view->set_changing_sheet(true); },
                    "check_navigation",
                    "raised:busy/409"},
        RefusalCase{"not_yet_loaded_live", not_yet_loaded, "live", "true|busy|0"},
        RefusalCase{"composing_in_editor_navigation", composing_in_editor, "check_navigation", "raised:busy/409"},
        RefusalCase{"composing_in_editor_snapshot", composing_in_editor, "snapshot", "raised:busy/409"},
        RefusalCase{"composing_in_other_field_navigation", composing_in_field, "check_navigation", "raised:busy/409"},
        RefusalCase{"main_ai_thinking_snapshot",
                    [](EditorViewServiceTest &t) { t.main_host.thinking = true; },
                    "snapshot",
                    "raised:busy/409"},
        RefusalCase{"main_ai_thinking_navigation",
                    [](EditorViewServiceTest &t) { t.main_host.thinking = true; },
                    "check_navigation",
                    "raised:busy/409"},
        RefusalCase{"main_ai_thinking_context",
                    [](EditorViewServiceTest &t) { t.main_host.thinking = true; },
                    "context",
                    "a|busy|0"},
        RefusalCase{"two_texts_snapshot", typed_in_window, "snapshot", "raised:editing_conflict/409"},
        RefusalCase{"two_texts_live", typed_in_window, "live", "true|editing_conflict|0"},
        RefusalCase{"at_limit_live", nullptr, "live", QStringLiteral("true||%1").arg(kLimit), text_of(kLimit)},
        RefusalCase{"at_limit_context", nullptr, "context", QStringLiteral("a||%1").arg(kLimit), text_of(kLimit)},
        RefusalCase{"over_limit_live",
                    nullptr,
                    "live",
                    QStringLiteral("true|document_too_large|%1").arg(kLimit + 1),
                    text_of(kLimit + 1)},
        RefusalCase{"over_limit_context", nullptr, "context", "a|document_too_large|0", text_of(kLimit + 1)}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

TEST_F(EditorViewServiceTest, TypingNotYetSavedIsRead)
{
    library_with({{"a", "Alpha"}});
    view->set_delegate(&main_host);
    select({"a"});
    type_into(view, "Typed ");
    ASSERT_EQ(field("a"), "Alpha"); // the delayed save has not run

    // The stored text is passed in, and the typed one comes back: the live text wins over what the
    // library has.
    EXPECT_EQ(TkqEditorView::service_snapshot("a", field("a")), "Typed Alpha");
    QString content, error;
    EXPECT_TRUE(TkqEditorView::service_live_content("a", content, error));
    EXPECT_EQ(content, "Typed Alpha");
    EXPECT_EQ(error, "");
    EXPECT_EQ(TkqEditorView::service_live_ids(), TkqStringArray{"a"});
}

TEST_F(EditorViewServiceTest, EqualSavedViewsGiveTheirTextTypingInOneConflicts)
{
    two_views();
    // Two views on the sheet with equal text are no conflict, and their text wins over the
    // outdated one passed in.
    EXPECT_EQ(TkqEditorView::service_snapshot("a", "stale stored"), "Alpha text");
    // The main window's typing: its sheet and editor agree, the window's
    // copy is behind until it reloads.
    type_into(view, "M");
    QString content, error;
    EXPECT_TRUE(TkqEditorView::service_live_content("a", content, error));
    EXPECT_EQ(error, "editing_conflict");
    // Neither of the two texts is handed out, as there is no telling which one is right.
    EXPECT_TRUE(content.isEmpty());
    // A sheet no view holds and nobody edited: the stored text.
    EXPECT_EQ(TkqEditorView::service_snapshot("b", "stored b"), "stored b");
    // Sheet "b" is in the list, but being listed does not make it live: it has neither a view nor
    // an unsaved edit.
    EXPECT_FALSE(TkqEditorView::service_live_content("b", content, error));
}

TEST_F(EditorViewServiceTest, UnsavedSheetWithoutViewIsLiveAndEveryGuidListedOnce)
{
    two_views();
    // Edits the list's own sheet while no view shows it. The unsaved change alone has to make it
    // live.
    sheets().sheet_by_guid("b")->real_edited("Beta edited", 4);
    type_into(win_view, "W"); // the window's own copy: modified, but not in the list

    TkqStringArray ids = TkqEditorView::service_live_ids();
    // The order of the ids is not promised, so they are sorted before the comparison. "a" has two
    // views, one of them with an edited copy, and still appears once.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (TkqStringArray{"a", "b"}));
    QString content, error;
    EXPECT_TRUE(TkqEditorView::service_live_content("b", content, error));
    EXPECT_EQ(content, "Beta edited");
    EXPECT_EQ(error, "");
    EXPECT_EQ(TkqEditorView::service_snapshot("b", "stored"), "Beta edited");
}

TEST_F(EditorViewServiceTest, EditorWindowBlocksNavigationOnlyWhileActive)
{
    two_views();
    // The idle window is served although its host answers "thinking".
    EXPECT_EQ(ask("snapshot"), "ok:Alpha text");
    activate(&win_form);
    EXPECT_EQ(ask("check_navigation"), "ok");

    // The same flag gives three answers: busy while the editor window is active, and ok once the
    // main window is active or no window is.
    win_view->set_changing_sheet(true);
    EXPECT_EQ(ask("check_navigation"), "raised:busy/409");
    activate(&host);
    EXPECT_EQ(ask("check_navigation"), "ok");
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(ask("check_navigation"), "ok");

    // The main window counts whether active or not.
    win_view->set_changing_sheet(false);
    activate(&win_form);
    view->set_changing_sheet(true);
    EXPECT_EQ(ask("check_navigation"), "raised:busy/409");
    view->set_changing_sheet(false);
    // The changing flag has just been cleared, so this refusal comes from the jump to the search
    // result in "b".
    view->navigate_search_result("b", {}, {}, false, true);
    EXPECT_EQ(ask("check_navigation"), "raised:busy/409");
}

TEST_F(EditorViewServiceTest, ContextFollowsTheTopmostShownWindow)
{
    two_views(QStringLiteral("Alpha text"), "b");
    // Positions count from 1 and the service's start from 0: bounds 2 and 4 become start 1 and
    // count 2, which is "lp" in "Alpha text".
    view->editor()->set_sel_bounds(2, 4, false, false);
    QString id, content, error;
    // Values the service cannot mean, so that an answer that leaves them unset is noticed.
    int start = -1, count = -1;
    bool selected = false;
    ASSERT_TRUE(TkqEditorView::service_context(id, content, error, start, count, selected));
    EXPECT_EQ(id, "a");
    EXPECT_EQ(content, "Alpha text");
    EXPECT_EQ(error, "");
    EXPECT_EQ(content.mid(start, count), "lp");
    EXPECT_TRUE(selected);

    activate(&win_form);
    // Now the window's sheet answers: "b" with "Beta", 4 characters.
    EXPECT_EQ(ask("context"), "b||4");
    // The program loses the activation: the stacking stays.
    QApplication::setActiveWindow(nullptr);
    EXPECT_EQ(ask("context"), "b||4");
    // A minimized window is passed over although it was the last on top, so the main window's
    // "Alpha text" with its 10 characters answers.
    win_form.showMinimized();
    EXPECT_EQ(ask("context"), "a||10");
    win_form.showNormal();
    // With both forms hidden there is no window left to answer for.
    win_form.hide();
    host.hide();
    EXPECT_EQ(ask("context"), "none");
}

TEST_F(EditorViewServiceTest, AcceptReloadsEveryViewAndKeepsTheCaretsNearby)
{
    two_views(long_text(60));
    view->editor()->set_sel_bounds(40, 40, true, false);
    win_view->editor()->set_sel_bounds(300, 300, true, false);
    // The new line is 14 characters and a line break, so the text after it moves by 15: the carets
    // go from 40 to 55 and from 300 to 315.
    const QString longer = "New first line\n" + long_text(60);

    ASSERT_TRUE(TkqEditorView::service_accept("a", longer, "G", 1700000000));
    // The cast gives both pointers one type, which the braced list needs, as view is of a derived
    // class.
    for (TkqEditorView *v : {static_cast<TkqEditorView *>(view), win_view})
        EXPECT_EQ(v->editor()->get_content(), longer);
    // Both carets follow their text down by the new line.
    EXPECT_EQ(caret(), 40 + 15);
    int s = 0, e = 0;
    bool inv = false;
    win_view->editor()->get_sel_bounds(s, e, inv);
    EXPECT_EQ(e, 300 + 15);
    // The text must reach the list's sheet and the window's own copy as well as both editors. It
    // is not left marked as an unsaved edit.
    EXPECT_EQ(sheets().sheet_by_guid("a")->content(), longer);
    EXPECT_FALSE(sheets().sheet_by_guid("a")->modified());
    EXPECT_EQ(own->content(), longer);
    EXPECT_EQ(own->group(), "G");

    // A shorter text: carets clamped to its end.
    ASSERT_TRUE(TkqEditorView::service_accept("a", "Short", "G", 1700000001));
    // The carets were at 55 and 315, far past the end of a text of five characters.
    EXPECT_EQ(caret(), view->editor()->get_last_pos());
    win_view->editor()->get_sel_bounds(s, e, inv);
    EXPECT_EQ(e, win_view->editor()->get_last_pos());
    EXPECT_EQ(ask("snapshot"), "ok:Short");
}

// One change by the service and the text expected after the user has typed on. With selected at 0
// the user has just a caret; otherwise the next keys replace the selection.
struct EditAroundCaretCase {
    const char *name;
    // The service's change of the live text, which ends in the typed word.
    std::function<QString(const QString &)> edit;
    // Selects this many characters before the caret before the edit.
    int selected = 0;
    QString expected;
};

void PrintTo(const EditAroundCaretCase &c, std::ostream *os)
{
    *os << c.name;
}

class EditAroundCaret : public EditorViewServiceTest, public ::testing::WithParamInterface<EditAroundCaretCase>
{};

// The user types at the end of a line with a line below it; the service
// writes while the typed word is still unsaved; what the user types next
// lands right after it, whatever the service changed.
TEST_P(EditAroundCaret, TypingGoesOnWhereTheUserWas)
{
    const EditAroundCaretCase &c = GetParam();
    const QString text = "Harbour notes\nThe lighthouse keeper writes at night.\nThe last line.\nClosing line.";
    library_with({{"a", text}});
    view->set_delegate(&main_host);
    select({"a"});
    // Plain paragraphs: positions are 1-based text offsets.
    const int line_end = int(text.indexOf(".\nClosing")) + 2;
    view->editor()->set_sel_bounds(line_end, line_end, true, false);
    QTest::keyClicks(view->editor(), " Waves");
    const QString live = view->editor()->get_content();
    ASSERT_EQ(live, "Harbour notes\nThe lighthouse keeper writes at night.\nThe last line. Waves\nClosing line.");
    // The selection ends at the caret: 5 characters take in "Waves", 6 also the space before it.
    // The next keys replace it, which is why one expected text has two spaces before "rise" and
    // the other has one.
    if (c.selected > 0) {
        const int end = caret();
        view->editor()->set_sel_bounds(end - c.selected, end, true, true);
    }

    // The edit starts from the live text with the unsaved word in it, so a word missing afterwards
    // was lost by the reload.
    ASSERT_TRUE(TkqEditorView::service_accept("a", c.edit(live), "F", 1700000000));
    // The caret is not set again here: the keys go wherever the reload left it.
    QTest::keyClicks(view->editor(), " rise");
    EXPECT_EQ(view->editor()->get_content(), c.expected);
}

QString edit_replacing(const QString &text, const QString &from, const QString &to)
{
    // replace changes each match, so from has to occur once in the text. If it is not found the
    // text stays as it is, and the case fails on its expected text.
    QString out = text;
    return out.replace(from, to);
}

QString edit_shorter_line(const QString &text)
{
    // Takes 9 characters away above the caret, "writes at night." having 16 and "sleeps." 7, so a
    // caret kept at its old offset would end up 9 characters too far on.
    return edit_replacing(text, "writes at night.", "sleeps.");
}

// Changes above the caret move its offset, changes below must not. With changes on both sides, the
// text between them has to be found again for the caret or the selection to stay with it.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditAroundCaret,
    ::testing::Values(
        EditAroundCaretCase{"ShorterLineAbove",
                            edit_shorter_line,
                            0,
                            "Harbour notes\nThe lighthouse keeper sleeps.\nThe last line. Waves rise\nClosing line."},
        EditAroundCaretCase{"LongerLinesAbove",
                            [](const QString &t) { return "Preface\n\n" + t; },
                            0,
                            "Preface\n\nHarbour notes\nThe lighthouse keeper writes at night.\n"
                            "The last line. Waves rise\nClosing line."},
        EditAroundCaretCase{"LineAboveRemoved",
                            [](const QString &t) {
                                // Takes out the line with its line break, 39 characters, so the
                                // caret's line also moves up by one.
                                return edit_replacing(t, "The lighthouse keeper writes at night.\n", "");
                            },
                            0,
                            "Harbour notes\nThe last line. Waves rise\nClosing line."},
        EditAroundCaretCase{"LineBelowChanged",
                            [](const QString &t) { return edit_replacing(t, "Closing line.", "End."); },
                            0,
                            "Harbour notes\nThe lighthouse keeper writes at night.\nThe last line. Waves rise\nEnd."},
        EditAroundCaretCase{"LinesAboveAndBelowChanged",
                            [](const QString &t) { return edit_replacing(edit_shorter_line(t), "Closing", "Final"); },
                            0,
                            "Harbour notes\nThe lighthouse keeper sleeps.\nThe last line. Waves rise\nFinal line."},
        EditAroundCaretCase{
            "BothSidesOnTheCaretsLine",
            [](const QString &t) {
                // The inner change is on the caret's own line, in front of it, and shortens it by
                // 5. The outer one starts at the line break that ends this line, close behind the
                // caret.
                return edit_replacing(edit_replacing(t, "The last", "One"), "\nClosing", "\nOpening");
            },
            0,
            "Harbour notes\nThe lighthouse keeper writes at night.\nOne line. Waves rise\nOpening line."},
        EditAroundCaretCase{"SelectionBetweenTwoEdits",
                            [](const QString &t) { return edit_replacing(edit_shorter_line(t), "Closing", "Final"); },
                            5,
                            "Harbour notes\nThe lighthouse keeper sleeps.\nThe last line.  rise\nFinal line."},
        EditAroundCaretCase{"SelectionFollowsItsText",
                            edit_shorter_line,
                            6,
                            "Harbour notes\nThe lighthouse keeper sleeps.\nThe last line. rise\nClosing line."}),
    [](const ::testing::TestParamInfo<EditAroundCaretCase> &info) { return std::string(info.param.name); });

TEST_F(EditorViewServiceTest, FailedReloadAnswersFalseAndTheOtherViewsStillReload)
{
    two_views();
    // The host throws from its load report, so the main view's reload fails after the service has
    // handed over the text.
    main_host.fail_load = true;
    EXPECT_FALSE(TkqEditorView::service_accept("a", "From the service", "F", 1700000000));
    // After a failed load the editor takes no typing, but the loading state must have ended.
    EXPECT_TRUE(view->editor()->read_only());
    EXPECT_FALSE(view->editor_loading());
    // The window's view is reloaded all the same: one view's failure must not stop the others.
    EXPECT_EQ(win_view->editor()->get_content(), "From the service");
    EXPECT_FALSE(win_view->editor()->read_only());
    // The read-only editor keeps the service away until it is loaded again.
    EXPECT_EQ(ask("snapshot"), "raised:busy/409");
}

TEST_F(EditorViewServiceTest, MoveCarriesTheInMemoryCopies)
{
    two_views();
    TkqEditorView::service_move("a", "G");
    EXPECT_EQ(sheets().sheet_by_guid("a")->group(), "G");
    // The window's copy is an object of its own, so the new group has to be set on it as well as
    // on the list's sheet. "b" keeps its group.
    EXPECT_EQ(own->group(), "G");
    EXPECT_EQ(sheets().sheet_by_guid("b")->group(), "F");
}

TEST_F(EditorViewServiceTest, ValidationLoadsIntoAHiddenEditorAndFreesIt)
{
    two_views();
    // The number of widgets before the trial; the same number afterwards shows that the trial
    // editor was freed.
    const int widgets = int(QApplication::allWidgets().size());
    QSize trial;
    // The probe sees the trial editor while it exists. It writes to a local variable, so it must
    // not outlive this test; it is replaced below and cleared in TearDown.
    set_editor_view_trial_load_probe([&](TkqRVEditor *editor, const QString &) {
        trial = editor->size();
        EXPECT_FALSE(editor->isVisible());
    });
    EXPECT_NO_THROW(TkqEditorView::service_validate_content("a", "# Head\n- item"));
    // The trial editor has the size of the real one, so the content is tried at the same width.
    EXPECT_EQ(trial, view->editor()->size());
    EXPECT_EQ(int(QApplication::allWidgets().size()), widgets);

    // Makes the trial run out of memory. The caller must get a service error in place of the
    // bad_alloc.
    set_editor_view_trial_load_probe([](TkqRVEditor *, const QString &) { throw std::bad_alloc(); });
    EXPECT_EQ(QString::fromStdString([&] {
                  try {
                      TkqEditorView::service_validate_content("a", "x");
                  } catch (const EkqServiceError &e) {
                      return QStringLiteral("%1/%2").arg(e.code()).arg(e.http_status()).toStdString();
                  }
                  return std::string("no error");
              }()),
              "unsupported_content/409");
    // The trial editor has to be freed on the failing path too.
    EXPECT_EQ(int(QApplication::allWidgets().size()), widgets);
    // A sheet no view holds is not checked.
    EXPECT_NO_THROW(TkqEditorView::service_validate_content("b", "x"));
}

TEST_F(EditorViewServiceTest, LocalFolderSheetsNeverAppear)
{
    two_views();
    QTemporaryDir work;
    const QString path = work.filePath("local.md");
    auto local = std::make_unique<TkqExternalSheet>(path, work.path() + "/", 0, 0, 0, 0.0, 0.0, false, false, false);
    // The file is never written: the text is set by hand and marked as ready.
    local->set_content("Local text");
    local->set_content_ready(true);
    win_view->set_sheet(local.get());
    activate(&win_form);
    type_into(win_view, "L");

    // Only the main window's sheet is listed, though the local sheet is shown and has just been
    // typed into.
    EXPECT_EQ(TkqEditorView::service_live_ids(), TkqStringArray{"a"});
    EXPECT_EQ(TkqEditorView::service_snapshot(local->guid(), "stored"), "stored");
    EXPECT_EQ(ask("live", local->guid()), "false||0");
    QString id, content, error;
    int start = 0, count = 0;
    bool selected = false;
    // The local sheet's window is on top, so the answer is found but empty. It must not pass on to
    // the main window's sheet below.
    ASSERT_TRUE(TkqEditorView::service_context(id, content, error, start, count, selected));
    EXPECT_EQ(id, "");
    EXPECT_EQ(content, "");
    // The view has a bare pointer to local, which ends with this test, before TearDown would
    // delete the view. The null below keeps TearDown from deleting it again.
    delete win_view;
    win_view = nullptr;
}

TEST_F(EditorViewServiceTest, RegisteredBehindTheServiceSeam)
{
    two_views();
    // From here the same questions go through the service's table of hooks and no longer straight
    // to the view class.
    install_editor_view_service_hooks(true);
    type_into(view, "M");
    // The main window's text now differs from the window's copy, and the refusal must come through
    // the table as the same type of error.
    EXPECT_THROW(service_editor_hooks().service_snapshot("a", "stored"), EkqServiceError);
    const TkqServiceEditorContext context = service_editor_hooks().service_context();
    EXPECT_TRUE(context.found);
    EXPECT_EQ(context.id, "a");
    // The context is the text of the topmost window alone, so the conflict that stops the snapshot
    // does not stop it.
    EXPECT_EQ(context.content, "MAlpha text");
    // With the hooks taken out the table answers with the stored text it is given, even though the
    // views still differ. It also keeps the hooks from staying in place after this test.
    install_editor_view_service_hooks(false);
    EXPECT_EQ(service_editor_hooks().service_snapshot("a", "stored"), "stored");
}

} // namespace editor_view_service_test
