// The publishing dialogs against the fake blog endpoint: the account
// chooser (menu, link, Cancel), the sign-in check (faults, the http
// warning, the home address rules, the password kept out of every text),
// the post options (categories loaded, cached, remembered; the status
// remembered; the featured image by dialog and by drop) and screenshots.

#include "export/views/export_dialogs_registration.h"
#include "export/views/publishing_form.h"
#include "export/views/publishing_wordpress_form.h"
#include "export/views/wordpress_account_form.h"

#include "core/msg_box.h"
#include "core/options.h"
#include "core/url_opener.h"
#include "editor_views/tests/modal_driver.h"
#include "export/export_dialogs.h"
#include "export/publishing_accounts.h"
#include "export/wordpress_api.h"
#include "library/database.h"
#include "library/tests/library_fixture.h"
#include "testing/fake_xmlrpc.h"
#include "testing/test_certificates.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/kit_timer.h"
#include "ui/round_rect_edit.h"
#include "ui/check_boxes.h"
#include "ui/single_line_editor.h"
#include "ui/themed_controls.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeWidget>

#include <memory>
#include <optional>

namespace publishing_dialogs_test {

// Runs the publishing dialogs without a user, a real blog or real waiting. The fixture records
// message boxes and opened links, a test clock moves the dialogs' timers, and a fake XML-RPC
// server plays the blog and keeps a log of its requests. Some tests create a form and call it
// directly; others go through the registered entry points, where an action has to be set up before
// the call because the modal dialog blocks until it ends. Accounts, cached categories and the
// remembered status live in the test library, so a second form shows what the first one saved.
QString q(const std::string &text)
{
    return QString::fromStdString(text);
}

// One message box as the dialog asked for it. Caption and type are kept beside the text so that a
// test can tell a warning from an error.
struct Box {
    QString prompt;
    QString caption;
    TkqMsgDlgType type;
};

// Shared ground for the tests of all three dialogs. Hooks and the theme are global to the process,
// so whatever SetUp() or a test installs is taken back in TearDown().
class PublishingDialogsTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        init_option();
        // Made before any form, so that the delays of the forms run on this clock and pass only
        // when a test calls advance().
        clock = std::make_unique<TkqTestClock>();
        // Reads box_answer at the moment of the call, so a test can decline the first box and
        // accept the next one.
        set_msg_box_handler([this](const TkqMsgBoxRequest &request, bool &checked) {
            boxes.append({request.prompt, request.caption, request.type});
            checked = false;
            return box_answer;
        });
        set_url_opener([this](const QUrl &url) {
            opened << url.toString();
            return true;
        });
    }
    void TearDown() override
    {
        // The hooks go first because they capture this fixture, or locals of a test that has
        // already returned.
        unregister_export_dialogs();
        set_featured_image_picker(nullptr);
        set_url_opener(nullptr);
        set_msg_box_handler(nullptr);
        // Events still waiting are delivered here, while the clock, the options and the accounts
        // exist.
        QCoreApplication::processEvents();
        clock.reset();
        colors().set_theme_silently(QStringLiteral("light"));
        // The accounts go before the options and the library, the reverse of the order in which
        // they came into use.
        free_publishing_accounts();
        free_option();
        LibraryTest::TearDown();
    }

    static TkqPublishingAccounts &accounts() { return get_publishing_accounts(); }

    // An account of the fake blog; its uid.
    QString add_blog(const QString &title = QStringLiteral("Ann's blog"), const QString &url = QString())
    {
        // Without a url the account points to the fake blog itself. Tests that send no request
        // pass an invented address instead.
        EXPECT_TRUE(accounts().add_wp_account(
            url.isEmpty() ? q(blog.site_url()) : url, title, q(blog.username), q(blog.password), true));
        // A new account is appended, so its uid is read from the last entry.
        return accounts().get(accounts().count() - 1)->uid;
    }

    // Returns a copy, as the post form takes it. The uid must belong to a stored account, since
    // the result is dereferenced without a check.
    TkqPublishingAccount account(const QString &uid) { return *accounts().get_account_by_uid(uid); }

    int term_requests() const
    {
        // Counts over the whole log of the fake, not since the last call. A test that expects no
        // new request compares with the same total again.
        int n = 0;
        for (const auto &request : blog.requests())
            n += request.method_name == "wp.getTerms";
        return n;
    }

    static std::unique_ptr<TPublishingWordPressForm> post_form(const TkqPublishingAccount &account)
    {
        return std::unique_ptr<TPublishingWordPressForm>(
            TkqBaseForm::Create<TPublishingWordPressForm>(nullptr, TkqStringArray{}, account));
    }

    static QStringList checked_items(TkqCheckListBox *list)
    {
        // The names come in list order, whatever the order in which they were checked or saved.
        QStringList names;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                names << list->item(i)->text();
        return names;
    }
    static QStringList all_items(TkqCheckListBox *list)
    {
        QStringList names;
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
        return names;
    }
    static QStringList button_texts(QTreeWidget *tree)
    {
        QStringList names;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            names << tree->topLevelItem(i)->text(0);
        return names;
    }

    // The extension chooses the format, so "second.jpg" really is a JPEG. The file lies in the
    // temporary folder and disappears with the fixture.
    QString write_picture(const QString &name, int w = 64, int h = 40)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = files.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    FakeXmlRpc blog;
    std::unique_ptr<TkqTestClock> clock;
    QList<Box> boxes;
    // The answer given to the next box. Tests of the http warning set it to MR_NO or MR_YES.
    int box_answer = MR_OK;
    QStringList opened;
    QTemporaryDir files;
};

