/*
 * Drives the spelling dictionary dialog through its list, then through the function that opens it
 * modally, to pin down how ticks turn into a semicolon-separated code string and back. The fixture
 * builds the form without showing it and replaces message boxes with a recorder, so a refused tick
 * shows up as a string in a list instead of a blocking window. Most tests go through one round:
 * write codes or tick items by their shown text, then read the ticked texts and the codes. The
 * modal test discards that form and lets the dialog exchange its value with the program's options,
 * which teardown frees.
 */
#include "app/dict_form.h"

#include "core/msg_box.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "testing/temp_data_dir.h"
#include "ui/buttons.h"
#include "ui/colors.h"
#include "ui/tests/modal_helper.h"
#include "ui/themed_controls.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>

#include <gtest/gtest.h>

#include <memory>

namespace dict_form_test {

class DictFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_colors();
        // Answers every box with OK at once, so a tick that raises a message returns to the test
        // without waiting. The lambda holds the fixture, which is why TearDown replaces it before
        // the fixture goes.
        set_msg_box_handler([this](const TkqMsgBoxRequest &request, bool &) {
            boxes << request.prompt;
            return int(MR_OK);
        });
        form.reset(TkqBaseForm::CreateWithParentForm<TDictForm>(nullptr));
    }
    void TearDown() override
    {
        // The form goes first, while the handler, the options and the colors it may use are still
        // in place. Queued calls run next, so that none is left to meet freed options or leak into
        // the following test.
        form.reset();
        set_msg_box_handler({});
        run_queued_calls();
        free_option();
        reset_colors();
    }

    QListWidgetItem *item(const char *name) const
    {
        // The text has to match exactly, country included. A name not in the list gives null, and
        // tick() uses the result directly, so it must be given a name that exists.
        const auto found = form->list()->findItems(QString::fromUtf8(name), Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.first();
    }
    // As the user's click on the box does it.
    void tick(const char *name, bool on = true) const { item(name)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }
    QStringList ticked() const
    {
        // Collected from row 0 downwards, so the result is in list order however the ticks were
        // made. Expected lists have to be written in that order too.
        QStringList out;
        for (int i = 0; i < form->list()->count(); ++i) {
            if (form->list()->item(i)->checkState() == Qt::Checked)
                out << form->list()->item(i)->text();
        }
        return out;
    }

    TempDataDir m_data;
    QStringList boxes;
    std::unique_ptr<TDictForm> form;
};

TEST_F(DictFormTest, TheListHoldsTheLanguagesInOrderUnticked)
{
    ASSERT_EQ(form->list()->count(), 23);
    // The first, one middle and the last row are compared, which pins the order without repeating
    // all 23 names.
    EXPECT_EQ(form->list()->item(0)->text(), QStringLiteral("Bahasa Indonesia (Indonesia)"));
    EXPECT_EQ(form->list()->item(8)->text(), QStringLiteral("English (United Kindom)"));
    EXPECT_EQ(form->list()->item(22)->text(), QString::fromUtf8("한국어 (대한민국)"));
    EXPECT_TRUE(ticked().isEmpty());
    EXPECT_EQ(form->hint_label()->text(), QStringLiteral("You can select up to two dictionaries."));
}

