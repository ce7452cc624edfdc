// The link dialog (OK follows the text field, Enter walks the fields, the
// outputs of a modal run) and the format options dialog on a real keyed
// database (defaults, stored choice, Cancel).

#include "editor_views/add_link_form.h"
#include "editor_views/format_form.h"
#include "modal_driver.h"

#include "core/options.h"
#include "library/database.h"
#include "library/tests/library_fixture.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/round_rect_edit.h"
#include "ui/single_line_editor.h"

#include <QtCore/QDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <functional>
#include <memory>

namespace link_format_forms_test {

// Drives the link dialog and the format options dialog through their own fields, check boxes and
// buttons, and checks enabled states, results and stored values. The link tests either use a form
// the fixture holds or a modal run whose outputs are compared with the fields. The format tests
// open a fresh dialog for each step, so that a choice can pass from one to the next only through
// the database. Both fixtures set up the options before a form is created and free them after the
// forms are gone.
class LinkFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        init_option();
        form.reset(TkqBaseForm::Create<TAddLinkForm>(nullptr));
    }
    void TearDown() override
    {
        form.reset();
        // Runs events still queued by the test, such as the selection made on focus, while the
        // options still exist.
        QCoreApplication::processEvents();
        colors().set_theme_silently(QStringLiteral("light"));
        free_option();
    }
    void show_active()
    {
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void enter_in(TkqRoundRectEdit *edit) { QTest::keyClick(edit->editor(), Qt::Key_Return); }

    std::unique_ptr<TAddLinkForm> form;
};

TEST_F(LinkFormTest, OkFollowsTheTextField)
{
    struct Case {
        QString text, url;
        bool ok;
    };
    // The same form takes all four rows, so the button has to go from off to on and back to off.
    // Rows one and two show that the URL has no say: a URL alone leaves OK disabled, text alone
    // enables it.
    const Case cases[] = {
        {QString(), QStringLiteral("http://x.com"), false},
        {QStringLiteral("t"), QString(), true},
        {QStringLiteral("t"), QStringLiteral("http://x.com"), true},
        {QString(), QString(), false},
    };
    for (const Case &c : cases) {
        form->init_with(c.text, c.url, QString());
        EXPECT_EQ(form->btn_done()->isEnabled(), c.ok) << c.text.toStdString() << " " << c.url.toStdString();
    }
    // Every change of the text re-evaluates it.
    form->init_with(QString(), QString(), QString());
    form->edt_text()->editor()->InsertTextW(QStringLiteral("y"));
    EXPECT_TRUE(form->btn_done()->isEnabled());
    form->edt_text()->editor()->select_all();
    form->edt_text()->editor()->DeleteSelection(false);
    EXPECT_FALSE(form->btn_done()->isEnabled());
}

TEST_F(LinkFormTest, EnterWalksTheFieldsAndFocusSelectsAll)
{
    show_active();
    form->init_with(QStringLiteral("text"), QStringLiteral("http://x.com"), QString());
    form->edt_text()->set_focus();
    // Lets work queued by the focus change finish before the key arrives.
    QCoreApplication::processEvents();
    enter_in(form->edt_text());
    EXPECT_TRUE(form->edt_url()->editor()->hasFocus());
    EXPECT_TRUE(form->isVisible());
    // Entering the field selected its whole content (queued).
    QCoreApplication::processEvents();
    EXPECT_EQ(form->edt_url()->editor()->selected_text(), QStringLiteral("http://x.com"));
    enter_in(form->edt_url());
    EXPECT_TRUE(form->edt_title()->editor()->hasFocus());

    // With the text emptied Enter in the title does nothing.
    form->edt_text()->editor()->select_all();
    form->edt_text()->editor()->DeleteSelection(false);
    form->edt_title()->set_focus();
    enter_in(form->edt_title());
    EXPECT_TRUE(form->isVisible());
    // Zero is the result of a dialog that has not been finished, so Enter neither accepted nor
    // rejected it.
    EXPECT_EQ(form->result(), 0);
    form->edt_text()->editor()->InsertTextW(QStringLiteral("again"));
    form->edt_title()->set_focus();
    enter_in(form->edt_title());
    EXPECT_EQ(form->result(), int(MR_OK));
}

TEST(LinkDialog, ModalRunGivesTheFieldsOnOkOnly)
{
    init_option();
    QString text = QStringLiteral("old"), url = QStringLiteral("old"), title = QStringLiteral("old");
    when_shown<TAddLinkForm>([](TAddLinkForm *f) {
        EXPECT_EQ(f->get_caption(), QStringLiteral("Link"));
        f->init_with(QStringLiteral("name"), QString(), QStringLiteral("T"));
        f->btn_done()->click();
    });
    // Text without a URL can be confirmed.
    EXPECT_TRUE(
        show_add_link_dialog(QStringLiteral("name"), QStringLiteral("http://a"), QString(), text, url, title, nullptr));
    EXPECT_EQ(text, QStringLiteral("name"));
    EXPECT_EQ(url, QString());
    EXPECT_EQ(title, QStringLiteral("T"));

    when_shown<TAddLinkForm>([](TAddLinkForm *f) { f->btn_cancel()->click(); });
    EXPECT_FALSE(
        show_add_link_dialog(QStringLiteral("n"), QStringLiteral("u"), QStringLiteral("t"), text, url, title, nullptr));
    // The variables still held "name" and "T" from the first run, so Cancel clears the outputs
    // instead of leaving them alone.
    EXPECT_TRUE(text.isEmpty() && url.isEmpty() && title.isEmpty());
    free_option();
}