// ---- The account chooser --------------------------------------------------------------------

TEST_F(PublishingDialogsTest, ChooserWithoutAccountsStillLeadsToAddingOne)
{
    std::unique_ptr<TPublishingForm> form(TkqBaseForm::Create<TPublishingForm>(nullptr));
    EXPECT_EQ(form->account_label_text(), QString());
    EXPECT_TRUE(form->popmenu_accounts()->actions().isEmpty());
    // With nothing to choose there is nothing to confirm; adding an account is the way on.
    EXPECT_FALSE(form->btn_done()->isEnabled());

    // Through the registered chooser: the link ends the dialog with the wish.
    register_export_dialogs();
    // Must come before the chooser is called, because that call returns only when the dialog has
    // ended.
    when_shown<TPublishingForm>([](TPublishingForm *shown) { shown->link_clicked(QStringLiteral("addaccount")); });
    const TkqPublishingChoice choice = choose_publishing_account(nullptr);
    EXPECT_TRUE(choice.go_add_account);
    EXPECT_FALSE(choice.account.has_value());
}

TEST_F(PublishingDialogsTest, ChooserMenuPicksAccountsAndCancelLeavesNothing)
{
    const QString first = add_blog(QStringLiteral("First"), QStringLiteral("https://one.example"));
    const QString second = add_blog(QStringLiteral("Second"), QStringLiteral("https://two.example"));
    std::unique_ptr<TPublishingForm> form(TkqBaseForm::Create<TPublishingForm>(nullptr));
    // Without a choice by the user the first account of the list is preselected.
    EXPECT_EQ(form->account_label_text(), QStringLiteral("First"));
    const QList<QAction *> items = form->popmenu_accounts()->actions();
    ASSERT_EQ(items.size(), 2);
    // The menu adds the address to the title, which tells two blogs with the same name apart; the
    // label shows the title alone.
    EXPECT_EQ(items[1]->text(), QStringLiteral("Second (https://two.example)"));
    // The item carries the uid, so a pick does not depend on the text or the position.
    EXPECT_EQ(dynamic_cast<TkqMenuItem *>(items[1])->m_uid, second);
    EXPECT_TRUE(items[0]->isChecked());

    items[1]->trigger();
    EXPECT_EQ(form->account_label_text(), QStringLiteral("Second"));
    EXPECT_TRUE(form->popmenu_accounts()->actions()[1]->isChecked());
    // An account removed meanwhile changes nothing.
    form->pick_account(QStringLiteral("gone"));
    EXPECT_EQ(form->account_label_text(), QStringLiteral("Second"));
    EXPECT_EQ(form->choice().account->uid, second);
    // The record is a copy: the dialog's choice does not touch the cache.
    EXPECT_EQ(accounts().get(0)->uid, first);

    register_export_dialogs();
    // The same pick is made in both rounds and only the closing button differs, so an account that
    // comes back after Cancel would show up here.
    for (const bool ok : {false, true}) {
        when_shown<TPublishingForm>([ok, second](TPublishingForm *shown) {
            shown->pick_account(second);
            (ok ? shown->btn_done() : shown->btn_cancel())->click();
        });
        const TkqPublishingChoice choice = choose_publishing_account(nullptr);
        EXPECT_FALSE(choice.go_add_account);
        EXPECT_EQ(choice.account.has_value(), ok);
        if (ok) {
            EXPECT_EQ(choice.account->title, QStringLiteral("Second"));
        }
    }
}

