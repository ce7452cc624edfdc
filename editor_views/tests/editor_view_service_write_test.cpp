// The document service's writes against live editor views on a real keyed
// library: the user's unsaved typing and the service's edit both land, and
// typing, compositions, editor dialogs and differing views keep the service
// from writing over what the user sees.

#include "editor_views/editor_dialog_marker.h"
#include "editor_views/editor_view_service.h"
#include "editor_views/tests/editor_view_fixture.h"
#include "library/service_error.h"
#include "library/service_tables.h"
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
    run_events_for(40);
    EXPECT_EQ(field("a"), both);
    EXPECT_FALSE(sheets().editing_sheet()->modified());

    // The user goes on typing and the next save holds all three.
    type_at(view, 0, "> ");
    m_typing->advance(1000);
    EXPECT_TRUE(run_events_until([&] { return field("a") == "> " + both; }));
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

} // namespace editor_view_service_write_test
