/*
 * Drives page 5 of the settings form over two stored accounts, one WordPress and one of type
 * vellomar, and checks the list, the table and the upload request. Handlers registered in SetUp
 * take the place of the account dialog and the link opener and write to the fixture's members. A
 * test therefore sets m_answer before it triggers an action, and reads m_dialogs, m_prefill or
 * m_opened afterwards. Stored changes show in the table at once, while the upload request shows
 * only after the form is closed with done.
 */
#include "app/tests/settings_fixture.h"

#include "app/settings_blog_account.h"
#include "core/url_opener.h"
#include "export/publishing_accounts.h"
#include "ui/buttons.h"
#include "ui/themed_controls.h"

#include <QtCore/QDir>
#include <QtCore/QUrl>

namespace settings_publishing_test {

using settings_fixture::SettingsTest;

class SettingsPublishing : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // Returning false is the user's cancel, and result is then left untouched. The call is
        // counted before that choice, so cancelled dialogs count too.
        register_blog_account_dialog(
            [this](const TkqBlogAccountEntry *prefill, int, QWidget *, TkqBlogAccountEntry &result) {
                ++m_dialogs;
                // The entry is copied because the pointer belongs to the caller. An empty optional
                // means the dialog was opened without values to edit, as for a new account.
                m_prefill = prefill ? std::optional<TkqBlogAccountEntry>(*prefill) : std::nullopt;
                if (!m_answer)
                    return false;
                result = *m_answer;
                return true;
            });
        set_url_opener([this](const QUrl &url) {
            m_opened.append(url.toString());
            return true;
        });
        get_publishing_accounts().add_wp_account(QStringLiteral("https://blog.example.com"),
                                                 QStringLiteral("Blog"),
                                                 QStringLiteral("ann"),
                                                 QStringLiteral("secret"),
                                                 true);
        // Written by SQL because add_wp_account makes only the WordPress kind of row.
        exec("INSERT INTO publishing_accounts (account_type, url, title, username, password, comment_open, uid) "
             "VALUES ('vellomar', 'https://vellomar.example.com', 'Vellomar', 'ann', '', 0, 'v-1')");
        // The insert above went around the accounts object, so it has to read the table again
        // before a form lists the second account.
        get_publishing_accounts().reload();
    }
    void TearDown() override
    {
        SettingsTest::TearDown();
        // Both handlers hold this fixture's pointer, so they are cleared before the fixture is
        // destroyed.
        register_blog_account_dialog({});
        set_url_opener({});
        free_publishing_accounts();
    }

    static QStringList rows(const TkqListView *list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    // Reads the table and not the list widget, so it proves what was stored. Ordering by id keeps
    // an edited account in its old place: Blog renamed to Blog 2 still comes before Vellomar.
    static QStringList stored_titles()
    {
        QStringList titles;
        for (const QString &title : column("SELECT title FROM publishing_accounts ORDER BY id"))
            titles << title;
        return titles;
    }
    // The whole row text has to match, in the form "title (url)". The result is -1 when no row
    // does, and a form must be open.
    int row_of(const QString &text) const { return int(rows(m_form->pub_account_list()).indexOf(text)); }

    int m_dialogs = 0;
    std::optional<TkqBlogAccountEntry> m_prefill;
    // Empty means that the next dialog is cancelled. A value stays in force for later dialogs
    // until it is replaced or reset.
    std::optional<TkqBlogAccountEntry> m_answer;
    QStringList m_opened;
};

TEST_F(SettingsPublishing, RowsShowTheAccountsAndTheOwnServiceStaysUntouchable)
{
    TSettingsForm *form = open(5);
    TkqListView *list = form->pub_account_list();
    const int blog = row_of(QStringLiteral("Blog (https://blog.example.com)"));
    const int own = row_of(QStringLiteral("Vellomar (https://vellomar.example.com)"));
    // Stops the test here on a row of -1, which would otherwise reach item() and be dereferenced.
    ASSERT_GE(blog, 0);
    ASSERT_GE(own, 0);
    EXPECT_EQ(list->item(blog)->data(TkqListView::ImageIndexRole).toInt(), 0);
    EXPECT_EQ(list->item(own)->data(TkqListView::ImageIndexRole).toInt(), -1);
    EXPECT_FALSE(form->del_account_button()->isEnabled());

    list->setCurrentRow(own);
    EXPECT_FALSE(form->del_account_button()->isEnabled());
    // The form's methods are called directly, past the disabled button, so the refusal has to come
    // from the methods themselves: no dialog opens and both rows stay stored.
    form->edit_pub_account_row();
    EXPECT_EQ(m_dialogs, 0);
    form->delete_pub_account();
    EXPECT_EQ(stored_titles().size(), 2);
    list->setCurrentRow(blog);
    EXPECT_TRUE(form->del_account_button()->isEnabled());

    // The link goes out only over https.
    emit form->add_pub_account_label()->linkActivated(QStringLiteral("http://blog.example.com/"));
    emit form->add_pub_account_label()->linkActivated(QStringLiteral("https://wordpress.org/"));
    // Comparing the whole list also shows that the http link was dropped, not opened in an https
    // form.
    EXPECT_EQ(m_opened, QStringList{QStringLiteral("https://wordpress.org/")});

    form->done(MR_CANCEL);
    EXPECT_FALSE(upload_requested());
}

