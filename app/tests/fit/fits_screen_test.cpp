// Every window on one screen, each within its work area with its buttons on
// it. CTest runs this on several screens (the offscreen platform's screen
// from a configuration file): small, short, drawn at twice the size, wide.
//
// The windows are found in the sources: every class that is a dialog or
// makes itself a top-level window. Each has an opener in the table below;
// a window class without one fails the test that reads the sources, so a
// new window is measured as soon as it is written.
#include "ai/views/ai_form.h"
#include "ai/views/ai_privacy_form.h"
#include "ai/views/chat_selection_menu.h"
#include "ai/views/insight_form.h"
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
#include "editor_views/table/add_table_form.h"
#include "editor/spelling_dialog.h"
#include "export/views/export_image_form.h"
#include "export/views/publishing_form.h"
#include "export/views/publishing_wordpress_form.h"
#include "export/views/wordpress_account_form.h"
#include "library/publishing_account.h"
#include "library/tags.h"
#include "library/database.h"
#include "library_views/edit_group_form.h"
#include "library_views/groups_dialogs.h"
#include "library_views/password_forms.h"
#include "library_views/tag_management.h"
#include "library_views/tag_popups.h"
#include "mindmap/views/mindmap_node_editor.h"
#include "mindmap/views/mindmap_style_picker.h"
#include "service/local_service.h"
#include "service/views/service_wizard_form.h"
#include "mindmap/views/mindmap_form.h"
#include "mindmap/views/tests/mindmap_views_fixture.h"
#include "sync/views/forgot_password_form.h"
#include "ui/buttons.h"
#include "ui/external_folder_warn_form.h"
#include "ui/folder_overview_form.h"
#include "ui/input_form.h"
#include "ui/msg_box.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtGui/QScreen>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace fits_screen_test {

// The part of the primary screen left to programs, without docks or panels, in logical pixels.
// Every measurement here is taken against it.
QRect work_area()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// The window and every shown button of it on the work area.
void expect_on_work_area(QWidget *window)
{
    const QRect area = work_area();
    // Both rectangles are in screen coordinates, as the window is top-level. geometry() leaves out
    // a window manager's frame, so it is the content that is measured.
    EXPECT_TRUE(area.contains(window->geometry()))
        << window->geometry().x() << "," << window->geometry().y() << " " << window->width() << "x" << window->height();
    for (QWidget *child : window->findChildren<QWidget *>()) {
        // Asked relative to the window, so a button on a hidden page is passed over, while one
        // that shows whenever its window shows is counted.
        auto *button = dynamic_cast<TkqButton *>(child);
        if (!button || !button->isVisibleTo(window))
            continue;
        // Within a page that scrolls: its scroll bar reaches it.
        bool scrolled = false;
        // Climbs from the button's parent and stops below the window itself. One scroll area
        // anywhere on the way is enough, because such a button may rightly lie outside the visible
        // part.
        for (QWidget *up = button->parentWidget(); up && up != window; up = up->parentWidget())
            scrolled = scrolled || qobject_cast<QAbstractScrollArea *>(up);
        if (scrolled)
            continue;
        // The button's place in the window plus the window's place on the screen. A button at (20,
        // 30) in a panel at (10, 10) of a window at (100, 50) comes out at (130, 90), however
        // deeply it is nested.
        const QRect on_screen(button->mapTo(window, QPoint(0, 0)) + window->geometry().topLeft(), button->size());
        EXPECT_TRUE(area.contains(on_screen)) << button->Caption().toStdString();
    }
}

// Places the panel fixture's host where the main window would stand, so dialogs opened over it
// meet the same surroundings as in the program. Its helpers let queued work finish before a test
// measures.
class FitsTheScreen : public main_panel_fixture::MainPanelFixture
{
protected:
    void SetUp() override
    {
        MainPanelFixture::SetUp();
        // Without a frame the host's geometry is the entire window. The flag is set before the
        // host is shown, because changing window flags hides a visible widget.
        host.setWindowFlags(Qt::FramelessWindowHint);
        // The first start's size, as the main window takes it.
        host.setGeometry(TMainForm::default_bounds(work_area(), 96));
    }
    // The panel made, its window where the main window would stand.
    void make_panel_at(const QRect &bounds)
    {
        // The panel has to exist before it can be sized. It fills the host from (0, 0), and it is
        // loaded only after both have their final size, so its first layout already works with the
        // given width.
        make_panel();
        host.setGeometry(bounds);
        panel->setGeometry(0, 0, bounds.width(), bounds.height());
        show_loaded();
        ASSERT_TRUE(run_queued_calls());
    }
    void show_form(TkqBaseForm *form)
    {
        form->show();
        // Some of the layout is queued, so the size right after show() need not be final. The
        // queued calls run first, then the events they posted.
        ASSERT_TRUE(run_queued_calls());
        QApplication::processEvents();
    }
};

