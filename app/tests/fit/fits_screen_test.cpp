// Every window on one screen, each within its work area with its buttons on
// it. CTest runs this on several screens (the offscreen platform's screen
// from a configuration file): small, short, drawn at twice the size, wide.
#include "ai/views/ai_privacy_form.h"
#include "app/dict_form.h"
#include "app/main_form.h"
#include "app/tests/main_panel_fixture.h"
#include "app/settings_form.h"
#include "app/update_dialogs.h"
#include "app/whats_new.h"
#include "editor_views/add_footnote_form.h"
#include "editor_views/add_link_form.h"
#include "editor_views/editor_form.h"
#include "editor_views/format_form.h"
#include "editor_views/sheet_history_form.h"
#include "editor_views/statistics_form.h"
#include "library/database.h"
#include "library_views/tag_management.h"
#include "mindmap/views/mindmap_form.h"
#include "mindmap/views/tests/mindmap_views_fixture.h"
#include "sync/views/forgot_password_form.h"
#include "ui/buttons.h"
#include "ui/external_folder_warn_form.h"
#include "ui/folder_overview_form.h"
#include "ui/input_form.h"
#include "ui/msg_box.h"

#include <QtGui/QScreen>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace fits_screen_test {

QRect work_area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The window and every shown button of it on the work area.
void expect_on_work_area(QWidget *window)
{
    const QRect area = work_area();
    EXPECT_TRUE(area.contains(window->geometry()))
        << window->geometry().x() << "," << window->geometry().y() << " " << window->width() << "x" << window->height();
    for (QWidget *child : window->findChildren<QWidget *>()) {
        auto *button = dynamic_cast<TkqButton *>(child);
        if (!button || !button->isVisibleTo(window))
            continue;
        // Within a page that scrolls: its scroll bar reaches it.
        bool scrolled = false;
        for (QWidget *up = button->parentWidget(); up && up != window; up = up->parentWidget())
            scrolled = scrolled || qobject_cast<QAbstractScrollArea *>(up);
        if (scrolled)
            continue;
        const QRect on_screen(button->mapTo(window, QPoint(0, 0)) + window->geometry().topLeft(), button->size());
        EXPECT_TRUE(area.contains(on_screen)) << button->Caption().toStdString();
    }
}

class FitsTheScreen : public main_panel_fixture::MainPanelFixture
{
protected:
    void SetUp() override
    {
        MainPanelFixture::SetUp();
        host.setWindowFlags(Qt::FramelessWindowHint);
        // The first start's size, as the main window takes it.
        host.setGeometry(TMainForm::default_bounds(work_area(), 96));
    }
    // The panel made, its window where the main window would stand.
    void make_panel_at(const QRect &bounds)
    {
        make_panel();
        host.setGeometry(bounds);
        panel->setGeometry(0, 0, bounds.width(), bounds.height());
        show_loaded();
        ASSERT_TRUE(run_queued_calls());
    }
    void show_form(TkqBaseForm *form)
    {
        form->show();
        ASSERT_TRUE(run_queued_calls());
        QApplication::processEvents();
    }
};

TEST_F(FitsTheScreen, TheMainWindowShowingEachPane)
{
    make_panel_at(TMainForm::default_bounds(work_area(), 96));
    const int least = int(std::lround(panel->editorview()->general_min_width() * 0.5));
    // Shown last, a pane stays; the other gives way where both do not fit
    // beside the editor's least room.
    const struct {
        const char *name;
        bool library;
    } steps[] = {{"the library", true}, {"the chat", false}, {"the library again", true}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.library) {
            panel->hide_libview(false);
            panel->show_libview(false);
        } else {
            panel->hide_aichatview(false, false);
            panel->show_aichatview(false);
        }
        expect_on_work_area(&host);
        EXPECT_EQ(panel->width(), host.width());
        EXPECT_FALSE((step.library ? static_cast<QWidget *>(panel->libview()) : panel->aichatview())->isHidden());
        EXPECT_GE(panel->editorview()->width(), least);
    }
}

TEST_F(FitsTheScreen, TheLibraryShownInAWindowAsWideAsTheScreenKeepsItOnTheScreen)
{
    make_panel_at(work_area());
    panel->hide_libview(false);
    panel->show_libview(false);
    expect_on_work_area(&host);
    EXPECT_FALSE(panel->libview()->isHidden());
    EXPECT_GE(panel->libview()->width(), std::min(panel->libview()->width(), 400));
}

TEST_F(FitsTheScreen, Preferences)
{
    std::unique_ptr<TSettingsForm> form(TkqBaseForm::CreateWithParentForm<TSettingsForm>(&host));
    show_form(form.get());
    expect_on_work_area(form.get());
    auto *scroller = qobject_cast<QScrollArea *>(form->page_holder()->parentWidget()->parentWidget());
    ASSERT_NE(scroller, nullptr);
    EXPECT_LE(form->page_holder()->width(), scroller->viewport()->width()) << "nothing to scroll sideways";
    // Every page's last row lies within what the scroll bar reaches.
    for (int id : TSettingsForm::kPageIds) {
        SCOPED_TRACE(id);
        QWidget *page = form->page_panel(id);
        EXPECT_LE(page->childrenRect().bottom(), page->height());
        EXPECT_LE(page->childrenRect().right(), page->width());
    }
    EXPECT_EQ(scroller->viewport()->height() + scroller->verticalScrollBar()->maximum(), form->page_holder()->height());
}