TEST_F(DictFormTest, WritingTicksKnownCodesInAnyCaseAndIgnoresOthers)
{
    // Three codes go in and two ticks come out: EN_US matches despite its capitals, de_de matches
    // as written, and xx_yy is dropped without a message. German stands above English in the list,
    // so reading gives de_de;en_us although en_us was written first.
    form->set_dictionaries(QStringLiteral("EN_US;de_de;xx_yy"));
    EXPECT_EQ(ticked(), (QStringList{"Deutsch (Deutschland)", "English (United States)"}));
    EXPECT_EQ(form->dictionaries(), QStringLiteral("de_de;en_us")) << "in list order";
    // Writing again starts afresh.
    form->set_dictionaries(QStringLiteral("en_gb"));
    EXPECT_EQ(form->dictionaries(), QStringLiteral("en_gb"));
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(DictFormTest, AThirdTickIsRefusedWithAMessageAndTheFirstTwoStay)
{
    tick("English (United States)");
    tick("Deutsch (Deutschland)");
    EXPECT_TRUE(boxes.isEmpty());
    // With two ticks in place the third is taken back and one message recorded. The box count
    // staying at 1 further down shows that unticking and the allowed tick after it raise no second
    // message.
    tick("Français (France)");
    EXPECT_EQ(boxes, QStringList{"You can select up to two dictionaries."});
    EXPECT_EQ(ticked(), (QStringList{"Deutsch (Deutschland)", "English (United States)"}));
    // Unticking one frees a place.
    tick("Deutsch (Deutschland)", false);
    tick("Français (France)");
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(form->dictionaries(), QStringLiteral("en_us;fr_fr"));
}

TEST_F(DictFormTest, NothingTickedReadsAsUsEnglish)
{
    form->set_dictionaries(QStringLiteral("en_gb;de_de"));
    // Both written codes are unticked by hand, so the en_us read back is the fallback for an empty
    // choice and not a leftover tick.
    tick("English (United Kindom)", false);
    tick("Deutsch (Deutschland)", false);
    EXPECT_EQ(form->dictionaries(), QStringLiteral("en_us"));
}

TEST_F(DictFormTest, ThreeWrittenCodesStayUntilTheNextTick)
{
    // The limit applies to ticking, not to writing. The fourth tick below is refused with one
    // message, and the three written codes remain instead of being cut to two.
    form->set_dictionaries(QStringLiteral("en_us;en_gb;de_de"));
    EXPECT_EQ(ticked().size(), 3) << "no limit when written";
    tick("Polski (Polska)");
    EXPECT_EQ(boxes.size(), 1);
    EXPECT_EQ(form->dictionaries(), QStringLiteral("de_de;en_gb;en_us"));
}

TEST_F(DictFormTest, OkStoresTheChoiceAndCancelDoesNot)
{
    // Drops the fixture's form, since choose_spelling_dictionaries() makes its own.
    form.reset();
    option().set_spelling_dict(QStringLiteral("en_us;en_gb"));
    // The steps are registered before the dialog opens, because the call below returns only after
    // one of them has clicked a button.
    when_modal<TDictForm>([this](TDictForm *f) {
        EXPECT_EQ(f->dictionaries(), QStringLiteral("en_gb;en_us"));
        f->list()
            ->findItems(QStringLiteral("English (United Kindom)"), Qt::MatchExactly)
            .first()
            ->setCheckState(Qt::Unchecked);
        QTest::mouseClick(f->cancel_button(), Qt::LeftButton);
    });
    EXPECT_FALSE(choose_spelling_dictionaries(nullptr));
    // The stored text still has en_us first, while the dialog read it as en_gb;en_us. Cancel
    // therefore wrote nothing back, not even the same choice in list order.
    EXPECT_EQ(option().spelling_dict(), QStringLiteral("en_us;en_gb"));

    when_modal<TDictForm>([](TDictForm *f) {
        f->list()
            ->findItems(QStringLiteral("English (United Kindom)"), Qt::MatchExactly)
            .first()
            ->setCheckState(Qt::Unchecked);
        QTest::mouseClick(f->done_button(), Qt::LeftButton);
    });
    EXPECT_TRUE(choose_spelling_dictionaries(nullptr));
    EXPECT_EQ(option().spelling_dict(), QStringLiteral("en_us"));
}

TEST_F(DictFormTest, ScreenshotsWithTwoTicks)
{
    const QString folder = QStringLiteral(NIVRA_APP_OUT_DIR "/dialogs");
    QDir().mkpath(folder);
    for (const char *theme : {"light", "dark"}) {
        // The theme is set before the form is made, so the form is built with its colors. The new
        // form exists before reset() deletes the old one, so two are alive for a moment.
        colors().set_theme_silently(QString::fromLatin1(theme));
        form.reset(TkqBaseForm::CreateWithParentForm<TDictForm>(nullptr));
        form->set_dictionaries(QStringLiteral("de_de;en_us"));
        form->show();
        run_queued_calls();
        for (QWidget *child : {static_cast<QWidget *>(form->list()),
                               static_cast<QWidget *>(form->done_button()),
                               static_cast<QWidget *>(form->cancel_button())})
            EXPECT_TRUE(form->rect().contains(child->geometry()));
        EXPECT_TRUE(
            form->grab().toImage().save(folder + QStringLiteral("/dictionaries_%1.png").arg(QLatin1String(theme))));
    }
}

} // namespace dict_form_test
