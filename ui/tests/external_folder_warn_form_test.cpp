/*
 * Checks the external folder warning: its Agree button follows the check box, and the modal run
 * reports how it ended. Each test gets a fresh form from the fixture, and tests that need several
 * runs or themes create further ones. For a modal run the clicks are handed to when_modal before
 * exec() is called, because exec() returns only once the form has ended. The rest checks the
 * layout at 96 DPI and saves a picture per theme.
 */
#include "core/tests/event_loop_wait.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/colors.h"
#include "ui/external_folder_warn_form.h"
#include "ui/main_form.h"
#include "ui/tests/modal_helper.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <memory>

// Its own namespace: the tests of a folder share translation units.
namespace external_folder_warn_form_test {

namespace {

class ExternalFolderWarnForm : public ::testing::Test
{
protected:
    void SetUp() override { form.reset(TkqBaseForm::Create<TExternalFolderWarnForm>(nullptr)); }
    void TearDown() override
    {
        // The form is destroyed first, so the theme reset and the remaining queued calls run
        // without it.
        form.reset();
        colors().set_theme_silently("light");
        run_queued_calls();
    }

    std::unique_ptr<TExternalFolderWarnForm> form;
};

} // namespace

TEST_F(ExternalFolderWarnForm, AgreeFollowsTheCheckBoxOnEachClick)
{
    TkqCheckBox *box = form->tos_check_box();
    TkqButton *agree = form->agree_button();
    form->show();
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(agree->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(agree->isEnabled());
    // The second click shows that Agree is switched off again, not just enabled once.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(agree->isEnabled());
}

TEST_F(ExternalFolderWarnForm, AgreeEndsTheModalRunWithOk)
{
    when_modal<TExternalFolderWarnForm>([](TExternalFolderWarnForm *f) {
        // A click on the disabled button must not end the run.
        QTest::mouseClick(f->agree_button(), Qt::LeftButton);
        // Still visible means the click on the disabled button was ignored. The same click ends
        // the run once the box is ticked.
        EXPECT_TRUE(f->isVisible());
        QTest::mouseClick(f->tos_check_box(), Qt::LeftButton);
        QTest::mouseClick(f->agree_button(), Qt::LeftButton);
    });
    EXPECT_EQ(form->exec(), MR_OK);
}

TEST_F(ExternalFolderWarnForm, ClosingWithoutAgreeingIsCancel)
{
    using Close = void (*)(TExternalFolderWarnForm *);
    // Lambdas without captures convert to plain function pointers, so they fit in one array.
    // Escape is sent to the form and also to a child, since a focused control receives the key
    // first.
    const Close closes[] = {
        [](TExternalFolderWarnForm *f) { QTest::mouseClick(f->close_button(), Qt::LeftButton); },
        [](TExternalFolderWarnForm *f) { f->close(); },
        [](TExternalFolderWarnForm *f) { QTest::keyClick(f, Qt::Key_Escape); },
        [](TExternalFolderWarnForm *f) { QTest::keyClick(f->tos_check_box(), Qt::Key_Escape); },
    };
    for (const Close close : closes) {
        // A new form for each way of closing, so no run starts with a box ticked by the one
        // before.
        std::unique_ptr<TExternalFolderWarnForm> f(TkqBaseForm::Create<TExternalFolderWarnForm>(nullptr));
        when_modal<TExternalFolderWarnForm>([close](TExternalFolderWarnForm *w) {
            // Agree is enabled before closing, so Cancel must come from the way the form closes
            // and not from an unticked box.
            QTest::mouseClick(w->tos_check_box(), Qt::LeftButton);
            close(w);
        });
        EXPECT_EQ(f->exec(), MR_CANCEL);
    }
}

TEST_F(ExternalFolderWarnForm, LayoutAt96Dpi)
{
    // The pixel numbers below hold only at this density, so the test stops here at another one.
    ASSERT_EQ(form->ppi(), 96);
    EXPECT_EQ(form->width(), 400);
    const QRect button = form->agree_button()->geometry();
    EXPECT_EQ(button.size(), QSize(180, 35));
    EXPECT_EQ(button.left(), (400 - 180) / 2);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the first row
    // below it; then comes the margin of 30.
    EXPECT_EQ(form->height(), button.bottom() + 1 + 30);
    EXPECT_EQ(button.top(), form->tos_check_box()->geometry().bottom() + 1 + 30);
    // The vertical offset counts from real_top(), not from the form's upper edge.
    EXPECT_EQ(form->title_label()->geometry().topLeft(), QPoint(30, form->real_top() + 20));
    EXPECT_TRUE(form->title_label()->font().bold());
    // Every text keeps the right margin and lies below the one before it,
    // each bullet 5 left of its point.
    QList<QWidget *> column = {form->title_label(), form->text_label()};
    for (int i = 0; i < 3; ++i) {
        QLabel *point = form->point_label(i);
        column.append(point);
        EXPECT_EQ(point->x(), form->bullet_label(i)->geometry().right() + 1 + 5);
        EXPECT_EQ(form->bullet_label(i)->y(), point->y());
        EXPECT_LE(point->geometry().right() + 1, 400 - 30);
        // The label must be at least as high as its wrapped text needs at this width, or the last
        // line would be cut off.
        EXPECT_GE(point->height(), point->heightForWidth(point->width())) << "point " << i << " clipped";
    }
    for (int i = 1; i < column.size(); ++i)
        EXPECT_GT(column[i]->y(), column[i - 1]->geometry().bottom()) << i;
    const QRect box = form->tos_check_box()->geometry();
    // Whole pixels allow a difference of one: a box 100 wide at x 150 ends at 249, and its centre
    // is reported as 199.
    EXPECT_LE(std::abs(box.center().x() - 200), 1);
    EXPECT_GE(box.width(), form->tos_check_box()->should_width());
}

TEST_F(ExternalFolderWarnForm, ScreenshotsInLightAndDark)
{
    for (const char *theme : {"light", "dark"}) {
        // Set before the form is created, so that it is built with this theme's colours.
        colors().set_theme_silently(QString::fromLatin1(theme));
        std::unique_ptr<TExternalFolderWarnForm> f(TkqBaseForm::Create<TExternalFolderWarnForm>(nullptr));
        f->show();
        const QImage image = f->grab().toImage();
        // The image is in device pixels, hence the factor.
        EXPECT_EQ(image.size(), f->size() * image.devicePixelRatio());
        const QString path = QStringLiteral(NIVRA_UI_OUT_DIR "/external_folder_warn_%1.png").arg(QLatin1String(theme));
        // save() doesn't create folders, so the output folder must already exist.
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
}

} // namespace external_folder_warn_form_test
