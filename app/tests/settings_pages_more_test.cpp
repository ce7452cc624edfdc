/*
 * Drives the pages of the settings form for themes, storage and privacy through their real widgets
 * and checks both what the pages show and what gets stored. A shared fixture replaces message
 * boxes and link opening with recorders, while single tests swap in their own folder picker,
 * warning and password dialogs. A test typically sets options or user data, opens a page by
 * number, triggers a click or a message and then runs the queued calls, because much of the form's
 * refresh happens there and not inside the click. Work on external folders also has to settle
 * before the list of folders is read. The last test saves pictures of the same pages in both
 * looks.
 */
#include "app/tests/settings_fixture.h"

#include "core/lang_res.h"
#include "core/msg_box.h"
#include "core/paths.h"
#include "core/url_opener.h"
#include "library/external_folders.h"
#include "library_views/groups_dialogs.h"
#include "ui/buttons.h"
#include "ui/select_items_panel.h"
#include "ui/themed_controls.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtWidgets/QLabel>

namespace settings_pages_more_test {

using settings_fixture::SettingsTest;

// The system's light or dark look, told through the application palette
// (no desktop portal is reachable without a session bus).
class SystemLook
{
public:
    // The palette and the bus address are process-wide, so both are kept here and put back by the
    // destructor; otherwise one test's look would leak into the next.
    SystemLook() : m_saved(QGuiApplication::palette()), m_bus(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
    {
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    ~SystemLook()
    {
        QGuiApplication::setPalette(m_saved);
        // An empty saved value means there was no address to restore, so the variable stays unset
        // instead of coming back as an empty string.
        if (!m_bus.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus);
    }
    // Window and text colours are set as a pair, so the window is darker than its text in the dark
    // look and lighter than it in the light one.
    void set_dark(bool dark)
    {
        QPalette palette;
        palette.setColor(QPalette::Window, dark ? QColor(0x20, 0x20, 0x20) : QColor(0xF5, 0xF5, 0xF5));
        palette.setColor(QPalette::WindowText, dark ? QColor(0xEE, 0xEE, 0xEE) : QColor(0x10, 0x10, 0x10));
        QGuiApplication::setPalette(palette);
    }

private:
    QPalette m_saved;
    QByteArray m_bus;
};

// Fixture that keeps the form from blocking on a box or starting a browser: requests land in
// m_boxes and m_opened, where tests can count them.
class SettingsPages : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        m_saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        // The answer is read from m_box_answer when the box is raised, so a test chooses it by
        // setting the member before the click.
        set_msg_box_handler([this](const TkqMsgBoxRequest &request, bool &) {
            m_boxes.append(request);
            return m_box_answer;
        });
        set_url_opener([this](const QUrl &url) {
            m_opened.append(url.toString());
            return true;
        });
    }
    void TearDown() override
    {
        // The base class is torn down while the recorders are still installed, so a box or link
        // raised during that step is still caught. The handlers capture this fixture, and the
        // dialog hooks capture locals of the test, so they must be dropped before the next test.
        SettingsTest::TearDown();
        reset_groups_view_dialogs();
        set_msg_box_handler({});
        set_url_opener({});
        if (m_saved_runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_saved_runtime);
    }

    static QStringList grid_keys(const TkqSelectItemsPanel *grid)
    {
        QStringList keys;
        for (int i = 0; i < grid->count(); ++i)
            keys << grid->item(i).tag;
        return keys;
    }

    static QStringList list_rows(const TkqListView *list)
    {
        QStringList rows;
        for (int i = 0; i < list->count(); ++i)
            rows << list->item(i)->text();
        return rows;
    }

    // Waits until folder work has really ended. Delivering posted events can start new work, so
    // idle counts only if it still holds after they have run; otherwise another round begins.
    // Gives false when a wait fails or when work is still going after 20 rounds.
    static bool settle()
    {
        for (int round = 0; round < 20; ++round) {
            if (!run_events_until([] { return !external_folders().busy(); }))
                return false;
            QCoreApplication::sendPostedEvents();
            run_events_for(5);
            if (!external_folders().busy())
                return true;
        }
        return false;
    }