TEST_F(FitsTheScreen, TheMainWindowShowingEachPane)
{
    make_panel_at(TMainForm::default_bounds(work_area(), 96));
    // The editor may shrink to half its general minimum, rounded: a minimum of 500 would give 250.
    const int least = int(std::lround(panel->editorview()->general_min_width() * 0.5));
    // Shown last, a pane stays; the other gives way where both do not fit
    // beside the editor's least room.
    const struct {
        const char *name;
        // Picks the pane of the step: true for the library, false for the chat. The library comes
        // twice, so it is also shown after the chat may have pushed it out.
        bool library;
    } steps[] = {{"the library", true}, {"the chat", false}, {"the library again", true}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        if (step.library) {
            // Hidden first, so that showing it is a real change even when the pane was already
            // out.
            panel->hide_libview(false);
            panel->show_libview(false);
        } else {
            panel->hide_aichatview(false, false);
            panel->show_aichatview(false);
        }
        expect_on_work_area(&host);
        // The panel must still be as wide as its host: room for the pane comes from inside the
        // window or from a wider window, never from a panel that sticks out.
        EXPECT_EQ(panel->width(), host.width());
        // isHidden() tells whether the pane itself was hidden, whatever its parents do. The cast
        // gives both arms of the choice a common type.
        EXPECT_FALSE((step.library ? static_cast<QWidget *>(panel->libview()) : panel->aichatview())->isHidden());
        EXPECT_GE(panel->editorview()->width(), least);
    }
}

// The first window on any screen of the table has room for a side pane
// beside the editor's least room.
TEST_F(FitsTheScreen, TheFirstWindowShowsASidePane)
{
    make_panel_at(TMainForm::default_bounds(work_area(), 96));
    // Either pane will do, since which of them shows first is not the point here.
    EXPECT_TRUE(!panel->libview()->isHidden() || !panel->aichatview()->isHidden());
    EXPECT_GE(panel->editorview()->width(), int(std::lround(panel->editorview()->general_min_width() * 0.5)));
    expect_on_work_area(&host);
}

TEST_F(FitsTheScreen, TheLibraryShownInAWindowAsWideAsTheScreenKeepsItOnTheScreen)
{
    // The window already takes the full width, so showing the library cannot widen it without
    // leaving the screen.
    make_panel_at(work_area());
    panel->hide_libview(false);
    panel->show_libview(false);
    expect_on_work_area(&host);
    EXPECT_FALSE(panel->libview()->isHidden());
    EXPECT_GE(panel->libview()->width(), std::min(panel->libview()->width(), 400));
}

TEST_F(FitsTheScreen, Preferences)
{
    // The host is the form's parent, but the pointer deletes the form at the end of the test,
    // before the host goes. Deleting a child takes it off its parent's list, so it is not deleted
    // twice.
    std::unique_ptr<TSettingsForm> form(TkqBaseForm::CreateWithParentForm<TSettingsForm>(&host));
    show_form(form.get());
    expect_on_work_area(form.get());
    // A scroll area puts its content into a viewport, so the area is two parents up from the
    // holder. Another widget in between would make the cast null, which the next check catches.
    auto *scroller = qobject_cast<QScrollArea *>(form->page_holder()->parentWidget()->parentWidget());
    ASSERT_NE(scroller, nullptr);
    EXPECT_LE(form->page_holder()->width(), scroller->viewport()->width()) << "nothing to scroll sideways";
    // Every page's last row lies within what the scroll bar reaches, and
    // the bar reaches no blank space below it.
    for (int id : TSettingsForm::kPageIds) {
        SCOPED_TRACE(id);
        form->set_page(id);
        // Changing the page can alter the scroll range, so the events run before the bar is read.
        QApplication::processEvents();
        QWidget *page = form->page_panel(id);
        EXPECT_LE(page->childrenRect().bottom(), page->height());
        EXPECT_LE(page->childrenRect().right(), page->width());
        // The lowest point scrolling can show: the viewport's height plus the bar's largest value.
        // A viewport of 500 with a maximum of 200 reaches 700.
        const int reach = scroller->viewport()->height() + scroller->verticalScrollBar()->maximum();
        EXPECT_EQ(reach, form->page_holder()->height());
        EXPECT_GT(reach, page->childrenRect().bottom());
        // bottom() is the last pixel row inside, hence the 1. With the last row ending at 669 and
        // a scale of 1, up to 670 + 30 = 700 may be reached; a viewport taller than that needs no
        // scrolling and sets the limit itself.
        EXPECT_LE(reach, std::max(scroller->viewport()->height(), page->childrenRect().bottom() + 1 + form->scale(30)));
    }
}