TEST_F(PublishingDialogsTest, AccountMenuOpensLaterAndNotTwice)
{
    add_blog();
    std::unique_ptr<TPublishingForm> form(TkqBaseForm::Create<TPublishingForm>(nullptr));
    form->show();
    // The press starts a delay of 200 ms: after 199 the menu is still closed, and one more opens
    // it.
    form->account_box_pressed();
    clock->advance(199);
    EXPECT_FALSE(form->popmenu_accounts()->isVisible());
    clock->advance(1);
    EXPECT_TRUE(form->showing_account_menu());
    EXPECT_TRUE(form->popmenu_accounts()->isVisible());
    // A press while it is open (the one that closes it) does not reopen it.
    form->popmenu_accounts()->hide();
    // The press that follows the hiding counts as the one that closed the menu. It opens nothing,
    // even after 500 ms, and leaves the flag false, so the next press works normally again.
    form->account_box_pressed();
    clock->advance(500);
    EXPECT_FALSE(form->popmenu_accounts()->isVisible());
    EXPECT_FALSE(form->showing_account_menu());
    form->account_box_pressed();
    clock->advance(200);
    EXPECT_TRUE(form->popmenu_accounts()->isVisible());
    form->popmenu_accounts()->hide();
}

TEST_F(PublishingDialogsTest, OnlyWebLinksAreOpened)
{
    std::unique_ptr<TPublishingForm> form(TkqBaseForm::Create<TPublishingForm>(nullptr));
    for (const char *link : {"https://wordpress.org/", "javascript:alert(1)", "file:///etc/passwd", "steam://run/1"})
        form->link_clicked(QString::fromLatin1(link));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://wordpress.org/")});
    // A web link leaves the dialog open, unlike "addaccount", which ends it.
    EXPECT_EQ(form->result(), 0);
}

// ---- Blog sign-in ---------------------------------------------------------------------------