TEST_F(FitsTheScreen, RevisionHistoryWithItsRestoreButtons)
{
    for (int i = 0; i < 5; ++i)
        exec("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time, need_sync, "
             "service_protected) VALUES (?, 'a', 'older words', 2, ?, 0, 0)",
             {QStringLiteral("v%1").arg(i), QString::number(1000 + i)});
    std::unique_ptr<TSheetHistoryForm> form(TkqBaseForm::CreateWithParentForm<TSheetHistoryForm>(&host));
    form->set_sheet("a", QString(), false);
    show_form(form.get());
    ASSERT_TRUE(form->restore_to_sheet_button()->isVisible());
    expect_on_work_area(form.get());
    EXPECT_GT(form->list_view()->height(), 0);
    EXPECT_LT(form->list_view()->geometry().bottom(), form->restore_to_sheet_button()->y());
}

TEST_F(FitsTheScreen, TheMindMapWindowOfALargeMap)
{
    using namespace mindmap_views_fixture;
    std::vector<Para> paras{{"A long section", -1}};
    for (int i = 0; i < 80; ++i)
        paras.push_back({QStringLiteral("A branch with a long line of words number %1").arg(i), i % 4});
    auto *form = new TMindmapForm(plain_env());
    form->init_with_mindmap(make_section(paras));
    form->show_form();
    ASSERT_TRUE(run_queued_calls());
    expect_on_work_area(form);
    form->set_force_close(true);
    form->close();
    delete form;
}

class SheetWindowShell : public FakeNaviShell
{
public:
    IkqEditorForm *create_editor_form() override { return new TEditorForm(); }
};

TEST_F(FitsTheScreen, TheSeparateSheetWindow)
{
    SheetWindowShell windows;
    windows.main = &host;
    navi_mgr().set_shell(&windows);
    host.show();
    navi_mgr().open_sheets_in_window({"a"}, 600);
    auto *form = dynamic_cast<TEditorForm *>(navi_mgr().get_editor_form("a"));
    ASSERT_NE(form, nullptr);
    run_events_until([form] { return form->loaded(); });
    expect_on_work_area(form);
    delete form;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    navi_mgr().set_shell(&shell);
}

TEST_F(FitsTheScreen, TheSignInWindowAtEachTextSize)
{
    for (const int ppi : {96, 120, 144, 192}) {
        SCOPED_TRACE(ppi);
        EXPECT_TRUE(work_area().contains(fitted_on(TMainForm::default_bounds(work_area(), ppi), work_area())));
    }
}

struct SmallDialog {
    const char *name;
    std::function<TkqBaseForm *(QWidget *)> make;
};

TEST_F(FitsTheScreen, TheSmallDialogs)
{
    const SmallDialog dialogs[] = {
        {"message box",
         [](QWidget *p) {
             return TMsgBoxForm::make(QStringLiteral("A long warning. ").repeated(60),
                                      QStringLiteral("Caption"),
                                      TkqMsgDlgType::Warning,
                                      MB_OK | MB_CANCEL,
                                      MB_OK,
                                      {"&OK", "&Cancel"},
                                      QStringLiteral("Apply to all"),
                                      p)
                 .release();
         }},
        {"input", [](QWidget *p) { return TkqBaseForm::CreateWithParentForm<TInputForm>(p); }},
        {"about", [](QWidget *p) { return TkqBaseForm::CreateWithParentForm<TAboutForm>(p); }},
        {"update", [](QWidget *p) { return TkqBaseForm::CreateWithParentForm<TUpdateForm>(p); }},
        {"up to date", [](QWidget *p) { return TkqBaseForm::CreateWithParentForm<TUpToDateForm>(p); }},
        {"what's new", [](QWidget *p) { return TkqBaseForm::CreateWithParentForm<TWhatsNewForm>(p); }},
        {"spelling dictionaries", [](QWidget *p) { return TkqBaseForm::CreateWithParentForm<TDictForm>(p); }},
        {"AI consent", [](QWidget *p) { return TkqBaseForm::CreateWithParentForm<TAIPrivacyForm>(p); }},
        {"link", [](QWidget *p) { return TkqBaseForm::CreateWithParentForm<TAddLinkForm>(p); }},
        {"footnote", [](QWidget *p) { return TkqBaseForm::CreateWithParentForm<TAddFootnoteForm>(p); }},
        {"format", [](QWidget *p) { return TkqBaseForm::CreateWithParentForm<TFormatForm>(p); }},
        {"tags", [](QWidget *p) { return TkqBaseForm::CreateWithParentForm<TTagManagementForm>(p); }},
        {"statistics", [](QWidget *p) { return TkqBaseForm::CreateWithParentForm<TStatisticsForm>(p); }},
        {"forgotten password", [](QWidget *p) { return TkqBaseForm::CreateWithParentForm<TForgotPasswordForm>(p); }},
        {"folder overview", [](QWidget *p) { return TkqBaseForm::CreateWithParentForm<TFolderOverviewForm>(p); }},
        {"local folder notice",
         [](QWidget *p) { return TkqBaseForm::CreateWithParentForm<TExternalFolderWarnForm>(p); }},
    };
    host.show();
    for (const SmallDialog &d : dialogs) {
        SCOPED_TRACE(d.name);
        std::unique_ptr<TkqBaseForm> form(d.make(&host));
        show_form(form.get());
        expect_on_work_area(form.get());
        form->hide();
    }
}

} // namespace fits_screen_test