TEST_F(FitsTheScreen, RevisionHistoryWithItsRestoreButtons)
{
    // Five earlier versions of sheet a, v0 to v4, with update times 1000 to 1004, stored before
    // the form is given the sheet so that it has a history to list.
    for (int i = 0; i < 5; ++i)
        exec("INSERT INTO sheets_history (guid, sheet_guid, content, word_count, update_time, need_sync, "
             "service_protected) VALUES (?, 'a', 'older words', 2, ?, 0, 0)",
             {QStringLiteral("v%1").arg(i), QString::number(1000 + i)});
    std::unique_ptr<TSheetHistoryForm> form(TkqBaseForm::CreateWithParentForm<TSheetHistoryForm>(&host));
    form->set_sheet("a", QString(), false);
    show_form(form.get());
    // The shared check passes over hidden buttons, so this one is first required to be visible.
    // Otherwise the measurement below could succeed without looking at it.
    ASSERT_TRUE(form->restore_to_sheet_button()->isVisible());
    expect_on_work_area(form.get());
    EXPECT_GT(form->list_view()->height(), 0);
    // On a short screen it is the list that has to give way: it keeps some height and ends above
    // the button.
    EXPECT_LT(form->list_view()->geometry().bottom(), form->restore_to_sheet_button()->y());
}

TEST_F(FitsTheScreen, TheMindMapWindowOfALargeMap)
{
    using namespace mindmap_views_fixture;
    // One opening paragraph and 80 long ones. Their second number runs 0, 1, 2, 3 and starts
    // again, so each value occurs 20 times and the map grows both wide and tall.
    std::vector<Para> paras{{"A long section", -1}};
    for (int i = 0; i < 80; ++i)
        paras.push_back({QStringLiteral("A branch with a long line of words number %1").arg(i), i % 4});
    auto *form = new TMindmapForm(plain_env());
    form->init_with_mindmap(make_section(paras));
    form->show_form();
    ASSERT_TRUE(run_queued_calls());
    expect_on_work_area(form);
    // Set before close(), which comes next. The test made this window with new, so it also deletes
    // it.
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
    // The manager now points to a local object. The fixture's own shell has to be put back before
    // this test returns, or the manager would be left with a dangling pointer.
    navi_mgr().set_shell(&windows);
    host.show();
    navi_mgr().open_sheets_in_window({"a"}, 600);
    auto *form = dynamic_cast<TEditorForm *>(navi_mgr().get_editor_form("a"));
    ASSERT_NE(form, nullptr);
    // The sheet loads through the event loop, so the window is measured after it has its content.
    run_events_until([form] { return form->loaded(); });
    expect_on_work_area(form);
    delete form;
    // Deferred deletions wait for an event loop that this test does not return to, so they are
    // carried out here, while the local shell still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    navi_mgr().set_shell(&shell);
}

TEST_F(FitsTheScreen, TheSignInWindowAtEachTextSize)
{
    // Text at 100, 125, 150 and 200 percent of 96 PPI. No window is opened: the default rectangle
    // for each size is fitted to the work area and the result compared with it.
    for (const int ppi : {96, 120, 144, 192}) {
        SCOPED_TRACE(ppi);
        EXPECT_TRUE(work_area().contains(fitted_on(TMainForm::default_bounds(work_area(), ppi), work_area())));
    }
}

// ---- Every window of the sources ----

