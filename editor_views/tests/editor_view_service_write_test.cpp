// The document service's writes against live editor views on a real keyed
// library: the user's unsaved typing and the service's edit both land, and
// typing, compositions, editor dialogs and differing views keep the service
// from writing over what the user sees.

#include "editor_views/editor_dialog_marker.h"
#include "editor_views/editor_view_service.h"
#include "editor_views/tests/editor_view_fixture.h"
#include "library/service_error.h"
#include "library/service_tables.h"
#include "service/document_blocks.h"
#include "service/document_service.h"
#include "service/service_access.h"
#include "service/service_projections.h"

#include <QtGui/QInputMethodEvent>

#include <functional>
#include <memory>

namespace editor_view_service_write_test {

const QString kSheetText =
    QStringLiteral("First line of the sheet.\nSecond line in the middle.\nThird line at the end.");

class ServiceWriteTest : public EditorViewTest
{
public:
    using EditorViewTest::host;
    using EditorViewTest::view;

    void SetUp() override
    {
        EditorViewTest::SetUp();
        set_service_clock([] { return int64_t(1780000000000); });
        install_editor_view_service_hooks(true);
        m_grant = normalize_connection(
            {{"name", "Writer"}, {"access", "read_write"}, {"scope_kind", "all"}, {"groups", TkqJson::array()}});
        m_grant["id"] = "grant-write";
        m_grant["account_id"] = "writer";
    }

    void TearDown() override
    {
        m_typing.reset();
        delete m_window_view;
        m_window_view = nullptr;
        m_extra.reset();
        install_editor_view_service_hooks(false);
        set_service_clock({});
        QApplication::setActiveWindow(nullptr);
        EditorViewTest::TearDown();
    }

    // Sheet "a" shown in the main window's view, its editor focused; a test
    // clock drives the sheet's save delay.
    void open_sheet()
    {
        m_typing = std::make_unique<TkqTestClock>();
        library_with({{"a", kSheetText}});
        select({"a"});
        view->focus_editor();
    }

    // Types at an offset of the text (the editor's positions count from 1).
    void type_at(TkqEditorView *target, int offset, const QString &keys)
    {
        target->editor()->set_sel_bounds(offset + 1, offset + 1, true, false);
        QTest::keyClicks(target->editor(), keys);
    }

    // The sheet's pending save has landed. A list reload that lands after
    // the typing (late on a slow machine) hands the unsaved edit to the
    // sheet object it read, which saves it a second later: the clock moves
    // on meanwhile.
    bool saved()
    {
        return run_events_until([&] {
            if (!sheets().editing_sheet()->modified())
                return true;
            m_typing->advance(100);
            return false;
        });
    }

    // "" on success, else the refusal's code. on_authorize runs at each of
    // the service's authorization checks with its number (1 is the
    // request's own, before the document is read).
    QString edit(const QString &old_text, const QString &new_text, const QString &revision_of, TkqJson *reply = nullptr,
                 std::function<void(int)> on_authorize = {})
    {
        const TkqJson args = {
            {"document_id", "a"},
            {"edits", TkqJson::array({{{"old_text", old_text.toStdString()}, {"new_text", new_text.toStdString()}}})},
            {"expected_revision", service_revision("a", revision_of).toStdString()},
            {"request_id", QStringLiteral("r%1").arg(++m_requests).toStdString()}};
        int checks = 0;
        try {
            TkqDocumentService service;
            TkqJson answer = service.perform("edit_document", args, m_grant, [&] {
                if (on_authorize)
                    on_authorize(++checks);
                return true;
            });
            if (reply)
                *reply = std::move(answer);
            return QString();
        } catch (const EkqServiceError &error) {
            return error.code();
        }
    }

    static void activate(QWidget *form)
    {
        QApplication::setActiveWindow(form);
        form->windowHandle()->requestActivate();
        ASSERT_TRUE(run_events_until([&] { return QGuiApplication::focusWindow() == form->windowHandle(); }));
    }