    // Made anew with each fixture object and deleted with it, so tests share no runtime folder.
    QTemporaryDir m_runtime;
    QByteArray m_saved_runtime;
    QList<TkqMsgBoxRequest> m_boxes;
    int m_box_answer = MR_OK;
    QStringList m_opened;
};

// ---- Themes ----

TEST_F(SettingsPages, TheThemeGridFollowsModeAndSystemLook)
{
    SystemLook look;
    option().set_theme_light(QStringLiteral("solarized_light"));
    option().set_theme_dark(QStringLiteral("solarized_dark"));
    TSettingsForm *form = open(2);
    // One row pairs a mode (0 follows the system, 1 is light, 2 is dark) with the system look and
    // the expected grid. With mode 1 on a dark system, only light themes are listed, only the
    // first button exists and solarized_light stays selected; with mode 0 the same system selects
    // solarized_dark.
    struct Case {
        int mode;
        bool system_dark;
        bool lists_light, lists_dark; // the plain light and dark themes
        bool btn1, btn2;
        const char *selected;
    };
    const Case cases[] = {
        {0, false, true, true, true, true, "solarized_light"},
        {0, true, true, true, true, true, "solarized_dark"},
        {1, false, true, false, true, false, "solarized_light"},
        {1, true, true, false, true, false, "solarized_light"},
        {2, false, false, true, false, true, "solarized_dark"},
        {2, true, false, true, false, true, "solarized_dark"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " dark " << c.system_dark);
        // The look must change before apply_theme, which is what makes the program take the new
        // look into account.
        look.set_dark(c.system_dark);
        option().set_theme_mode(c.mode);
        // What the program does when the system look changes.
        option().apply_theme(true);
        run_queued_calls();
        TkqSelectItemsPanel *grid = form->themes_grid();
        ASSERT_TRUE(grid);
        const QStringList keys = grid_keys(grid);
        EXPECT_EQ(keys.contains(QStringLiteral("light")), c.lists_light);
        EXPECT_EQ(keys.contains(QStringLiteral("dark")), c.lists_dark);
        for (int i = 0; i < grid->count(); ++i) {
            const TkqSelectItemsPanelItem &item = grid->item(i);
            EXPECT_EQ(!item.btn1.isNull(), c.btn1) << item.tag.toStdString();
            EXPECT_EQ(!item.btn2.isNull(), c.btn2) << item.tag.toStdString();
            // A missing button must also count as unchecked: in mode 2 no row has btn1 checked,
            // although solarized_light is still the stored light theme.
            EXPECT_EQ(item.btn1_checked, c.btn1 && item.tag == QLatin1String("solarized_light"));
            EXPECT_EQ(item.btn2_checked, c.btn2 && item.tag == QLatin1String("solarized_dark"));
        }
        // Stops the test here when nothing is selected, since the next line uses the value as an
        // index.
        ASSERT_GE(grid->selected_item(), 0);
        EXPECT_EQ(grid->item(grid->selected_item()).tag, QLatin1String(c.selected));
        // The value box names the mode.
        const char *mode_key = c.mode == 2 ? "menu_dark" : c.mode == 1 ? "menu_light" : "menu_matchsys";
        EXPECT_EQ(form->value_box(QStringLiteral("appearance"))->value->text(),
                  lang_res().get(QLatin1String(mode_key)));
    }
}

TEST_F(SettingsPages, ChoosingAThemeWritesTheSideTheSystemShowsAndTheGridWaitsForTheAnnouncement)
{
    SystemLook look;
    look.set_dark(false);
    option().set_theme_mode(0);
    option().set_theme_light(QStringLiteral("light"));
    option().set_theme_dark(QStringLiteral("dark"));
    TSettingsForm *form = open(2);
    TkqSelectItemsPanel *grid = form->themes_grid();
    const int solarized = int(grid_keys(grid).indexOf(QStringLiteral("solarized_light")));
    ASSERT_GE(solarized, 0);

    // The grid's handler is called directly with a row and its key. In mode 0 the look decides
    // which option is written, so this choice under a light look must leave the dark theme alone.
    grid->on_item_selected2(grid, solarized, QStringLiteral("solarized_light"));
    EXPECT_EQ(option().theme_light(), QStringLiteral("solarized_light"));
    EXPECT_EQ(option().theme_dark(), QStringLiteral("dark"));
    // Nothing in the grid changed by the click itself.
    EXPECT_FALSE(grid->item(solarized).btn1_checked);
    // The check mark appears only once the queued announcement of the changed option has been
    // delivered.
    run_queued_calls();
    EXPECT_TRUE(form->themes_grid()->item(solarized).btn1_checked);

    look.set_dark(true);
    const int night = int(grid_keys(grid).indexOf(QStringLiteral("solarized_dark")));
    grid->on_item_selected2(grid, night, QStringLiteral("solarized_dark"));
    EXPECT_EQ(option().theme_dark(), QStringLiteral("solarized_dark"));
    EXPECT_EQ(option().theme_light(), QStringLiteral("solarized_light"));

    // The toggles write their own side in any mode.
    option().set_theme_mode(1);
    run_queued_calls();
    // Both toggle calls pass row 0 but different keys, so the theme written has to come from the
    // key and not from the row. The second call writes the dark theme although the mode is light.
    grid->on_btn1_clicked(grid, 0, QStringLiteral("light"));
    EXPECT_EQ(option().theme_light(), QStringLiteral("light"));
    grid->on_btn2_clicked(grid, 0, QStringLiteral("dark"));
    EXPECT_EQ(option().theme_dark(), QStringLiteral("dark"));
}

// ---- Storage ----

TEST_F(SettingsPages, StorageRowsShowTheShareAndGoWithoutATotal)
{
    const int64_t gb = int64_t(1) << 30;
    m_user.space_total = 10 * gb;
    // Use above the total: 12 of 10 would be a share of 1.2, but the bar must stop at 1.0 while
    // the text still gives both real amounts.
    m_user.space_used = 12 * gb;
    TSettingsForm *form = open(3);
    ASSERT_TRUE(form->space_progress());
    EXPECT_FLOAT_EQ(form->space_progress()->position(), 1.0f);
    EXPECT_TRUE(form->space_text_label()->text().contains(QStringLiteral("10.00")));
    EXPECT_TRUE(form->space_text_label()->text().contains(QStringLiteral("12.00")));
    const int title_with_storage = form->external_folder_title()->y();

    // Without a total there is no share to show, so the bar and its text go away and the folder
    // title moves up into the freed space.
    m_user.space_total = 0;
    messages().post_message(MSG_SPACE_SAVED);
    run_queued_calls();
    EXPECT_FALSE(form->space_progress());
    EXPECT_FALSE(form->space_text_label());
    EXPECT_LT(form->external_folder_title()->y(), title_with_storage);

    // The rows must come back once a total is known again; 1 of 4 gives 0.25. The bar is fetched
    // anew because the form had none in between.
    m_user.space_total = 4 * gb;
    m_user.space_used = gb;
    messages().post_message(MSG_SPACE_SAVED);
    run_queued_calls();
    ASSERT_TRUE(form->space_progress());
    EXPECT_FLOAT_EQ(form->space_progress()->position(), 0.25f);
}

TEST_F(SettingsPages, AddingALocalFolderWarnsFirstAndRefusesSystemFolders)
{
    int notices = 0;
    bool accept_notice = false;
    // The hooks capture by reference, so later changes to accept_notice and answer take effect
    // without installing them again.
    groups_view_dialogs().external_folder_warning = [&](QWidget *) {
        ++notices;
        return accept_notice;
    };
    int pickers = 0;
    QString answer, start;
    groups_view_dialogs().choose_folder = [&](const QString &, const QString &start_folder, QString &chosen) {
        ++pickers;
        start = start_folder;
        chosen = answer;
        return true;
    };
    TSettingsForm *form = open(3);
    QTemporaryDir temp;
    // A folder below the home directory must be accepted as well as one in the temporary location;
    // both are deleted when the test ends.
    QTemporaryDir home_sub(QDir::homePath() + QStringLiteral("/nivra-settings-XXXXXX"));
    ASSERT_TRUE(temp.isValid() && home_sub.isValid());

    // Declining the notice must end the action before the picker opens, even though a valid path
    // is waiting in answer.
    answer = temp.path();
    form->add_external_folder_button()->click();
    run_queued_calls();
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(pickers, 0);
    EXPECT_TRUE(external_folders().folders().empty());

    accept_notice = true;
    struct Case {
        QString path;
        bool added;
    };
    // The order matters for the notice count at the end. The refused folders come first, so no
    // folder exists yet when they are tried; with temp.path() in front, the notice would show only
    // twice in all.
    const Case cases[] = {
        {QStringLiteral("/"), false},
        {QStringLiteral("/etc"), false},
        {QStringLiteral("/usr/share"), false},
        {temp.path(), true},
        {home_sub.path(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        m_boxes.clear();
        answer = c.path;
        form->add_external_folder_button()->click();
        run_queued_calls();
        // The folder work must finish first, and the queued calls after it bring the list up to
        // date.
        ASSERT_TRUE(settle());
        run_queued_calls();
        EXPECT_EQ(start, documents_folder());
        ASSERT_EQ(m_boxes.size(), c.added ? 0 : 1);
        if (!c.added) {
            EXPECT_TRUE(m_boxes.first().prompt.contains(c.path));
        }
        // The row shows the folder as stored: the picker's path, closed by "/".
        EXPECT_EQ(list_rows(form->external_folder_list()).contains(c.path + "/"), c.added);
    }
    // The notice shows until the first folder exists: the cancelled one and
    // the four adds made while there was none.
    EXPECT_EQ(notices, 5);
}

TEST_F(SettingsPages, RemovingAFolderKeepsItsFilesAndSubfoldersAreNoRows)
{
    QTemporaryDir temp;
    ASSERT_TRUE(QDir().mkpath(temp.path() + QStringLiteral("/inner/deeper")));
    {
        // The inner scope closes the file, so the note is on disk before the folder is scanned.
        QFile note(temp.path() + QStringLiteral("/inner/note.md"));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("# kept\n");
    }
    external_folders().add_folder(temp.path());
    ASSERT_TRUE(settle());
    TSettingsForm *form = open(3);
    run_queued_calls();
    TkqListView *list = form->external_folder_list();
    // The store holds sub-folders as entries of their own, yet the list must show one row, for the
    // root alone.
    ASSERT_GE(external_folders().folders().size(), 2u); // the root and its scanned sub-folders
    EXPECT_EQ(list_rows(list), QStringList{temp.path() + "/"});
    EXPECT_FALSE(form->remove_external_folder_button()->isEnabled());

    list->setCurrentRow(0);
    EXPECT_TRUE(form->remove_external_folder_button()->isEnabled());
    form->remove_external_folder_button()->click();
    ASSERT_TRUE(settle());
    run_queued_calls();
    EXPECT_TRUE(list_rows(form->external_folder_list()).isEmpty());
    // Removal only takes the folder out of the program; the note on disk must survive.
    EXPECT_TRUE(QFile::exists(temp.path() + QStringLiteral("/inner/note.md")));
    EXPECT_FALSE(form->remove_external_folder_button()->isEnabled());
}

// ---- Privacy ----

TEST_F(SettingsPages, TheLockPasswordStateFollowsTheStoredHash)
{
    TSettingsForm *form = open(4);
    QWidget *page = form->page_panel(4);
    EXPECT_EQ(form->lock_state_label()->text(), lang_res().get(QStringLiteral("notset")));
    // Visibility is asked relative to the page, so the answer does not depend on whether the
    // window itself is on screen.
    EXPECT_FALSE(form->lock_forgot_button()->isVisibleTo(page));
    // QRect::right() is the last pixel inside the rectangle, so one is added to get the true edge:
    // x 100 and width 50 give 149, plus 1 is 150.
    EXPECT_EQ(form->lock_set_button()->geometry().right() + 1, page->width() - form->scale(40));

    int dialogs = 0;
    // Stands in for the password dialog: it stores a hash and posts the message that makes the
    // page read the state again.
    groups_view_dialogs().set_lock_password = [&](QWidget *) {
        ++dialogs;
        m_user.lock_md5 = QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99");
        messages().post_message(MSG_LOCK_PASSWORD_CHANGED);
        return true;
    };
    form->lock_set_button()->click();
    run_queued_calls();
    EXPECT_EQ(dialogs, 1);
    // The page shows eight bullets, not the 32 digits of the stored hash.
    EXPECT_EQ(form->lock_state_label()->text(), QString(8, QChar(0x2022)));
    EXPECT_TRUE(form->lock_forgot_button()->isVisibleTo(page));
    // The forgot button takes over the right edge, and the set button, which held it before, must
    // now end to its left.
    EXPECT_EQ(form->lock_forgot_button()->geometry().right() + 1, page->width() - form->scale(40));
    EXPECT_LT(form->lock_set_button()->geometry().right(), form->lock_forgot_button()->x());
    EXPECT_EQ(form->lock_set_button()->Caption(), lang_res().get(QStringLiteral("change_password")) + "...");
}

TEST_F(SettingsPages, ForgettingTheLockPasswordOpensTheResetPageOnlyWhenConfirmed)
{
    // Set before the page opens, so that the forgot button is already there to click.
    m_user.lock_md5 = QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99");
    // A new database starts with the flag set; a past unlock cleared it.
    db().save_info(QStringLiteral("forget_folder_password"), false);
    TSettingsForm *form = open(4);
    m_box_answer = MR_CANCEL;
    form->lock_forgot_button()->click();
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_EQ(m_boxes.first().button_captions, QStringList{lang_res().get(QStringLiteral("login_now"))});
    EXPECT_TRUE(m_opened.isEmpty());
    // The default passed is the opposite of the expected value, here and in the later check for
    // true, so a missing entry fails the test instead of passing unnoticed.
    EXPECT_FALSE(db().load_info_bool(QStringLiteral("forget_folder_password"), true));

    m_box_answer = MR_OK;
    form->lock_forgot_button()->click();
    EXPECT_TRUE(db().load_info_bool(QStringLiteral("forget_folder_password"), false));
    // Comparing the whole list also proves that the page was opened once over both clicks.
    EXPECT_EQ(m_opened, QStringList{web_origin() + QStringLiteral("/reset-folder-password")});
}

// ---- Screenshots ----

TEST_F(SettingsPages, ScreenshotsOfTheThemeStorageAndPrivacyPages)
{
    const QString folder = QStringLiteral(NIVRA_APP_OUT_DIR "/screenshots");
    QDir().mkpath(folder);
    const int64_t gb = int64_t(1) << 30;
    m_user.space_total = 10 * gb;
    m_user.space_used = 3 * gb + gb / 2;
    m_user.lock_md5 = QStringLiteral("5f4dcc3b5aa765d61d8327deb882cf99");
    QTemporaryDir temp;
    // Gives the storage page a folder row to draw.
    external_folders().add_folder(temp.path());
    ASSERT_TRUE(settle());
    TSettingsForm *form = open(2);
    for (const char *theme : {"light", "dark"}) {
        // The form is told of the new theme by a direct call, and the queued calls then finish the
        // change before any page is grabbed.
        colors().set_theme_silently(QString::fromLatin1(theme));
        form->theme_changed();
        run_queued_calls();
        for (int page : {2, 3, 4}) {
            form->set_page(page);
            run_queued_calls();
            // Two themes and three pages give six files, such as settings_page2_light.png. Only
            // the saving is checked; the pictures are not compared with anything.
            const QImage shot = form->grab().toImage();
            EXPECT_TRUE(shot.save(folder + QStringLiteral("/settings_page%1_%2.png").arg(page).arg(theme)));
        }
    }
}

} // namespace settings_pages_more_test