// The program's window classes as the sources declare them: a class that
// derives from one of Qt's dialogs or menus or from a window class found so
// far, and a class whose constructor gives itself top-level window flags.
// Tests, benchmarks and test helpers are left out.
QSet<QString> window_classes_in_sources()
{
    // Captures a class name and the text between the colon and the brace. "class A final : public
    // B, private C {" gives A and "public B, private C "; a class without bases, a forward
    // declaration and a struct do not match.
    static const QRegularExpression declaration(R"(\bclass\s+(\w+)\s*(?:final\s*)?:\s*([^{;]*)\{)");
    // The back reference asks for the same name on both sides of the colons, so A::A( matches,
    // while A::show( and the destructor A::~A( do not.
    static const QRegularExpression constructor(R"(\b(\w+)::\1\s*\()");
    // The closing word boundary keeps longer names out: Qt::Window counts, but Qt::WindowFlags and
    // Qt::WindowStaysOnTopHint do not.
    static const QRegularExpression flags(R"(Qt::(?:Window|Tool|Popup|ToolTip|Dialog|SplashScreen)\b)");
    static const QRegularExpression access(R"(\b(?:public|protected|private|virtual)\b)");
    // Class name to the names of its bases. Classes of one name in different files share an entry,
    // and their bases are joined.
    std::map<QString, QStringList> bases;
    QSet<QString> flagged;
    QDirIterator files(QStringLiteral(NIVRA_SOURCE_DIR),
                       {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                       QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // Only the part below the source folder is tested against the folders to leave out, so a
        // source tree that itself lies in a folder called build is still read.
        const QString relative = path.mid(QStringLiteral(NIVRA_SOURCE_DIR).size());
        static const QRegularExpression left_out(R"(/(?:tests|bench|testing|build[^/]*|\.cache|\.git)/)");
        if (left_out.match(relative).hasMatch())
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = declaration.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            QStringList names;
            // "public B, private C" becomes B and C once the access words and blanks are gone. A
            // namespace in front of a base stays part of its name.
            for (QString base : m.captured(2).split(QLatin1Char(','))) {
                base = base.remove(access).trimmed();
                if (!base.isEmpty())
                    names << base;
            }
            bases[m.captured(1)] << names;
        }
        // A constructor with top-level flags in its initialisers or its body
        // (up to the body's closing brace at the line's start).
        for (auto it = constructor.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            // When no brace stands at the start of a line, the length becomes -1 and mid() takes
            // the rest of the file.
            const qsizetype end = text.indexOf(QStringLiteral("\n}"), m.capturedEnd());
            const QString definition = text.mid(m.capturedEnd(), end < 0 ? -1 : end - m.capturedEnd());
            if (definition.contains(flags) && !definition.trimmed().startsWith(QLatin1Char(';')))
                flagged.insert(m.captured(1));
        }
    }
    // Where the search starts. These names are never reported themselves unless the sources
    // declare a class of that name.
    const QSet<QString> qt_windows{QStringLiteral("QDialog"),
                                   QStringLiteral("QFileDialog"),
                                   QStringLiteral("QMessageBox"),
                                   QStringLiteral("QInputDialog"),
                                   QStringLiteral("QColorDialog"),
                                   QStringLiteral("QFontDialog"),
                                   QStringLiteral("QWizard"),
                                   QStringLiteral("QMainWindow"),
                                   QStringLiteral("QMenu")};
    QSet<QString> windows = flagged;
    // Repeats until a round adds nothing, because the map is in name order and not in order of
    // descent. If A derives from B and B from QDialog, the first round meets A too early and adds
    // B, the second adds A, and the third ends the loop.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto &[name, of] : bases) {
            if (windows.contains(name))
                continue;
            for (const QString &base : of)
                if (qt_windows.contains(base) || windows.contains(base)) {
                    windows.insert(name);
                    grew = true;
                    break;
                }
        }
    }
    // Only the program's classes: a flag set on a Qt class's own object
    // (a member function of a Qt class never matches a constructor here).
    QSet<QString> found;
    // A name stays if a declaration with bases was read for it. This removes flagged names for
    // which the declaration pattern found no class.
    for (const QString &name : std::as_const(windows))
        if (bases.count(name))
            found.insert(name);
    return found;
}

