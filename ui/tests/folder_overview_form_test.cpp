/*
 * Checks the form that shows a folder's sheet, word and character counts, with a second group of
 * counts for the folder with its subfolders. The fixture builds a fresh form for each test under a
 * US English default locale. Most tests feed the form through set_val and read the text, place and
 * visibility of its labels back. The default locale is shared by the whole process, so the fixture
 * puts the former one back afterwards. The last test runs forms modally and ends them by key.
 */
#include "core/tests/event_loop_wait.h"
#include "ui/colors.h"
#include "ui/folder_overview_form.h"
#include "ui/tests/modal_helper.h"

#include <QtCore/QLocale>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <memory>

// Its own namespace: the tests of a folder share translation units.
namespace folder_overview_form_test {

namespace {

class FolderOverview : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A default QLocale copies the current default, so it has to be taken before setDefault
        // replaces it.
        saved_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        form.reset(TkqBaseForm::Create<TFolderOverviewForm>(nullptr));
    }
    void TearDown() override
    {
        // The form goes first, and the queued calls run last, so that calls still waiting are
        // handled here and not in the next test.
        form.reset();
        QLocale::setDefault(saved_locale);
        run_queued_calls();
    }

    // The heading and the three name and value pairs that the last argument of set_val shows or
    // hides together.
    QList<QLabel *> second_group() const
    {
        return {form->lbl_with_sub,
                form->lbl_all_sheets,
                form->lbl_all_words,
                form->lbl_all_chars,
                form->lbl_all_sheets_val,
                form->lbl_all_words_val,
                form->lbl_all_chars_val};
    }

    QLocale saved_locale;
    std::unique_ptr<TFolderOverviewForm> form;
};

} // namespace

TEST_F(FolderOverview, CountsTakeTheLocalesGroupSeparator)
{
    struct Case {
        QLocale locale;
        uint32_t count;
        const char *text;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), 1234567, "1,234,567"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 999, "999"},
        {QLocale(QLocale::English, QLocale::UnitedStates), 0, "0"},
        // The top of the unsigned range must not wrap to a negative number.
        {QLocale(QLocale::English, QLocale::UnitedStates), 4294967295u, "4,294,967,295"},
        {QLocale(QLocale::German, QLocale::Germany), 1234567, "1.234.567"},
    };
    for (const Case &c : cases) {
        // The form exists already, so the German case passes only if set_val reads the default
        // locale at each call: 1234567 must change from commas to dots.
        QLocale::setDefault(c.locale);
        form->set_val(c.count, c.count, c.count, c.count, c.count, c.count, true);
        for (QLabel *value : {form->lbl_sheets_val,
                              form->lbl_words_val,
                              form->lbl_chars_val,
                              form->lbl_all_sheets_val,
                              form->lbl_all_words_val,
                              form->lbl_all_chars_val})
            EXPECT_EQ(value->text().toStdString(), c.text) << c.locale.name().toStdString();
    }
}

TEST_F(FolderOverview, EachValueGoesToItsOwnLabel)
{
    // Six different numbers, so that two swapped labels show up as wrong texts.
    form->set_val(1, 2, 3, 4, 5, 6, true);
    EXPECT_EQ(form->lbl_sheets_val->text(), "1");
    EXPECT_EQ(form->lbl_words_val->text(), "2");
    EXPECT_EQ(form->lbl_chars_val->text(), "3");
    EXPECT_EQ(form->lbl_all_sheets_val->text(), "4");
    EXPECT_EQ(form->lbl_all_words_val->text(), "5");
    EXPECT_EQ(form->lbl_all_chars_val->text(), "6");
    EXPECT_EQ(form->lbl_sheets->text(), "Sheets: ");
    EXPECT_EQ(form->lbl_words->text(), "Words: ");
    EXPECT_EQ(form->lbl_all_chars->text(), "Characters: ");
    EXPECT_EQ(form->lbl_with_sub->text(), "With Subfolders");
    EXPECT_EQ(form->get_caption(), "Folder Overview");
}

TEST_F(FolderOverview, RowsMeetInTheMiddleAndTheSecondGroupOnlyWithSubfolders)
{
    form->set_val(12, 3456, 78901, 23, 45678, 901234, true);
    // The pixel numbers below hold at 96 PPI; at another scale the test stops here.
    ASSERT_EQ(form->ppi(), 96);
    EXPECT_EQ(form->width(), 400);
    const QLabel *names[6] = {form->lbl_sheets,
                              form->lbl_words,
                              form->lbl_chars,
                              form->lbl_all_sheets,
                              form->lbl_all_words,
                              form->lbl_all_chars};
    const QLabel *values[6] = {form->lbl_sheets_val,
                               form->lbl_words_val,
                               form->lbl_chars_val,
                               form->lbl_all_sheets_val,
                               form->lbl_all_words_val,
                               form->lbl_all_chars_val};
    for (int i = 0; i < 6; ++i) {
        // QRect's right() is the last pixel inside, so adding 1 gives the first one past the name.
        // Names end at 200, the middle of the 400 wide form, and values start 5 pixels further on.
        EXPECT_EQ(names[i]->geometry().right() + 1, 200) << i;
        EXPECT_EQ(values[i]->x(), 205) << i;
        EXPECT_EQ(values[i]->y(), names[i]->y()) << i;
    }
    EXPECT_EQ(form->lbl_sheets->y(), 45);
    EXPECT_EQ(form->lbl_words->y(), form->lbl_sheets->geometry().bottom() + 1 + 10);
    EXPECT_EQ(form->lbl_with_sub->y(), form->lbl_chars->geometry().bottom() + 1 + 20);
    EXPECT_EQ(form->lbl_all_sheets->y(), form->lbl_with_sub->geometry().bottom() + 1 + 20);
    // A label of even width has no middle pixel: 100 wide at x 150, its center comes out as 199.
    // Hence the tolerance of 1.
    EXPECT_LE(std::abs(form->lbl_with_sub->geometry().center().x() - 200), 1);
    EXPECT_TRUE(form->lbl_with_sub->font().bold());
    EXPECT_FALSE(form->lbl_sheets->font().bold());
    // isVisible would also depend on the form being shown, which this test never does; isHidden
    // asks for the label's own state.
    for (QLabel *label : second_group())
        EXPECT_FALSE(label->isHidden());
    const int tall = form->height();
    EXPECT_EQ(tall, form->lbl_all_chars->geometry().bottom() + 1 + 40);

    // A second call on the same form must take the group away again and measure the height anew,
    // now from the third row.
    form->set_val(12, 3456, 78901, 12, 3456, 78901, false);
    for (QLabel *label : second_group())
        EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(form->height(), form->lbl_chars->geometry().bottom() + 1 + 40);
    EXPECT_LT(form->height(), tall);
}

TEST_F(FolderOverview, EnterAndEscapeEndItWithOk)
{
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        std::unique_ptr<TFolderOverviewForm> f(TkqBaseForm::Create<TFolderOverviewForm>(nullptr));
        f->set_val(1, 2, 3, 0, 0, 0, false);
        // exec blocks until the form ends, so the key press has to be arranged before it.
        when_modal<TFolderOverviewForm>([key](TFolderOverviewForm *w) { QTest::keyClick(w, key); });
        EXPECT_EQ(f->exec(), MR_OK) << key;
    }
}

} // namespace folder_overview_form_test