    std::unique_ptr<TkqTestClock> m_typing;
    TkqJson m_grant;
    int m_requests = 0;
    std::unique_ptr<QWidget> m_extra;
    QWidget m_window;
    RecordingEditorViewHost m_window_host;
    TkqEditorView *m_window_view = nullptr;
    TkqSheetPtr m_window_sheet;
};

TEST_F(ServiceWriteTest, TypedTextAndTheServiceEditBothLandAndStaySaved)
{
    open_sheet();
    type_at(view, 6, "typed ");
    const QString live = view->editor()->get_content();
    ASSERT_EQ(live, "First typed line of the sheet.\nSecond line in the middle.\nThird line at the end.");
    ASSERT_EQ(field("a"), kSheetText); // the save delay has not passed
    const int before = caret();

    TkqJson reply;
    ASSERT_EQ(edit("Third line", "Last line", live, &reply), "");
    const QString both = "First typed line of the sheet.\nSecond line in the middle.\nLast line at the end.";
    EXPECT_EQ(field("a"), both);
    EXPECT_EQ(view->editor()->get_content(), both);
    EXPECT_EQ(caret(), before);
    EXPECT_EQ(reply.value("changed", false), true);
    EXPECT_FALSE(reply.contains("warning"));
    // The recovery point keeps the text as the user had it.
    EXPECT_EQ(scalar("SELECT content FROM sheets_history WHERE guid=?",
                     {QString::fromStdString(reply.value("history_id", std::string()))}),
              live);

    // The typing's pending save does not bring the older text back.
    m_typing->advance(1000);
    EXPECT_TRUE(saved());
    EXPECT_EQ(field("a"), both);

    // The user goes on typing and the next save holds all three.
    type_at(view, 0, "> ");
    m_typing->advance(1000);
    EXPECT_TRUE(saved());
    EXPECT_EQ(field("a"), "> " + both);
}

TEST_F(ServiceWriteTest, TypingBetweenReadAndWriteIsAConflict)
{
    open_sheet();
    const int history = scalar("SELECT count(*) FROM sheets_history").toInt();
    // The second check runs after the document was read, before the lock.
    EXPECT_EQ(edit("Third line",
                   "Last line",
                   kSheetText,
                   nullptr,
                   [&](int check) {
                       if (check == 2)
                           type_at(view, 0, "X");
                   }),
              "revision_conflict");
    EXPECT_EQ(field("a"), kSheetText);
    EXPECT_EQ(view->editor()->get_content(), "X" + kSheetText);
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history").toInt(), history);
    EXPECT_EQ(scalar("SELECT count(*) FROM service_activity"), "0");
}

struct BusyCase {
    const char *name;
    std::function<void(ServiceWriteTest &)> setup;
    QString code;
    QString editor_text;
};

void PrintTo(const BusyCase &c, std::ostream *os)
{
    *os << c.name;
}

class ServiceWriteRefusal : public ServiceWriteTest, public ::testing::WithParamInterface<BusyCase>
{};

TEST_P(ServiceWriteRefusal, LeavesRowAndEditorAsTheyWere)
{
    const BusyCase &c = GetParam();
    open_sheet();
    c.setup(*this);
    EXPECT_EQ(edit("Third line", "Last line", kSheetText), c.code);
    EXPECT_EQ(field("a"), kSheetText);
    EXPECT_EQ(view->editor()->get_content(), c.editor_text);
    EXPECT_EQ(scalar("SELECT count(*) FROM sheets_history"), "0");
}

void composing(ServiceWriteTest &t)
{
    ASSERT_EQ(t.host.focusWidget(), t.view->editor());
    QInputMethodEvent event(QStringLiteral("ni"), {});
    QApplication::sendEvent(t.view->editor(), &event);
}

// An editor dialog such as the table dialog lies over the window.
void editor_dialog(ServiceWriteTest &t)
{
    t.m_extra = std::make_unique<QWidget>();
    mark_editor_dialog(t.m_extra.get());
    t.m_extra->show();
    ServiceWriteTest::activate(t.m_extra.get());
}

// An editor window shows its own copy of the sheet, typed into.
void second_view_typed(ServiceWriteTest &t)
{
    t.m_window.resize(700, 500);
    t.m_window_view = TkqBaseView::Create<TkqEditorView>(&t.m_window, &t.m_window);
    t.m_window_view->set_delegate(&t.m_window_host);
    t.m_window_view->setGeometry(0, 0, 700, 500);
    t.m_window_view->show();
    t.m_window.show();
    t.m_window_sheet = db().get_single_sheet("a");
    t.m_window_view->set_sheet(t.m_window_sheet.get());
    t.type_at(t.m_window_view, 0, "W");
}

INSTANTIATE_TEST_SUITE_P(Cases, ServiceWriteRefusal,
                         ::testing::Values(BusyCase{"composition", composing, "busy", kSheetText},
                                           BusyCase{"editor_dialog", editor_dialog, "busy", kSheetText},
                                           BusyCase{
                                               "two_views_differ", second_view_typed, "editing_conflict", kSheetText}),
                         [](const ::testing::TestParamInfo<BusyCase> &info) { return std::string(info.param.name); });

// One edit of a batch: edit_document's (old text, new text), or
// edit_document_blocks's (the start of the block's line, action, markdown).
struct CaretEdit {
    QString first, second;
    QString third = QString();
};

struct CaretMapCase {
    const char *name;
    bool blocks;
    QList<CaretEdit> edits;
    // The user's selection before the write, as text offsets.
    int start, end;
    // The text after the write and then the key "X".
    QString expected;
};

void PrintTo(const CaretMapCase &c, std::ostream *os)
{
    *os << c.name;
}

class ServiceWriteCaret : public ServiceWriteTest, public ::testing::WithParamInterface<CaretMapCase>
{};

// An outside app's batch of edits around the user's caret or selection: the
// next key lands where the user left it, on the same text.
TEST_P(ServiceWriteCaret, TheNextKeyLandsOnTheUsersText)
{
    const CaretMapCase &c = GetParam();
    open_sheet();
    const QString live = view->editor()->get_content();
    view->editor()->set_sel_bounds(c.start + 1, c.end + 1, true, false);
    const QString revision = service_revision("a", live);
    TkqJson edits = TkqJson::array();
    for (const CaretEdit &e : c.edits) {
        if (!c.blocks) {
            edits.push_back({{"old_text", e.first.toStdString()}, {"new_text", e.second.toStdString()}});
            continue;
        }
        const qsizetype at = live.indexOf(e.first);
        ASSERT_GE(at, 0) << e.first.toStdString();
        TkqJson edit = {{"block_id", block_id(at, revision).toStdString()}, {"action", e.second.toStdString()}};
        if (e.second != "delete")
            edit["markdown"] = e.third.toStdString();
        edits.push_back(edit);
    }
    const TkqJson args = {
        {"document_id", "a"}, {"edits", edits}, {"expected_revision", revision.toStdString()}, {"request_id", "caret"}};
    TkqDocumentService service;
    ASSERT_NO_THROW(
        service.perform(c.blocks ? "edit_document_blocks" : "edit_document", args, m_grant, [] { return true; }));
    QTest::keyClicks(view->editor(), "X");
    EXPECT_EQ(view->editor()->get_content(), c.expected);
}

// kSheetText: "First line of the sheet.\nSecond line in the middle.\nThird
// line at the end."; offset 36 lies between "Second line" and " in", and
// 32..36 is the word "line" of the second line.
INSTANTIATE_TEST_SUITE_P(
    Edits, ServiceWriteCaret,
    ::testing::Values(
        CaretMapCase{"TextBefore",
                     false,
                     {{"First line", "Opening row"}},
                     36,
                     36,
                     "Opening row of the sheet.\nSecond lineX in the middle.\nThird line at the end."},
        CaretMapCase{"TextAfter",
                     false,
                     {{"Third line", "Last row"}},
                     36,
                     36,
                     "First line of the sheet.\nSecond lineX in the middle.\nLast row at the end."},
        CaretMapCase{"TextOnBothSides",
                     false,
                     {{"First line", "Top"}, {"at the end", "below everything else"}},
                     36,
                     36,
                     "Top of the sheet.\nSecond lineX in the middle.\nThird line below everything else."},
        CaretMapCase{"TextOnBothSidesOnTheCaretsLine",
                     false,
                     {{"Second", "2nd"}, {"middle", "centre of it all"}},
                     36,
                     36,
                     "First line of the sheet.\n2nd lineX in the centre of it all.\nThird line at the end."},
        CaretMapCase{"TextAroundTheCaret",
                     false,
                     {{"Second line in", "Second row in"}},
                     36,
                     36,
                     "First line of the sheet.\nSecond rowX in the middle.\nThird line at the end."},
        CaretMapCase{"TextInsertedAtTheCaret",
                     false,
                     {{"line in the middle", "line, twice, in the middle"}, {"First", "1st"}},
                     36,
                     36,
                     "1st line of the sheet.\nSecond lineX, twice, in the middle.\nThird line at the end."},
        CaretMapCase{"TextOnTheSelectionsStart",
                     false,
                     {{"Second line", "Second row"}, {"Third", "3rd"}},
                     32,
                     39,
                     "First line of the sheet.\nSecond X the middle.\n3rd line at the end."},
        CaretMapCase{"TextOnTheSelectionsEnd",
                     false,
                     {{"First", "1st"}, {"in the", "within the"}},
                     32,
                     36,
                     "1st line of the sheet.\nSecond X within the middle.\nThird line at the end."},
        CaretMapCase{"BlocksOnBothSides",
                     true,
                     {{"First", "replace", "Opening words"}, {"Third", "replace", "Closing words at last"}},
                     36,
                     36,
                     "Opening words\nSecond lineX in the middle.\nClosing words at last"},
        CaretMapCase{"BlocksInsertedOnBothSides",
                     true,
                     {{"Second", "insert_before", "New"}, {"Third", "insert_before", "More"}},
                     36,
                     36,
                     "First line of the sheet.\nNew\nSecond lineX in the middle.\nMore\nThird line at the end."},
        CaretMapCase{"BlocksDeletedBeforeAndInsertedAfter",
                     true,
                     {{"First", "delete", ""}, {"Third", "insert_before", "More"}},
                     36,
                     36,
                     "Second lineX in the middle.\nMore\nThird line at the end."},
        CaretMapCase{"TheCaretsOwnBlock",
                     true,
                     {{"Second", "replace", "Second line in the centre."}, {"First", "replace", "Top"}},
                     36,
                     36,
                     "Top\nSecond lineX in the centre.\nThird line at the end."},
        CaretMapCase{"BlocksOnTheSelectionsEnds",
                     true,
                     {{"First", "replace", "Top"}, {"Second", "replace", "Second line was in the middle."}},
                     32,
                     36,
                     "Top\nSecond X was in the middle.\nThird line at the end."}),
    [](const ::testing::TestParamInfo<CaretMapCase> &info) { return std::string(info.param.name); });

} // namespace editor_view_service_write_test