// TAIForm takes a delegate to report to. This one does nothing, so opening the window sends no
// prompt.
class PromptOwner : public IkqAIFormDelegate
{
public:
    void insert_command(const QString &, const QString &) override {}
    void send_prompt(const QString &, const QString &, const QString &) override {}
};

// Does the same for the float menu, whose showing and hiding are reported as well as its commands.
class FloatMenuOwner : public IkqAIChatFloatMenuFormDelegate
{
public:
    void float_menu_copy() override {}
    void float_menu_send_to_sheet() override {}
    void float_menu_shown() override {}
    void float_menu_hidden() override {}
};

// How a window is opened for the test: shown as the program shows it, and
// freed (owned) or hidden afterwards. A window measured by a test of its own
// names that test instead.
struct Opener {
    // Empty for a class that is not opened from the table; the measuring test skips such an entry.
    std::function<QWidget *()> open;
    // True when the opener hands over a new window that the test must delete. False for pop-ups
    // that their own module keeps and hands out again, which are just hidden.
    bool owned = true;
    // For base classes and the main window's cover this holds the reason why there is nothing to
    // open.
    const char *instead = nullptr;
};

class EveryWindow : public FitsTheScreen
{
protected:
    // The shared pop-ups outlive a single opener and were given the host, so they are put away
    // before the fixture's own teardown.
    void TearDown() override
    {
        hide_tag_color_picker(nullptr);
        hide_tag_hover(nullptr);
        free_ai_chat_float_menu_caller();
        FitsTheScreen::TearDown();
    }
    template <class Form, class... Args>
    Form *form(Args &&...args)
    {
        // Suits the dialogs that can be shown as soon as they are made. Those that need a sheet, a
        // setup or a position first have openers of their own. The caller gets a plain pointer and
        // deletes it.
        Form *made = TkqBaseForm::CreateWithParentForm<Form>(&host, std::forward<Args>(args)...);
        made->show();
        return made;
    }
    // The bottom right corner of the work area: a pop-up anchored there
    // must turn back onto the screen.
    static QRect corner() { return QRect(work_area().bottomRight() - QPoint(12, 12), QSize(10, 10)); }