TEST(PublishingHomeUrl, OnlyWebAddressesAndNoDowngrade)
{
    // What the user typed, what the blog reports as its home, and the address to keep. An empty
    // last column means that the reported address is refused.
    struct Case {
        const char *typed, *reported, *kept;
    };
    const Case cases[] = {
        {"https://blog.example", "https://blog.example/", "https://blog.example/"},
        {"blog.example", "http://blog.example", "https://blog.example"}, // no scheme typed: https
        {"https://blog.example", "http://blog.example/home", "https://blog.example/home"},
        {"http://blog.example", "http://blog.example", "http://blog.example"},
        {"http://blog.example", "https://blog.example", "https://blog.example"},
        {"https://blog.example", "javascript:alert(1)", ""},
        {"https://blog.example", "file:///etc/passwd", ""},
        {"https://blog.example", "ftp://blog.example", ""},
        {"https://blog.example", "", ""},
        {"https://blog.example", "https://ann:pw@blog.example", ""},
        {"https://blog.example", "https://", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(wordpress_accepted_home_url(QString::fromLatin1(c.typed), QString::fromLatin1(c.reported)),
                  QString::fromLatin1(c.kept))
            << c.typed << " " << c.reported;
}

// Adds a sign-in form that lives for the whole test, so that one test can try to log in several
// times on the same form.
class AccountFormTest : public PublishingDialogsTest
{
protected:
    void SetUp() override
    {
        PublishingDialogsTest::SetUp();
        form.reset(TkqBaseForm::Create<TWordPressAccountForm>(nullptr, 500));
    }
    void TearDown() override
    {
        // The form has to go before the base fixture takes away the clock, the options and the
        // library under it.
        form.reset();
        PublishingDialogsTest::TearDown();
    }
    // The fake's address as a user types it (http, loopback).
    QString typed() const { return q(blog.url("")); }
    void fill(const QString &url, const QString &user, const QString &password)
    {
        form->init_with(url, user, password);
    }

    std::unique_ptr<TWordPressAccountForm> form;
};

TEST_F(AccountFormTest, LogInNeedsAllThreeFields)
{
    // Each row leaves out a different field, so a button that looks at only two of them fails in
    // one of the rows.
    const char *rows[][3] = {{"", "ann", "pw"}, {"https://b.example", "", "pw"}, {"https://b.example", "ann", ""}};
    for (const auto &row : rows) {
        fill(QString::fromLatin1(row[0]), QString::fromLatin1(row[1]), QString::fromLatin1(row[2]));
        EXPECT_FALSE(form->btn_login()->isEnabled()) << row[0] << row[1] << row[2];
    }
    fill(QStringLiteral("https://b.example"), QStringLiteral("ann"), QString());
    // Enters the text through the editor, as typing does, instead of through init_with(). The
    // button has to follow a change made while the dialog is open.
    form->edt_password()->editor()->InsertTextW(QStringLiteral("x"));
    EXPECT_TRUE(form->btn_login()->isEnabled());
}

TEST_F(AccountFormTest, SuccessKeepsTheReportedHomeAddressAfterTheHttpWarning)
{
    // Declining the warning sends nothing.
    box_answer = MR_NO;
    fill(typed(), q(blog.username), q(blog.password));
    form->login();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].type, TkqMsgDlgType::Warning);
    // The question comes before the first request, so after a No the password has not left the
    // dialog.
    EXPECT_TRUE(blog.requests().empty());
    EXPECT_EQ(form->result(), 0);

    // The same form is used again: declining left it open with its fields filled.
    box_answer = MR_YES;
    form->login();
    EXPECT_EQ(form->result(), MR_OK);
    // The stored address is the one the blog reports for itself, not the one typed into the field.
    EXPECT_EQ(form->m_url, q(blog.site_url()));
    EXPECT_EQ(form->m_title, q(blog.blog_title));
    EXPECT_TRUE(form->m_comment_open);
    EXPECT_EQ(form->m_username, q(blog.username));
    EXPECT_EQ(form->m_password, q(blog.password));
    EXPECT_EQ(boxes.size(), 2); // the second warning only
}

