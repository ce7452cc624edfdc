#include "app/update_dialogs.h"

#include "core/messages.h"
#include "core/options.h"
#include "core/system_info.h"
#include "core/tests/event_loop_wait.h"
#include "core/url_opener.h"
#include "core/window_message.h"
#include "testing/temp_data_dir.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/tests/modal_helper.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QUrl>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace update_dialogs_test {

// Stands in for the main window: answers whether it fills the screen and
// records the messages it gets.
class MainWindowStandIn : public QWidget
{
public:
    bool full_screen = false;
    QList<int> got;

protected:
    // The full-screen query is answered through the event's result and left out of the list, so a
    // test can compare the list with just the messages that ask for an action.
    bool event(QEvent *e) override
    {
        if (e->type() == TkqWindowMessageEvent::event_type()) {
            auto *m = static_cast<TkqWindowMessageEvent *>(e);
            if (m->msg() == MSG_GET_FULLSCREEN)
                m->set_result(full_screen ? 1 : 0);
            else
                got.append(m->msg());
            return true;
        }
        return QWidget::event(e);
    }
};

class UpdateDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The logo comparisons and the forms' pictures need the image resources registered first.
        ASSERT_TRUE(register_image_resources());
        reset_colors();
        // Returning true reports the address as opened, so no browser starts during the tests.
        set_url_opener([this](const QUrl &url) {
            opened.append(url.toString());
            return true;
        });
    }
    void TearDown() override
    {
        // The opener captures this fixture and must not outlive it.
        set_url_opener(nullptr);
        run_queued_calls();
        free_option();
        reset_colors();
    }

    // Converted to QImage because images can be compared by content and pixmaps cannot.
    static QImage image_of(const QLabel *label) { return label->pixmap().toImage(); }

    TempDataDir m_data;
    MainWindowStandIn main_window;
    QStringList opened;
};

TEST_F(UpdateDialogsTest, TheOfferOpensTheDownloadPageOnlyOnOkAndAlwaysStoresTheBox)
{
    struct Row {
        const char *how;
        bool full_screen;
        std::function<void(TUpdateForm *)> close;
        int result;
    };
    // Both closing groups, OK and cancel, have a row with full screen on. The Cancel row there
    // shows that full screen is left only when the download page is about to open.
    const Row rows[] = {
        {"OK", false, [](TUpdateForm *f) { QTest::mouseClick(f->ok_button(), Qt::LeftButton); }, MR_OK},
        {"OK in full screen", true, [](TUpdateForm *f) { QTest::keyClick(f, Qt::Key_Return); }, MR_OK},
        {"Cancel", true, [](TUpdateForm *f) { QTest::mouseClick(f->cancel_button(), Qt::LeftButton); }, MR_CANCEL},
        {"Escape", false, [](TUpdateForm *f) { QTest::keyClick(f, Qt::Key_Escape); }, MR_CANCEL},
        {"close button",
         false,
         [](TUpdateForm *f) { QTest::mouseClick(reinterpret_cast<QWidget *>(f->close_button()), Qt::LeftButton); },
         MR_CANCEL},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.how);
        opened.clear();
        main_window.got.clear();
        main_window.full_screen = r.full_screen;
        option().set_autoupdate(true);
        when_modal<TUpdateForm>([&](TUpdateForm *form) {
            EXPECT_TRUE(form->get_check_update()) << "ticked while the setting is on";
            // The setting starts on and the click turns it off, so the value read after the dialog
            // can only be off if the box was really stored.
            QTest::mouseClick(form->check_box(), Qt::LeftButton);
            EXPECT_FALSE(form->get_check_update());
            r.close(form);
        });
        EXPECT_EQ(show_update_offer(&main_window), r.result);
        // Delivers a full-screen toggle that may still be queued before the recorded messages are
        // compared.
        run_queued_calls();
        EXPECT_FALSE(option().autoupdate()) << "the box is stored however the dialog closed";
        if (r.result == MR_OK) {
            EXPECT_EQ(opened, QStringList{web_origin() + QStringLiteral("/download")});
            EXPECT_EQ(main_window.got, r.full_screen ? QList<int>{MSG_TOGGLE_FULLSCREEN} : QList<int>{});
        } else {
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_TRUE(main_window.got.isEmpty());
        }
    }
    EXPECT_TRUE(update_download_url().startsWith(QStringLiteral("https://")));
}

TEST_F(UpdateDialogsTest, EscapeClosesTheUpToDateNoticeWithCancelAndTheBoxIsStored)
{
    // The opposite direction to the offer's test: the box starts clear, is ticked, and the setting
    // must end up on even though Escape gives MR_CANCEL.
    option().set_autoupdate(false);
    when_modal<TUpToDateForm>([](TUpToDateForm *form) {
        EXPECT_FALSE(form->get_check_update());
        EXPECT_EQ(form->hint_label()->text(), QStringLiteral("Your Nivra is currently the newest version."));
        QTest::mouseClick(form->check_box(), Qt::LeftButton);
        QTest::keyClick(form, Qt::Key_Escape);
    });
    EXPECT_EQ(show_up_to_date(&main_window), MR_CANCEL);
    EXPECT_TRUE(option().autoupdate());
}