// The steps build on each other over one database, with a new form for each. The titles of a step
// are the whole table after it: two accounts become three by the add, stay three through the edit
// and are two again after the delete. A step can't be moved or left out without changing the lists
// after it.
TEST_F(SettingsPublishing, AddEditAndDeleteAreStoredAndAskForAnUpload)
{
    struct Step {
        const char *name;
        std::function<void(TSettingsForm *)> act;
        QStringList titles;
    };
    const Step steps[] = {
        {"add through the menu",
         [this](TSettingsForm *form) {
             m_answer = TkqBlogAccountEntry{QStringLiteral("https://notes.example.org"),
                                            QStringLiteral("Notes"),
                                            QStringLiteral("bo"),
                                            QStringLiteral("pw"),
                                            false};
             auto *item = form->findChild<QAction *>(QStringLiteral("popmenu_addcustomwordpress"));
             ASSERT_TRUE(item);
             item->trigger();
             EXPECT_FALSE(m_prefill);
         },
         {"Blog", "Vellomar", "Notes"}},
        {"edit by double-click",
         [this](TSettingsForm *form) {
             const int blog = row_of(QStringLiteral("Blog (https://blog.example.com)"));
             form->pub_account_list()->setCurrentRow(blog);
             m_answer = TkqBlogAccountEntry{QStringLiteral("https://blog.example.com"),
                                            QStringLiteral("Blog 2"),
                                            QStringLiteral("ann"),
                                            QStringLiteral("new"),
                                            true};
             form->edit_pub_account_row();
             // A failed ASSERT leaves only this lambda. The loop still goes on to its own checks
             // and closes the form.
             ASSERT_TRUE(m_prefill);
             EXPECT_EQ(m_prefill->username, QStringLiteral("ann"));
             EXPECT_EQ(m_prefill->password, QStringLiteral("secret"));
             // The row's text has changed with the new title, yet the selection must stay on the
             // same row.
             EXPECT_EQ(form->pub_account_list()->currentRow(), blog);
         },
         {"Blog 2", "Vellomar", "Notes"}},
        {"delete",
         [this](TSettingsForm *form) {
             form->pub_account_list()->setCurrentRow(row_of(QStringLiteral("Notes (https://notes.example.org)")));
             form->del_account_button()->click();
         },
         {"Blog 2", "Vellomar"}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Clears the request left by the step before, which would otherwise fail the check made
        // while the form is still open.
        db().save_info(QStringLiteral("sync_settings"), false);
        TSettingsForm *form = open(5);
        step.act(form);
        EXPECT_EQ(stored_titles(), step.titles);
        EXPECT_EQ(rows(form->pub_account_list()).size(), step.titles.size());
        EXPECT_FALSE(upload_requested());
        // Closing with MR_CANCEL still asks for the upload, because the account changes are
        // already stored and cancelling doesn't take them back.
        form->done(MR_CANCEL);
        EXPECT_TRUE(upload_requested());
    }

    // A cancelled dialog changes nothing and asks for nothing.
    db().save_info(QStringLiteral("sync_settings"), false);
    TSettingsForm *form = open(5);
    // The answer of the edit step is still set. Without the reset, the add below would be accepted
    // and store a third account.
    m_answer.reset();
    form->findChild<QAction *>(QStringLiteral("popmenu_addcustomwordpress"))->trigger();
    form->done(MR_CANCEL);
    EXPECT_EQ(stored_titles().size(), 2);
    EXPECT_FALSE(upload_requested());
}

TEST_F(SettingsPublishing, ScreenshotsOfThePublishingPage)
{
    const QString folder = QStringLiteral(NIVRA_APP_OUT_DIR "/screenshots");
    QDir().mkpath(folder);
    TSettingsForm *form = open(5);
    for (const char *theme : {"light", "dark"}) {
        // The silent change is followed by an explicit theme_changed, and the queued calls are run
        // before the grab so that the picture shows the finished state.
        colors().set_theme_silently(QString::fromLatin1(theme));
        form->theme_changed();
        run_queued_calls();
        form->pub_account_list()->setCurrentRow(0);
        EXPECT_TRUE(form->grab().toImage().save(folder + QStringLiteral("/settings_page5_%1.png").arg(theme)));
    }
}

} // namespace settings_publishing_test