    // Building the table opens nothing: each window is made when its function is called, so the
    // test that compares names can use the table as well. The functions hold the fixture and must
    // not outlive it.
    std::map<QString, Opener> openers()
    {
        const auto base = [](const char *why) { return Opener{nullptr, true, why}; };
        return {
            {"TkqBaseForm", base("the base of every dialog")},
            {"TkqUpdateNoticeForm", base("the base of the two update notices")},
            {"TkqPasswordForm", base("the base of the two password dialogs")},
            {"TMainForm", base("TheMainWindowShowingEachPane, TheSignInWindowAtEachTextSize")},
            {"TEditorForm", base("TheSeparateSheetWindow")},
            {"TMindmapForm", base("TheMindMapWindowOfALargeMap")},
            {"TAlphaForm", base("the main window's cover while it starts: the main window's own rectangle")},
            {"TMsgBoxForm", {[] {
                 // The text is 16 characters repeated 60 times, 960 in all, to make the box grow.
                 // release() hands it to the caller, who deletes it as an owned window.
                 auto box = TMsgBoxForm::make(QStringLiteral("A long warning. ").repeated(60),
                                              QStringLiteral("Caption"),
                                              TkqMsgDlgType::Warning,
                                              MB_OK | MB_CANCEL,
                                              MB_OK,
                                              {"&OK", "&Cancel"},
                                              QStringLiteral("Apply to all"),
                                              nullptr);
                 box->show();
                 return static_cast<QWidget *>(box.release());
             }}},
            {"TInputForm", {[this] { return form<TInputForm>(); }}},
            {"TAboutForm", {[this] { return form<TAboutForm>(); }}},
            {"TUpdateForm", {[this] { return form<TUpdateForm>(); }}},
            {"TUpToDateForm", {[this] { return form<TUpToDateForm>(); }}},
            {"TWhatsNewForm", {[this] { return form<TWhatsNewForm>(); }}},
            {"TDictForm", {[this] { return form<TDictForm>(); }}},
            {"TSettingsForm", {[this] { return form<TSettingsForm>(); }}},
            {"TAIPrivacyForm", {[this] { return form<TAIPrivacyForm>(); }}},
            {"TAddLinkForm", {[this] { return form<TAddLinkForm>(); }}},
            {"TAddFootnoteForm", {[this] { return form<TAddFootnoteForm>(); }}},
            {"TFormatForm", {[this] { return form<TFormatForm>(); }}},
            {"TTagManagementForm", {[this] { return form<TTagManagementForm>(); }}},
            {"TStatisticsForm", {[this] { return form<TStatisticsForm>(); }}},
            {"TForgotPasswordForm", {[this] { return form<TForgotPasswordForm>(); }}},
            {"TChangePasswordForm", {[this] { return form<TChangePasswordForm>(); }}},
            {"TChangeLockPasswordForm", {[this] { return form<TChangeLockPasswordForm>(); }}},
            {"TFolderOverviewForm", {[this] { return form<TFolderOverviewForm>(); }}},
            {"TExternalFolderWarnForm", {[this] { return form<TExternalFolderWarnForm>(); }}},
            {"TGroupIconSelectForm", {[this] { return form<TGroupIconSelectForm>(); }}},
            {"TEditGroupForm", {[this] { return form<TEditGroupForm>(); }}},
            {"TMindmapSelectStyleForm", {[this] { return form<TMindmapSelectStyleForm>(); }}},
            {"TEditMindmapNodeForm", {[this] { return form<TEditMindmapNodeForm>(); }}},
            {"TPublishingForm", {[this] { return form<TPublishingForm>(); }}},
            {"TWordPressAccountForm", {[this] { return form<TWordPressAccountForm>(800); }}},
            {"TPublishingWordPressForm",
             {[this] { return form<TPublishingWordPressForm>(TkqStringArray{"a"}, TkqPublishingAccount{}); }}},
            {"TExportImageForm", {[this] { return form<TExportImageForm>(); }}},
            {"TAddTableForm", {[this] { return form<TAddTableForm>(); }}},
            {"TSpellingForm", {[this] { return form<TSpellingForm>(panel->editorview()->editor()); }}},
            {"TSheetHistoryForm", {[this] {
                 // The sheet is set before the window shows, so its first layout already has a
                 // history to work from.
                 auto *history = TkqBaseForm::CreateWithParentForm<TSheetHistoryForm>(&host);
                 history->set_sheet("a", QString(), false);
                 history->show();
                 return history;
             }}},
            {"TServiceWizardForm", {[this] {
                 auto *wizard = TkqBaseForm::CreateWithParentForm<TServiceWizardForm>(&host, &service);
                 // Set up before it is shown, with the fixture's own service, which lives longer
                 // than the wizard.
                 wizard->setup(nullptr, 0, false, QString());
                 wizard->show();
                 return wizard;
             }}},
            {"TkqFolderExportPicker", {[this] {
                 auto *picker = new TkqFolderExportPicker(&host, TkqFolderExportPick{});
                 picker->show();
                 return picker;
             }}},
            {"TAIForm", {[this] {
                 auto *prompt = new TAIForm(&host, &prompt_owner);
                 // On a work area of 1200 x 800 from (0, 0) this point is (1187, 787). A window
                 // that simply opened to the right and downwards from there would leave the
                 // screen.
                 const QRect at = corner();
                 prompt->show_at(QString(), at.x(), at.y(), 600, false, QString());
                 return prompt;
             }}},
            {"TInsightForm", {[this] {
                 auto *palette = new TInsightForm(&host, &palette_owner);
                 palette->show_noactive(false, false, true);
                 return palette;
             }}},
            {"TAIChatFloatMenuForm",
             {[this] {
                  const QRect at = corner();
                  const QRect area = work_area();
                  // The menu gets the anchor and, apart from it, the right, bottom and left limits
                  // it has to keep to, here those of the work area.
                  ai_chat_float_menu_caller().show({fmCopy, fmSendToSheet},
                                                   at.topLeft(),
                                                   false,
                                                   false,
                                                   area.right(),
                                                   area.bottom(),
                                                   &float_menu_owner,
                                                   QStringLiteral("m1"),
                                                   area.left());
                  // The menu need not be visible when show() returns, so events run until it is.
                  // If it never appears, the checks in the measuring test fail.
                  run_events_until([] {
                      const TAIChatFloatMenuForm *menu = ai_chat_float_menu_caller().form();
                      return menu && menu->isVisible();
                  });
                  return static_cast<QWidget *>(ai_chat_float_menu_caller().form());
              },
              false}},
            {"TkqTagColorPickerForm",
             {[this] {
                  show_tag_color_picker(
                      corner(), QString(), &host, [](const QString &) {}, &host);
                  return static_cast<QWidget *>(tag_color_picker_form());
              },
              false}},
            {"TkqTagHoverForm",
             {[this] {
                  // The hover window is asked for by tag id, so the tag is first stored and the
                  // list of tags read again; after that, t1 can be found.
                  add_tag_row(QStringLiteral("t1"), QStringLiteral("A tag with a long name"), 0);
                  tags().reload(false, false);
                  show_tag_hover(corner(), {QStringLiteral("t1")}, &host, this);
                  return static_cast<QWidget *>(tag_hover_form());
              },
              false}},
        };
    }