TEST_F(UpdateDialogsTest, AboutClosesWithOkOnEscapeAndEnterAndShowsTheRunningVersion)
{
    // Escape gives MR_OK here, unlike in the two update dialogs, where it cancels.
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        when_modal<TAboutForm>([key](TAboutForm *form) {
            EXPECT_EQ(form->name_label()->text(), QStringLiteral("Nivra"));
            EXPECT_EQ(form->version_label()->text(),
                      QStringLiteral("Version ") + file_product_version(QCoreApplication::applicationFilePath()));
            QTest::keyClick(form, key);
        });
        EXPECT_EQ(show_about(&main_window), MR_OK) << key;
    }
    // With an empty version the label comparison above would pass on the bare "Version " prefix.
    EXPECT_FALSE(file_product_version(QCoreApplication::applicationFilePath()).isEmpty());
}

TEST_F(UpdateDialogsTest, DarkThemesShowTheLightOnDarkLogo)
{
    // The three forms are built in the light theme, so the test covers exchanging the picture in
    // an existing form and not just choosing it at creation.
    const std::unique_ptr<TUpdateForm> update(TkqBaseForm::CreateWithParentForm<TUpdateForm>(&main_window));
    const std::unique_ptr<TUpToDateForm> current(TkqBaseForm::CreateWithParentForm<TUpToDateForm>(&main_window));
    const std::unique_ptr<TAboutForm> about(TkqBaseForm::CreateWithParentForm<TAboutForm>(&main_window));
    const QImage light = TkqImages::load_image("about_logo", update.get(), true).toImage();
    const QImage dark = TkqImages::load_image("about_logo_w", update.get(), true).toImage();
    ASSERT_FALSE(light.isNull());
    ASSERT_FALSE(dark.isNull());
    // If both files held the same picture, the checks below would pass without any exchange.
    ASSERT_NE(light, dark);
    EXPECT_EQ(image_of(update->picture()), light);
    colors().set_theme_silently(QStringLiteral("dark"));
    // The theme was set silently, so the forms are told of the change by hand.
    for (TkqBaseForm *form : std::initializer_list<TkqBaseForm *>{update.get(), current.get(), about.get()})
        form->theme_changed();
    EXPECT_EQ(image_of(update->picture()), dark);
    EXPECT_EQ(image_of(current->picture()), dark);
    EXPECT_EQ(image_of(about->picture()), dark);
}

TEST_F(UpdateDialogsTest, ChineseTakesTheNarrowerButtons)
{
    // Built before the language changes, so it keeps the English width to compare with.
    const std::unique_ptr<TUpdateForm> english(TkqBaseForm::CreateWithParentForm<TUpdateForm>(&main_window));
    option().set_language(QStringLiteral("zh_cn"));
    const std::unique_ptr<TUpdateForm> chinese(TkqBaseForm::CreateWithParentForm<TUpdateForm>(&main_window));
    EXPECT_LT(chinese->ok_button()->width(), english->ok_button()->width());
    EXPECT_EQ(chinese->ok_button()->width(), chinese->cancel_button()->width());
    // The pair stays centred.
    const int left_gap = chinese->ok_button()->x();
    // QRect::right() is x + width - 1, hence the extra 1. In a form 400 wide, a button at x 220
    // with width 80 has right() 299, which leaves a gap of 400 - 299 - 1 = 100.
    const int right_gap = chinese->width() - chinese->cancel_button()->geometry().right() - 1;
    // One pixel of difference is allowed, since an odd remainder cannot be split evenly.
    EXPECT_LE(std::abs(left_gap - right_gap), 1);
}

TEST_F(UpdateDialogsTest, ScreenshotsInLightAndDark)
{
    const QString folder = QStringLiteral(NIVRA_APP_OUT_DIR "/dialogs");
    QDir().mkpath(folder);
    for (const char *theme : {"light", "dark"}) {
        // Set before the forms are created, so they come up in this theme and need no
        // theme_changed call.
        colors().set_theme_silently(QString::fromLatin1(theme));
        const auto shoot = [&](TkqBaseForm *form, const char *name) {
            form->show();
            // Lets calls queued by showing the form run before the picture is taken.
            run_queued_calls();
            const QImage shot = form->grab().toImage();
            // The names combine form and theme, such as update_light.png, so the two passes do not
            // overwrite each other.
            EXPECT_TRUE(
                shot.save(folder + QStringLiteral("/%1_%2.png").arg(QLatin1String(name), QLatin1String(theme))));
            // Nothing runs past the right or bottom edge.
            for (QWidget *child : form->findChildren<QWidget *>()) {
                // Hidden children are skipped, as they do not appear in the picture.
                if (child->isVisible()) {
                    EXPECT_TRUE(form->rect().contains(child->geometry()))
                        << name << " " << child->objectName().toStdString();
                }
            }
        };
        const std::unique_ptr<TUpdateForm> update(TkqBaseForm::CreateWithParentForm<TUpdateForm>(&main_window));
        shoot(update.get(), "update");
        const std::unique_ptr<TUpToDateForm> current(TkqBaseForm::CreateWithParentForm<TUpToDateForm>(&main_window));
        shoot(current.get(), "up_to_date");
        const std::unique_ptr<TAboutForm> about(TkqBaseForm::CreateWithParentForm<TAboutForm>(&main_window));
        shoot(about.get(), "about");
    }
}

} // namespace update_dialogs_test