TEST_F(AccountFormTest, FailuresShowTheFaultOrTheGeneralTextAndStayOpen)
{
    // The fake is reached over http, so each attempt first shows the warning. Yes lets it go on,
    // which makes box 0 the warning and box 1 the failure.
    box_answer = MR_YES;
    // Without an answer the fake replies as it normally does. A null password means the right one,
    // and marks the case in which the blog reports a bad home address.
    struct Case {
        const char *name;
        std::optional<FakeXmlRpc::Answer> answer;
        const char *password;
        QString shown;
    };
    const QString general = QStringLiteral("Failed to log in! Please verify your credentials.");
    const QString with_text = QStringLiteral("Failed to log in with error message:\n\n");
    const Case cases[] = {
        {"wrong password", std::nullopt, "wrong-pa55", with_text + "Incorrect username or password."},
        {"fault without text", FakeXmlRpc::reply(200, FakeXmlRpc::fault_body(500, "")), "x", general},
        {"home not on the web",
         std::nullopt,
         nullptr,
         QStringLiteral("The blog reported a home address that is not an http or https address, so the account was "
                        "not added.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // Replaces the fake's reply to this one method with a fault that has no text, for which
        // the dialog must fall back on its general message.
        if (c.answer)
            blog.script("wp.getOptions", *c.answer);
        if (!c.password)
            blog.home_url = "javascript:alert(document.cookie)";
        const QString password = c.password ? QString::fromLatin1(c.password) : q(blog.password);
        fill(typed(), q(blog.username), password);
        form->login();
        // Puts the fake back to its normal replies, or the next case would still meet this one's
        // fault or home address.
        blog.unscript("wp.getOptions");
        blog.home_url.clear();
        ASSERT_EQ(boxes.size(), 2);
        EXPECT_EQ(boxes[1].prompt, c.shown);
        EXPECT_EQ(boxes[1].caption, QStringLiteral("Add Account"));
        EXPECT_EQ(boxes[1].type, TkqMsgDlgType::Error);
        // This works as a check only while the password is not part of the expected text; the "x"
        // of the second case does not occur in the general message.
        EXPECT_FALSE(boxes[1].prompt.contains(password));
        EXPECT_EQ(form->result(), 0);
    }
}

TEST_F(AccountFormTest, HttpsAccountStaysHttpsWhenTheBlogReportsHttp)
{
    FakeXmlRpc secure(FakeXmlRpc::Transport::https);
    // The fake's certificate comes from a test authority, which the API has to be told about
    // before it connects. The setting is static, so it is cleared right after the login, before
    // any check.
    TkqWordPressAPI::set_test_ca_file(test_certificates().ca_file);
    // Reports the same server with the http scheme, to see which of the two schemes ends up in the
    // account.
    secure.home_url = "http://127.0.0.1:" + std::to_string(secure.port()) + "/blog";
    fill(q(secure.url("")), q(secure.username), q(secure.password));
    form->login();
    TkqWordPressAPI::set_test_ca_file(QString());
    EXPECT_TRUE(boxes.isEmpty()); // no warning for https
    EXPECT_EQ(form->result(), MR_OK);
    // Only the scheme has changed; the port and the path are those the blog reported.
    EXPECT_EQ(form->m_url, "https://127.0.0.1:" + QString::number(secure.port()) + "/blog");
}

TEST_F(AccountFormTest, PasswordFieldNeverShowsTheText)
{
    fill(QStringLiteral("https://b.example"), QStringLiteral("ann"), QStringLiteral("s3cret"));
    EXPECT_EQ(form->edt_password()->password_char(), QStringLiteral("*"));
    // The mask concerns the display alone; the content read back is the real password, which the
    // login needs.
    EXPECT_EQ(form->edt_password()->get_content(), QStringLiteral("s3cret"));
}

// ---- Post options ---------------------------------------------------------------------------

TEST_F(PublishingDialogsTest, CategoriesLoadHalfASecondAfterOpeningOnlyWithoutACache)
{
    const QString uid = add_blog();
    auto form = post_form(account(uid));
    EXPECT_EQ(form->clb_cate()->count(), 0);
    // The request waits for 500 ms: nothing has been sent at 499, and one more tick sends it. The
    // list is filled by the time advance() returns.
    clock->advance(499);
    EXPECT_EQ(term_requests(), 0);
    clock->advance(1);
    EXPECT_EQ(term_requests(), 1);
    EXPECT_EQ(all_items(form->clb_cate()), (QStringList{"News", "Diary & Notes"}));
    QStringList cached;
    // The loaded names are stored with the account, and the second form below is filled from
    // there.
    accounts().get_categories(uid, cached);
    EXPECT_EQ(cached, (QStringList{"News", "Diary & Notes"}));
    form->done(MR_CANCEL);

    // Cached now: nothing is asked.
    form = post_form(account(uid));
    // Four times the delay, so a request that was merely late would be counted too. The total
    // stays at the one from the first form.
    clock->advance(2000);
    EXPECT_EQ(term_requests(), 1);
    EXPECT_EQ(form->clb_cate()->count(), 2);
    // A refresh that fails keeps the list, silently.
    blog.script("wp.getTerms", FakeXmlRpc::reply(500, "down"));
    // Called directly, as the delayed load is not started once a cache exists. The error neither
    // empties the list nor shows a box.
    form->load_categories();
    EXPECT_EQ(form->clb_cate()->count(), 2);
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(PublishingDialogsTest, SelectionIsAppliedSavedAndVanishedOnesDropped)
{
    const QString uid = add_blog();
    // A filled cache keeps the form from asking the blog on its own, so the fake's shorter list
    // comes in only with load_categories().
    accounts().update_categories(uid, {"News", "Diary & Notes", "Travel"});
    // "Gone" is not among the categories, and the order differs from theirs. The form must drop
    // the first and show the rest in list order: News, Travel.
    accounts().update_selected_categories(uid, {"Travel", "Gone", "News"});
    auto form = post_form(account(uid));
    EXPECT_EQ(checked_items(form->clb_cate()), (QStringList{"News", "Travel"}));
    // The first checked item becomes the current one.
    EXPECT_EQ(form->clb_cate()->currentItem()->text(), QStringLiteral("News"));
    EXPECT_EQ(button_texts(form->cb_selected_cate()), (QStringList{"News", "Travel"}));

    // Checking an item rebuilds the buttons; a button click makes its item current.
    form->clb_cate()->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(button_texts(form->cb_selected_cate()), (QStringList{"News", "Diary & Notes", "Travel"}));
    form->select_category(QStringLiteral("Travel"));
    // "Travel" is the third item, so its row is 2.
    EXPECT_EQ(form->clb_cate()->currentRow(), 2);
    EXPECT_EQ(form->publish_categories(), (QStringList{"News", "Diary & Notes", "Travel"}));

    // The blog dropped "Travel": a refresh loses its check mark.
    form->load_categories();
    // The fake knows just "News" and "Diary & Notes". The check on "News" has to survive the new
    // list, while "Travel" goes together with its item.
    EXPECT_EQ(checked_items(form->clb_cate()), QStringList{"News"});
    form->clb_cate()->item(1)->setCheckState(Qt::Checked);
    // Cancel still remembers the selection.
    form->done(MR_CANCEL);
    QStringList selected;
    accounts().get_selected_categories(uid, selected);
    EXPECT_EQ(selected, (QStringList{"News", "Diary & Notes"}));
}

TEST_F(PublishingDialogsTest, StatusChosenLastTimeIsPreselected)
{
    const QString uid = add_blog();
    auto form = post_form(account(uid));
    EXPECT_TRUE(form->rb_published()->isChecked()); // the default
    form->rb_draft()->setChecked(true);
    // The status is saved on Cancel too, not only when the dialog ends with OK.
    form->done(MR_CANCEL);
    form = post_form(account(uid));
    EXPECT_TRUE(form->rb_draft()->isChecked());
    EXPECT_TRUE(form->draft());
    form->rb_published()->setChecked(true);
    form->done(MR_OK);
    // The fallback passed here is true, so a false can only come from a stored value.
    EXPECT_FALSE(db().load_info_bool(QStringLiteral("wordpress_publishing_status_draft"), true));
}

TEST_F(PublishingDialogsTest, FeaturedImageByDialogAndDrop)
{
    const QString uid = add_blog();
    accounts().update_categories(uid, {"News"});
    auto form = post_form(account(uid));
    const QString first = write_picture(QStringLiteral("first.png"));
    const QString second = write_picture(QStringLiteral("second.jpg"));
    QFile text(files.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();

    // Takes the place of the file dialog. The lambda refers to the local path, which is still
    // there when the button is clicked below.
    set_featured_image_picker([&](QWidget *) { return first; });
    form->add_image_clicked();
    EXPECT_EQ(form->m_featured_image_file, first);
    // The label shows either its hint text or the picture, so an accepted picture has to clear the
    // text.
    EXPECT_TRUE(form->featured_image()->text().isEmpty());
    EXPECT_FALSE(form->featured_image()->pixmap().isNull());

    // Three files dropped: the first local one counts.
    const QList<QUrl> urls{QUrl(QStringLiteral("steam://run/42")),
                           QUrl::fromLocalFile(second),
                           QUrl::fromLocalFile(first),
                           QUrl::fromLocalFile(text.fileName())};
    // The first url is not a local file and is passed over, so second.jpg is taken. The files
    // behind it do not matter, not even the one that is no picture.
    form->panel_image()->drop_urls(urls);
    EXPECT_EQ(form->m_featured_image_file, second);
    // A web address does not count as a file, even when its name ends in .png; with no local file
    // the result is empty.
    EXPECT_EQ(TkqDropFilePanel::first_local_file({QUrl(QStringLiteral("https://x.example/a.png"))}), QString());

    // A "steam://" name is ignored; a file that is no picture keeps the previous one.
    form->set_featured_image(QStringLiteral("steam://run/42"));
    EXPECT_TRUE(boxes.isEmpty());
    // The file exists and is local, so it gets as far as being read as a picture. That fails with
    // one error box, and the earlier picture stays.
    form->set_featured_image(text.fileName());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].type, TkqMsgDlgType::Error);
    EXPECT_EQ(form->m_featured_image_file, second);
    EXPECT_FALSE(form->featured_image()->pixmap().isNull());

    form->delete_image();
    EXPECT_TRUE(form->m_featured_image_file.isEmpty());
    // With the picture gone the hint is shown again, as before the first choice.
    EXPECT_EQ(form->featured_image()->text(), QStringLiteral("Drop Image"));
}

TEST_F(PublishingDialogsTest, RegisteredPostDialogReturnsTheOptions)
{
    const QString uid = add_blog();
    accounts().update_categories(uid, {"News", "Diary & Notes"});
    accounts().update_selected_categories(uid, {"Diary & Notes"});
    register_export_dialogs();
    when_shown<TPublishingWordPressForm>([](TPublishingWordPressForm *shown) {
        // Cleared first, so that the title consists of the new text alone, whatever the form had
        // put there.
        shown->edt_title()->clear_all();
        shown->edt_title()->load_content(QStringLiteral("Hello"));
        shown->rb_draft()->setChecked(true);
        shown->btn_done()->click();
    });
    // Blocks until the prepared action clicks Done, and then hands back the options as they stood
    // in the form.
    const TkqWordPressPostChoice choice = show_wordpress_post_dialog({}, account(uid), nullptr);
    EXPECT_TRUE(choice.accepted);
    EXPECT_EQ(choice.blog_title, QStringLiteral("Hello"));
    EXPECT_TRUE(choice.draft);
    // Nobody checked this category in the dialog; it comes from the saved selection.
    EXPECT_EQ(choice.publish_categories, QStringList{"Diary & Notes"});
    EXPECT_TRUE(choice.featured_image_file.isEmpty());
}

// build/export/views/screenshots/{chooser,post_options,sign_in}_{light,dark}.png
TEST_F(PublishingDialogsTest, Screenshots)
{
    register_image_resources();
    const QString uid = add_blog(QStringLiteral("Ann's Notes & More"));
    add_blog(QStringLiteral("Travel diary"), QStringLiteral("https://travel.example"));
    accounts().update_categories(uid, {"News", "Diary & Notes", "Travel", "Recipes", "Photos", "Books", "Music"});
    accounts().update_selected_categories(uid, {"News", "Travel"});
    const QString picture = write_picture(QStringLiteral("cover.png"), 320, 180);
    const QString folder = QStringLiteral(NIVRA_EXPORT_VIEWS_OUT_DIR) + "/screenshots";
    QDir().mkpath(folder);
    for (const char *theme : {"light", "dark"}) {
        // Set before the forms are built, so that they start in the right colours. As the switch
        // is silent, theme_changed() is still called on each.
        colors().set_theme_silently(QString::fromLatin1(theme));
        const QString suffix = QStringLiteral("_") + theme + ".png";
        {
            std::unique_ptr<TPublishingForm> form(TkqBaseForm::Create<TPublishingForm>(nullptr));
            form->theme_changed();
            form->show();
            // One round of events lets the layout and painting caused by show() take place before
            // the grab.
            QCoreApplication::processEvents();
            EXPECT_TRUE(form->grab().toImage().save(folder + "/chooser" + suffix));
        }
        {
            auto form = post_form(account(uid));
            form->edt_title()->clear_all();
            form->edt_title()->load_content(QStringLiteral("A week in the hills"));
            form->set_featured_image(picture);
            form->theme_changed();
            form->show();
            QCoreApplication::processEvents();
            EXPECT_TRUE(form->grab().toImage().save(folder + "/post_options" + suffix));
            // Ends the dialog as Cancel does, which saves its selection. Nothing was changed, so
            // the second theme starts from the same state.
            form->done(MR_CANCEL);
        }
        {
            std::unique_ptr<TWordPressAccountForm> form(TkqBaseForm::Create<TWordPressAccountForm>(nullptr, 500));
            form->init_with(QStringLiteral("https://blog.example"), QStringLiteral("ann"), QStringLiteral("s3cret"));
            form->theme_changed();
            form->show();
            QCoreApplication::processEvents();
            EXPECT_TRUE(form->grab().toImage().save(folder + "/sign_in" + suffix));
        }
    }
}

} // namespace publishing_dialogs_test