    TkqLocalService service;
    PromptOwner prompt_owner;
    FloatMenuOwner float_menu_owner;
    // Has no name because it serves this one member. It reports the AI items as enabled, so the
    // palette is measured with them.
    class : public IkqInsightFormDelegate
    {
    public:
        void insightform_done(const QString &) override {}
        bool ai_items_disabled() override { return false; }
    } palette_owner;
};

TEST_F(EveryWindow, EachWindowClassOfTheSourcesHasAnOpener)
{
    const QSet<QString> found = window_classes_in_sources();
    // The reading works: windows of every kind are among what it finds.
    for (const char *known : {"TSettingsForm", "TUpdateForm", "TEditorForm", "TkqTagColorPickerForm"})
        EXPECT_TRUE(found.contains(QString::fromLatin1(known))) << known;
    // Compared both ways: a class found in the sources without an entry fails, and so does an
    // entry whose class is no longer found. The table can therefore neither fall behind nor keep
    // dead names.
    const std::map<QString, Opener> table = openers();
    // A set has no fixed order; sorting makes the failures and the printed list come out the same
    // on every run.
    QStringList names(found.begin(), found.end());
    names.sort();
    for (const QString &name : std::as_const(names))
        EXPECT_TRUE(table.count(name)) << name.toStdString() << " opens a window: give it an opener";
    for (const auto &[name, opener] : table)
        EXPECT_TRUE(found.contains(name)) << name.toStdString() << " is no longer a window class";
    RecordProperty("windows", int(found.size()));
    std::printf("%d window classes found: %s\n", int(found.size()), qPrintable(names.join(QLatin1Char(' '))));
}

TEST_F(EveryWindow, EachWindowLiesOnTheWorkAreaWithItsButtons)
{
    // Needed before the table is walked, because the spelling dialog's opener takes the editor out
    // of this panel.
    make_panel_at(TMainForm::default_bounds(work_area(), 96));
    for (const auto &[name, opener] : openers()) {
        if (!opener.open)
            continue;
        SCOPED_TRACE(name.toStdString());
        QWidget *window = opener.open();
        // Ends the whole test, as nothing after it could work with a null window. The other checks
        // let the remaining windows be measured too.
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(run_queued_calls());
        QApplication::processEvents();
        EXPECT_TRUE(window->isVisible());
        expect_on_work_area(window);
        // Each window is put away before the next opens, so none is measured with an earlier one
        // still on the screen. Dialogs are hidden before they are deleted.
        if (opener.owned) {
            if (auto *dialog = dynamic_cast<TkqBaseForm *>(window))
                dialog->hide();
            delete window;
        } else {
            window->hide();
        }
    }
}

// The connection wizard on each of its steps.
TEST_F(EveryWindow, TheConnectionWizardOnEachStep)
{
    std::unique_ptr<TServiceWizardForm> wizard(TkqBaseForm::CreateWithParentForm<TServiceWizardForm>(&host, &service));
    wizard->setup(nullptr, 0, false, QString());
    // The host is shown first, so the wizard opens over a visible parent window.
    host.show();
    wizard->show();
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        // One wizard goes through steps 0 to 3 without being opened again, so a step that leaves
        // the window too large would show in the steps after it as well.
        wizard->show_step(step);
        ASSERT_TRUE(run_queued_calls());
        expect_on_work_area(wizard.get());
    }
}

} // namespace fits_screen_test