// The library is opened before the options and closed after them, since the dialog's choice is
// kept in the database.
class FormatFormTest : public LibraryTest
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        init_option();
    }
    void TearDown() override
    {
        colors().set_theme_silently(QStringLiteral("light"));
        free_option();
        LibraryTest::TearDown();
    }
    // The check states of a new dialog.
    static QList<bool> shown_choice()
    {
        std::unique_ptr<TFormatForm> form(TkqBaseForm::Create<TFormatForm>(nullptr));
        return {form->cb(0)->isChecked(), form->cb(1)->isChecked(), form->cb(2)->isChecked()};
    }
    // Runs a dialog modally and performs the step inside it. The step has to close the dialog, or
    // exec() does not return. With kept set, the caller takes over the form and must delete it;
    // otherwise it is destroyed on return.
    static int run(const std::function<void(TFormatForm *)> &step, TFormatForm **kept = nullptr)
    {
        std::unique_ptr<TFormatForm> form(TkqBaseForm::Create<TFormatForm>(nullptr));
        // A zero timer fires once exec() runs its event loop. Capturing the form by reference
        // holds because exec() returns before the local goes away.
        QTimer::singleShot(0, form.get(), [&form, step] { step(form.get()); });
        const int result = form->exec();
        EXPECT_FALSE(form->insert_spaces());
        EXPECT_FALSE(form->indent());
        EXPECT_FALSE(form->fullwidth_punctuation());
        if (kept)
            *kept = form.release();
        return result;
    }
};

TEST_F(FormatFormTest, DefaultsStoredChoiceAndCancel)
{
    EXPECT_EQ(shown_choice(), (QList<bool>{true, true, false}));

    // None checked: Format is disabled; one checked enables it again.
    run([](TFormatForm *f) {
        EXPECT_EQ(f->get_caption(), QStringLiteral("Format"));
        // From the defaults (on, on, off), two clicks leave all three off, and the click on the
        // third gives (off, off, on).
        f->cb(0)->click();
        f->cb(1)->click();
        EXPECT_FALSE(f->btn_done()->isEnabled());
        f->cb(2)->click();
        EXPECT_TRUE(f->btn_done()->isEnabled());
        f->btn_cancel()->click();
    });
    // Cancel stored nothing.
    EXPECT_EQ(db().load_info(kFormatRemoveSpacesKey), QString());
    EXPECT_EQ(shown_choice(), (QList<bool>{true, true, false}));

    TFormatForm *after = nullptr;
    EXPECT_EQ(run(
                  [](TFormatForm *f) {
                      // Starts again from (on, on, off), so these clicks give (off, on, on).
                      f->cb(0)->click();
                      f->cb(2)->click();
                      f->btn_done()->click();
                  },
                  &after),
              int(MR_OK));
    // Takes the form that run() released, so it is deleted when the test ends, before TearDown
    // frees the options.
    std::unique_ptr<TFormatForm> owned(after);
    EXPECT_FALSE(after->remove_spaces());
    EXPECT_TRUE(after->remove_empty_lines());
    EXPECT_TRUE(after->insert_empty_lines());
    EXPECT_EQ(db().load_info(kFormatRemoveSpacesKey), QStringLiteral("0"));
    EXPECT_EQ(shown_choice(), (QList<bool>{false, true, true}));
}

// build/editor_views/screenshots/{link,format}_dialog_{light,dark}.png
TEST_F(FormatFormTest, Screenshots)
{
    register_image_resources();
    const QString folder = QStringLiteral(NIVRA_EDITOR_VIEWS_OUT_DIR) + "/screenshots";
    // Saving an image does not create missing folders, so the path has to exist first.
    QDir().mkpath(folder);
    for (const char *theme : {"light", "dark"}) {
        // The theme is set before either form is created, and each form is told of it before it is
        // shown and grabbed.
        colors().set_theme_silently(QString::fromLatin1(theme));
        std::unique_ptr<TAddLinkForm> link(TkqBaseForm::Create<TAddLinkForm>(nullptr));
        link->set_caption(QStringLiteral("Link"));
        link->init_with(QStringLiteral("Project notes"), QStringLiteral("https://example.com/notes"), QString());
        link->theme_changed();
        link->show();
        QCoreApplication::processEvents();
        // Only the saving is checked, not how the picture looks.
        EXPECT_TRUE(link->grab().toImage().save(folder + "/link_dialog_" + theme + ".png"));
        std::unique_ptr<TFormatForm> format(TkqBaseForm::Create<TFormatForm>(nullptr));
        format->theme_changed();
        format->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(format->grab().toImage().save(folder + "/format_dialog_" + theme + ".png"));
    }
}

} // namespace link_format_forms_test
