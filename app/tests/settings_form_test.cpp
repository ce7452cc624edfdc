/*
 * Checks the settings dialog from its text parsing helpers up to the whole window: the general and
 * advanced pages, switching pages, closing, and opening through the registered runner. The
 * recurring pattern is to store a value in the options, open a page, act on a control and compare
 * the option, the control's text and the messages on the hub. Opening the form clears the hub, so
 * what is counted afterwards comes from the action. A request to upload the settings is a flag in
 * the library that is read after the dialog has closed. Pop-up menus and the sign-out wait on a
 * test clock, which the tests move on by hand.
 */
#include "app/tests/settings_fixture.h"

#include "app/settings_controls.h"
#include "app/settings_registration.h"
#include "core/fonts.h"
#include "core/lang_res.h"
#include "service/views/service_view.h"
#include "ui/buttons.h"
#include "ui/check_boxes.h"
#include "ui/input_form.h"
#include "ui/tests/modal_helper.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

namespace settings_form_test {

using settings_fixture::SettingsTest;

TEST(SettingsParsing, DecimalsTakeCommasAndKeepOneDigit)
{
    // The result is in hundredths, and digits after the first decimal are dropped, not rounded:
    // 1.45 gives 140 and 0.07 gives 0. Outer spaces are ignored. Text that is no number gives no
    // value, which callers can tell from a real 0.
    const std::pair<const char *, std::optional<int>> cases[] = {
        {"1,6", 160},
        {"1.6", 160},
        {"1.45", 140},
        {"2", 200},
        {"0.07", 0},
        {" 1.5 ", 150},
        {"abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(settings_parse_percent(QString::fromLatin1(text)), expected);
    }
    EXPECT_EQ(settings_parse_int(QStringLiteral("12")), 12);
    EXPECT_EQ(settings_parse_int(QStringLiteral("1.5")), std::nullopt);
}

TEST(SettingsParsing, PercentTextFollowsTheLocale)
{
    // The default locale belongs to the whole process. This test has no fixture to restore it, so
    // the switch to US English below also serves as the clean-up.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(settings_percent_text(140), QStringLiteral("1,4"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(settings_percent_text(140), QStringLiteral("1.4"));
    // Whole values are shown without a decimal part: 0 as "0" and 200 as "2".
    EXPECT_EQ(settings_percent_text(0), QStringLiteral("0"));
    EXPECT_EQ(settings_percent_text(200), QStringLiteral("2"));
}

TEST(SettingsParsing, CutNeverSplitsASurrogatePair)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    // The text has 127 + 2 + 1 = 130 units, so a cut at 128 would fall between the two halves of
    // the emoji. The whole emoji is dropped and 127 units remain, whereas the plain text below
    // keeps all 128.
    const QString text = QString(127, QLatin1Char('a')) + emoji + QStringLiteral("b");
    EXPECT_EQ(settings_cut_text(text, 128), QString(127, QLatin1Char('a')));
    EXPECT_EQ(settings_cut_text(QString(129, QLatin1Char('x')), 128).size(), 128);
    EXPECT_EQ(settings_cut_text(QStringLiteral("short"), 128), QStringLiteral("short"));
}

// One row per number of pages 0 and 1: a stored value shows before typing,
// then Enter commits the typed text through the field's rules.
TEST_F(SettingsTest, NumberFieldsShowTheStoredValueAndCommitTypedText)
{
    // The functions let one loop handle settings with different setters and getters. The same key
    // may appear in more than one row, to try both ends of a range.
    struct Row {
        const char *key;
        std::function<void()> store;
        const char *shown;
        const char *typed;
        std::function<int()> read;
        int expected;
        int msg; // 0: nothing announced
        bool upload;
    };
    TkqOption &o = option();
    // Typed numbers outside a field's range are moved to the nearest end: a line width of 300
    // becomes 200, an indent of 20 becomes 15 and a reading speed of 5 becomes 10. "abc" is
    // ignored and leaves 16 in place. The indent is announced with the font size message, and the
    // reading speed is the one field here that asks for an upload.
    const Row rows[] = {
        {"line_height",
         [&] { o.set_line_height(180); },
         "1.8",
         "1,6",
         [&] { return o.line_height(); },
         160,
         MSG_OPTION_LINE_HEIGHT,
         false},
        {"para_spacing",
         [&] { o.set_para_spacing(50); },
         "0.5",
         "0.07",
         [&] { return o.para_spacing(); },
         0,
         MSG_OPTION_PARA_SPACING,
         false},
        {"line_width",
         [&] { o.set_line_width(80); },
         "80",
         "300",
         [&] { return o.line_width(); },
         200,
         MSG_OPTION_LINE_WIDTH,
         false},
        {"firstline_indent",
         [&] { o.set_firstline_indent(2); },
         "2",
         "20",
         [&] { return o.firstline_indent(); },
         15,
         MSG_OPTION_FONT_SIZE,
         false},
        {"menu_heading1",
         [&] { o.set_font_size_heading1(20); },
         "20",
         "5",
         [&] { return o.font_size_heading1(); },
         8,
         MSG_OPTION_FONT_SIZE_HEADING1,
         false},
        {"menu_heading2",
         [&] { o.set_font_size_heading2(20); },
         "20",
         "99",
         [&] { return o.font_size_heading2(); },
         30,
         MSG_OPTION_FONT_SIZE_HEADING2,
         false},
        {"menu_heading3",
         [&] { o.set_font_size_heading3(18); },
         "18",
         "12",
         [&] { return o.font_size_heading3(); },
         12,
         MSG_OPTION_FONT_SIZE_HEADING3,
         false},
        {"normal_text", [&] { o.set_font_size(16); }, "16", "abc", [&] { return o.font_size(); }, 16, 0, false},
        {"table_text",
         [&] { o.set_font_size_table(14); },
         "14",
         "9",
         [&] { return o.font_size_table(); },
         9,
         MSG_OPTION_FONT_SIZE_TABLE,
         false},
        {"reading_speed",
         [&] { o.set_reading_speed(300); },
         "300",
         "5",
         [&] { return o.reading_speed(); },
         10,
         MSG_OPTION_READING_SPEED,
         true},
        {"reading_speed",
         [&] { o.set_reading_speed(300); },
         "300",
         "5000",
         [&] { return o.reading_speed(); },
         2000,
         MSG_OPTION_READING_SPEED,
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.key + std::string(" ") + row.typed);
        // The flag is kept in the library and outlives the form, so a request from an earlier row
        // would otherwise be taken for this one's.
        db().save_info(QStringLiteral("sync_settings"), false);
        // Stored before the form opens, because open() clears the hub and with it the announcement
        // of this preparation.
        row.store();
        // The reading speed sits on page 1, the other fields on page 0.
        TSettingsForm *form = open(QStringLiteral("reading_speed") == QLatin1String(row.key) ? 1 : 0);
        TkqSettingsNumber *field = form->number(QString::fromLatin1(row.key));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->edit->text(), QString::fromLatin1(row.shown));
        type_and_enter(field->edit, QString::fromLatin1(row.typed));
        run_queued_calls();
        EXPECT_EQ(row.read(), row.expected);
        if (row.msg)
            EXPECT_EQ(m_hub.count(row.msg), 1);
        else
            EXPECT_TRUE(m_hub.received().isEmpty());
        // Percent fields show hundredths as a decimal, so 160 is expected as "1.6"; the rest show
        // the plain number. This is also how a clamped value replaces what was typed.
        const QString expected_text =
            field->percent ? settings_percent_text(row.expected) : QString::number(row.expected);
        // A text that is no number stays until the next refresh.
        EXPECT_EQ(field->edit->text(), row.msg ? expected_text : QString::fromLatin1(row.typed));
        // Enter again: an equal value changes nothing.
        m_hub.clear();
        QTest::keyClick(field->edit, Qt::Key_Return);
        run_queued_calls();
        EXPECT_TRUE(m_hub.received().isEmpty());
        // Closing comes before the check, since the upload is requested when the dialog closes.
        form->done(MR_CANCEL);
        EXPECT_EQ(upload_requested(), row.upload);
        // Frees the form now, so that it does not react when the next row stores its starting
        // value.
        m_form.reset();
    }
}

TEST_F(SettingsTest, CommaDecimalsUnderAGermanLocale)
{
    // Set before the form opens, so the first text is already written with a comma. The fixture's
    // TearDown puts US English back.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TSettingsForm *form = open(0);
    TkqSettingsNumber *height = form->number(QStringLiteral("line_height"));
    EXPECT_EQ(height->edit->text(), QStringLiteral("1,4"));
    type_and_enter(height->edit, QStringLiteral("1,6"));
    EXPECT_EQ(option().line_height(), 160);
    EXPECT_EQ(height->edit->text(), QStringLiteral("1,6"));
}

TEST_F(SettingsTest, LeavingTheEditCommitsLikeEnter)
{
    TSettingsForm *form = open(0);
    TkqSettingsNumber *width = form->number(QStringLiteral("line_width"));
    width->edit->selectAll();
    QTest::keyClicks(width->edit, QStringLiteral("90"));
    // Typing alone commits nothing: the option still has its default of 64 until the edit loses
    // the focus.
    EXPECT_EQ(option().line_width(), 64);
    // Sent directly to the edit, so the test does not depend on the window system really moving
    // the focus.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(width->edit, &out);
    EXPECT_EQ(option().line_width(), 90);
}

TEST_F(SettingsTest, ArrowsStepByTheFieldsStepAndStopAtItsEnds)
{
    // One step below the upper end. The first press goes from 390 to 400, the second has no room
    // left, and the press on the lower half takes the step of 10 back.
    option().set_line_height(390);
    TSettingsForm *form = open(0);
    TkqSettingsNumber *height = form->number(QStringLiteral("line_height"));
    const QRect r = height->updown->rect();
    // Two pixels from the top hits the up arrow; two pixels from the bottom, further down, hits
    // the down arrow.
    QTest::mouseClick(height->updown, Qt::LeftButton, {}, QPoint(r.width() / 2, 2));
    EXPECT_EQ(option().line_height(), 400);
    QTest::mouseClick(height->updown, Qt::LeftButton, {}, QPoint(r.width() / 2, 2));
    EXPECT_EQ(option().line_height(), 400);
    QTest::mouseClick(height->updown, Qt::LeftButton, {}, QPoint(r.width() / 2, r.height() - 2));
    EXPECT_EQ(option().line_height(), 390);
    EXPECT_EQ(height->edit->text(), QStringLiteral("3.9"));
}

TEST_F(SettingsTest, ResetRestoresTheTypographyDefaults)
{
    TkqOption &o = option();
    o.set_font_name(QStringLiteral("Inter"));
    o.set_line_height(200);
    o.set_para_spacing(100);
    o.set_line_width(100);
    o.set_firstline_indent(4);
    o.set_font_size_heading1(25);
    o.set_font_size_heading2(24);
    o.set_font_size_heading3(23);
    o.set_font_size(22);
    o.set_font_size_table(21);
    // The altered values are stored once, before the loop. The first pass resets them; the second
    // presses Reset at the defaults and checks the German text.
    for (const auto &locale :
         {QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German, QLocale::Germany)}) {
        QLocale::setDefault(locale);
        TSettingsForm *form = open(0);
        QTest::mouseClick(form->reset_button(), Qt::LeftButton);
        EXPECT_EQ(form->value_box(QStringLiteral("font"))->value->text(), QStringLiteral("Lora"));
        QStringList shown;
        // The order of the keys has to match the list of expected texts below.
        for (const char *key : {"line_height",
                                "para_spacing",
                                "line_width",
                                "firstline_indent",
                                "menu_heading1",
                                "menu_heading2",
                                "menu_heading3",
                                "normal_text",
                                "table_text"})
            shown << form->number(QString::fromLatin1(key))->edit->text();
        // Line height is the one default with a fraction, so it alone depends on the locale.
        const QString one_four = locale.language() == QLocale::German ? QStringLiteral("1,4") : QStringLiteral("1.4");
        EXPECT_EQ(shown, (QStringList{one_four, "0", "64", "0", "17", "16", "15", "15", "15"}));
        form->done(MR_CANCEL);
        // Typography belongs to this machine's settings: resetting it asks for no upload.
        EXPECT_FALSE(upload_requested());
    }
}

TEST_F(SettingsTest, FontMenuListsInstalledBuiltInsAndTheCustomFamilyOnce)
{
    TSettingsForm *form = open(0);
    QMenu *menu = form->value_box(QStringLiteral("font"))->menu;
    // Reads the menu anew at each call, so it also reflects entries added or removed by a choice.
    // Separators become "-" to make their position testable.
    auto captions = [menu] {
        QStringList list;
        for (QAction *item : menu->actions())
            list << (item->isSeparator() ? QStringLiteral("-") : item->text());
        return list;
    };
    const QStringList families = QFontDatabase::families();
    const QStringList shown = captions();
    EXPECT_TRUE(shown.contains(QStringLiteral("Lora")));
    // The entry must be present exactly when the system has the family, so the test holds on
    // machines with and without it.
    EXPECT_EQ(shown.contains(QStringLiteral("Calibri")), families.contains(QStringLiteral("Calibri")));
    EXPECT_TRUE(shown.contains(default_ui_font_name()));
    for (const QString &name : shown) {
        // Separators may repeat; family names and commands may not.
        if (name != QStringLiteral("-")) {
            EXPECT_EQ(shown.count(name), 1) << name.toStdString();
        }
    }
    EXPECT_EQ(shown.last(), lang_res().get(QStringLiteral("custom_font")) + QStringLiteral("..."));

    // Takes the place of the font dialog and also checks that it is offered the current text size.
    // Returning no value would stand for a cancelled choice.
    set_settings_font_chooser([](QWidget *, const QFont &current) -> std::optional<QString> {
        EXPECT_EQ(current.pointSize(), option().font_size());
        return QStringLiteral("Georgia Test");
    });
    menu->actions().last()->trigger();
    // Removed at once, because the chooser is global and would otherwise answer in later tests.
    set_settings_font_chooser({});
    EXPECT_EQ(option().font_name(), QStringLiteral("Georgia Test"));
    const QStringList after = captions();
    EXPECT_EQ(after.count(QStringLiteral("Georgia Test")), 1);
    const int at = after.indexOf(QStringLiteral("Georgia Test"));
    // A chosen family that is not in the standard list gets an entry right after a separator.
    // value() yields an empty string for a bad index, so a missing entry fails the check without
    // reading outside the list.
    EXPECT_EQ(after.value(at - 1), QStringLiteral("-"));
    EXPECT_TRUE(menu->actions().at(at)->isChecked());
    EXPECT_EQ(form->value_box(QStringLiteral("font"))->value->text(), QStringLiteral("Georgia Test"));

    // Picking a standard font removes the custom entry, which is listed only while it is in use.
    menu->actions().first()->trigger(); // Lora
    EXPECT_FALSE(captions().contains(QStringLiteral("Georgia Test")));
}

// Page 1's switches: a stored non-default shows, a click writes it back.
TEST_F(SettingsTest, SwitchesShowTheStoredStateAndClicksWriteIt)
{
    struct Row {
        const char *key;
        std::function<bool()> read;
        std::function<void(bool)> store;
    };
    TkqOption &o = option();
    // The last row maps a number to a switch: 0 means ticked and 2 is stored for unticked.
    const Row rows[] = {
        {"fav", [&] { return o.show_fav(); }, [&](bool v) { o.set_show_fav(v); }},
        {"introduction", [&] { return o.show_introduction(); }, [&](bool v) { o.set_show_introduction(v); }},
        {"mindmapmodebtn", [&] { return o.show_mindmapbtn(); }, [&](bool v) { o.set_show_mindmapbtn(v); }},
        {"tablebtn", [&] { return o.show_tablebtn(); }, [&](bool v) { o.set_show_tablebtn(v); }},
        {"show_card_buttons", [&] { return o.show_card_buttons(); }, [&](bool v) { o.set_show_card_buttons(v); }},
        {"show_creation_date", [&] { return o.show_creation_date(); }, [&](bool v) { o.set_show_creation_date(v); }},
        {"show_tags_on_card", [&] { return o.show_tags(); }, [&](bool v) { o.set_show_tags(v); }},
        {"show_insight", [&] { return o.show_insight(); }, [&](bool v) { o.set_show_insight(v); }},
        {"autopair", [&] { return o.complete_quotes(); }, [&](bool v) { o.set_complete_quotes(v); }},
        {"settings_export_multiple",
         [&] { return o.export_multiple_to_single(); },
         [&](bool v) { o.set_export_multiple_to_single(v); }},
        {"export_ignore_empty",
         [&] { return o.export_ignore_empty_lines(); },
         [&](bool v) { o.set_export_ignore_empty_lines(v); }},
        {"show_avatar_export1",
         [&] { return o.show_avatar_when_export() == 0; },
         [&](bool v) { o.set_show_avatar_when_export(v ? 0 : 2); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.key);
        // Starts from the opposite of the current value, so the row works whatever the default is,
        // and the click brings the original value back.
        const bool stored = !row.read();
        row.store(stored);
        TSettingsForm *form = open(1);
        TkqCheckBox *box = form->check_box(QString::fromLatin1(row.key));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isChecked(), stored);
        QTest::mouseClick(box, Qt::LeftButton);
        run_queued_calls();
        EXPECT_EQ(row.read(), !stored);
        form->done(MR_CANCEL);
        // None of these switches asks for an upload.
        EXPECT_FALSE(upload_requested());
        m_form.reset();
    }
    // The loop has returned this setting to 0. The click that follows proves that unticking writes
    // 2 itself, since in the loop a 2 came from the test's own setter.
    EXPECT_EQ(option().show_avatar_when_export(), 0);
    TSettingsForm *form = open(1);
    QTest::mouseClick(form->check_box(QStringLiteral("show_avatar_export1")), Qt::LeftButton);
    EXPECT_EQ(option().show_avatar_when_export(), 2);
}

// The value boxes of page 1: the menu item writes the setting, announces it
// and, for the image size only, asks for an upload on closing.
TEST_F(SettingsTest, ValueBoxMenusWriteTheirSettings)
{
    // The item is a position in the box's menu, so rows must be adjusted when entries are added or
    // moved.
    struct Row {
        const char *box;
        std::function<void()> store;
        const char *shown_key;
        int item;
        std::function<QString()> read;
        const char *expected;
        int msg;
        bool upload;
    };
    TkqOption &o = option();
    // Each row starts from a value other than the one its item writes: "medium" becomes "large"
    // through item 3, -1 becomes 0 through item 2, and true becomes 0 through item 1.
    const Row rows[] = {
        {"imgsize",
         [&] { o.set_show_image_size(QStringLiteral("medium")); },
         "setting_image_as_medium",
         3,
         [&] { return o.show_image_size(); },
         "large",
         MSG_OPTION_SHOW_IMAGE_SIZE,
         true},
        {"imgtype",
         [&] { o.set_add_image_type(-1); },
         "setting_image_original",
         2,
         [&] { return QString::number(o.add_image_type()); },
         "0",
         MSG_OPTION_ADD_IMAGE_TYPE,
         false},
        {"startup_show",
         [&] { o.set_select_tavlo_on_start(true); },
         "tavlo",
         1,
         [&] { return QString::number(o.select_tavlo_on_start()); },
         "0",
         MSG_OPTION_SELECT_TAVLO_ON_START,
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.box);
        db().save_info(QStringLiteral("sync_settings"), false);
        row.store();
        TSettingsForm *form = open(1);
        TkqSettingsValueBox *box = form->value_box(QString::fromLatin1(row.box));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->value->text(), lang_res().get(QString::fromLatin1(row.shown_key)));
        // Triggers the action without opening the menu; the delayed pop-up has its own test.
        box->menu->actions().at(row.item)->trigger();
        run_queued_calls();
        EXPECT_EQ(row.read(), QString::fromLatin1(row.expected));
        EXPECT_EQ(m_hub.count(row.msg), 1);
        // The box must repeat the caption of the chosen item, and the item must carry the check
        // mark.
        EXPECT_EQ(box->value->text(), box->menu->actions().at(row.item)->text());
        EXPECT_TRUE(box->menu->actions().at(row.item)->isChecked());
        form->done(MR_CANCEL);
        EXPECT_EQ(upload_requested(), row.upload);
        m_form.reset();
    }
}

TEST_F(SettingsTest, FooterIsCutEmptiedAndLeftAloneWhenUnchanged)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Row {
        const char *name;
        QString typed; // empty with same: OK on the unchanged text
        bool same;
        QString expected;
        bool upload;
    };
    // The order matters: "unchanged" expects the 127 letters that the emoji row left behind, and
    // confirming them must not ask for an upload. The emoji row has 127 + 2 units, so the cut at
    // 128 drops the emoji whole.
    const Row rows[] = {
        {"129 characters", QString(129, QLatin1Char('f')), false, QString(128, QLatin1Char('f')), true},
        {"emoji across the cut", QString(127, QLatin1Char('e')) + emoji, false, QString(127, QLatin1Char('e')), true},
        {"unchanged", QString(), true, QString(127, QLatin1Char('e')), false},
        {"emptied", QString(), false, QString(), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        db().save_info(QStringLiteral("sync_settings"), false);
        TSettingsForm *form = open(1);
        const QString typed = row.typed;
        const bool same = row.same;
        when_modal<TInputForm>([typed, same](TInputForm *input) {
            if (!same)
                input->edt_input()->setText(typed);
            input->ok_button()->click();
        });
        QTest::mouseClick(form->edit_footer_button(), Qt::LeftButton);
        // The option is written as soon as the input form is confirmed; the label catches up after
        // the queued calls, so it is checked later.
        EXPECT_EQ(option().export_footer(), row.expected);
        run_queued_calls();
        EXPECT_EQ(form->footer_label()->toolTip(), row.expected);
        form->done(MR_CANCEL);
        EXPECT_EQ(upload_requested(), row.upload);
        m_form.reset();
    }
    // An emptied footer is stored as a single tab, although export_footer() reports it as empty.
    // Code that reads the stored entry directly has to expect the tab.
    EXPECT_EQ(db().load_info(QStringLiteral("custom_footer")), QStringLiteral("\t"));
}

TEST_F(SettingsTest, ReadingSpeedResetMarksTheUploadEvenAtTheDefault)
{
    EXPECT_EQ(option().reading_speed(), 284);
    TSettingsForm *form = open(1);
    // Pressed while the speed is already 284, so the value cannot change here.
    QTest::mouseClick(form->reset_reading_speed_button(), Qt::LeftButton);
    EXPECT_EQ(option().reading_speed(), 284);
    // Changed behind the form's back, to see that the field follows once the queued calls have
    // run.
    option().set_reading_speed(500);
    run_queued_calls();
    EXPECT_EQ(form->number(QStringLiteral("reading_speed"))->edit->text(), QStringLiteral("500"));
    QTest::mouseClick(form->reset_reading_speed_button(), Qt::LeftButton);
    run_queued_calls();
    EXPECT_EQ(form->number(QStringLiteral("reading_speed"))->edit->text(), QStringLiteral("284"));
    form->done(MR_CANCEL);
    EXPECT_TRUE(upload_requested());
}

// ---- The frame ----

TEST_F(SettingsTest, PagesAndTheirButtons)
{
    TSettingsForm *form = open(0);
    for (int id : TSettingsForm::kPageIds) {
        SCOPED_TRACE(id);
        form->set_page(id);
        EXPECT_EQ(form->active_page(), id);
        EXPECT_TRUE(form->page_panel(id)->isVisible());
        EXPECT_EQ(form->page_title(id)->text(), form->page_button(id)->Caption());
        // Each round leaves the page through another page's button, so the next set_page() really
        // has to switch: page 0 goes to 1 and all others go to 0.
        QTest::mouseClick(form->page_button(id == 0 ? 1 : 0), Qt::LeftButton);
        EXPECT_EQ(form->active_page(), id == 0 ? 1 : 0);
    }
    // An id without a page is accepted: no page is active, reported as -1, and every panel is
    // hidden.
    form->set_page(7);
    EXPECT_EQ(form->active_page(), -1);
    for (int id : TSettingsForm::kPageIds)
        EXPECT_FALSE(form->page_panel(id)->isVisible());
    // The connections page is filled completely by the service view.
    EXPECT_EQ(form->service_view()->parentWidget(), form->page_panel(6));
    EXPECT_EQ(form->service_view()->size(), form->page_panel(6)->size());
}

TEST_F(SettingsTest, EscapeCommitsATypedNumberAndCancels)
{
    TSettingsForm *form = open(0);
    form->activateWindow();
    TkqSettingsNumber *width = form->number(QStringLiteral("line_width"));
    // Setting the text commits nothing yet. The two fields are on different pages, so Escape has
    // to commit the hidden page's field as well as the visible one.
    width->edit->setText(QStringLiteral("120"));
    TkqSettingsNumber *speed = form->number(QStringLiteral("reading_speed"));
    speed->edit->setText(QStringLiteral("400"));
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_EQ(form->result(), MR_CANCEL);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(option().line_width(), 120);
    EXPECT_EQ(option().reading_speed(), 400);
    // Comes from the reading speed; a line width on its own asks for no upload.
    EXPECT_TRUE(upload_requested());
}

TEST_F(SettingsTest, NothingTouchedAsksForNoUpload)
{
    TSettingsForm *form = open(1);
    form->done(MR_CANCEL);
    run_queued_calls();
    EXPECT_FALSE(upload_requested());
    EXPECT_TRUE(m_hub.received().isEmpty());
}

TEST_F(SettingsTest, ValueBoxMenuOpensOnceAndNotAgainRightAfterClosing)
{
    TSettingsForm *form = open(1);
    TkqSettingsValueBox *box = form->value_box(QStringLiteral("imgtype"));
    int shown = 0;
    // Counts real openings of the menu, whichever part of the box was pressed.
    QObject::connect(box->menu, &QMenu::aboutToShow, [&shown] { ++shown; });

    // Two presses on different parts of the box within the waiting time lead to one opening. After
    // 100 ms nothing shows yet; by 250 ms the menu is up.
    QTest::mouseClick(box->value, Qt::LeftButton);
    QTest::mouseClick(box->shape, Qt::LeftButton, {}, QPoint(1, 1));
    advance(100);
    EXPECT_EQ(shown, 0);
    advance(150);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(box->showing);

    // The press that closes the menu lands on the box within 200 ms.
    box->menu->hide();
    // This press is swallowed: the count stays at 1, and after the wait the flag is clear again.
    // Without that, clicking the box to close its menu would reopen it.
    QTest::mouseClick(box->arrow, Qt::LeftButton);
    advance(250);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(box->showing);
    box->menu->hide();

    // Once the flag is clear a press opens it again.
    QTest::mouseClick(box->value, Qt::LeftButton);
    advance(250);
    EXPECT_EQ(shown, 2);
    box->menu->hide();
    advance(250);

    // Closing the dialog between the press and the pop-up: nothing shows.
    QTest::mouseClick(box->value, Qt::LeftButton);
    // done() hides the form but does not free it, so the box and its menu still exist when the
    // delay runs out and the count can be checked.
    form->done(MR_CANCEL);
    advance(250);
    EXPECT_EQ(shown, 2);
}

TEST_F(SettingsTest, SettingsChangedFromOutsideRefreshWithoutWriteBack)
{
    TSettingsForm *form = open(1);
    TkqOption &o = option();
    // As the settings download applies them.
    o.set_show_image_size(QStringLiteral("large"));
    o.set_add_image_type(0);
    o.set_select_tavlo_on_start(true);
    o.set_export_multiple_to_single(false);
    o.set_export_ignore_empty_lines(false);
    o.set_show_avatar_when_export(2);
    o.set_export_footer(QStringLiteral("From the cloud"));
    o.set_reading_speed(333);
    // The form takes over all eight changes here, after the last setter and not one by one in
    // between.
    run_queued_calls();
    // Remembered so that a second run of the queue can show whether refreshing the controls stored
    // or announced something in turn.
    const int announced = m_hub.received().size();
    EXPECT_EQ(form->value_box(QStringLiteral("imgsize"))->value->text(), lang_res().get("setting_image_as_large"));
    EXPECT_EQ(form->value_box(QStringLiteral("imgtype"))->value->text(), lang_res().get("setting_image_ask"));
    EXPECT_EQ(form->value_box(QStringLiteral("startup_show"))->value->text(), lang_res().get("tavlo"));
    EXPECT_FALSE(form->check_box(QStringLiteral("settings_export_multiple"))->isChecked());
    EXPECT_FALSE(form->check_box(QStringLiteral("export_ignore_empty"))->isChecked());
    EXPECT_FALSE(form->check_box(QStringLiteral("show_avatar_export1"))->isChecked());
    EXPECT_EQ(form->footer_label()->text(), QStringLiteral("From the cloud"));
    EXPECT_EQ(form->number(QStringLiteral("reading_speed"))->edit->text(), QStringLiteral("333"));
    run_queued_calls();
    EXPECT_EQ(m_hub.received().size(), announced); // nothing written back
    form->done(MR_CANCEL);
    // Image size and reading speed ask for an upload when the user changes them. Arriving from
    // outside they must not, or a download would be followed by an upload of the same values.
    EXPECT_FALSE(upload_requested());
}

TEST_F(SettingsTest, AConnectGroupReachesTheConnectionsPageOnFirstShow)
{
    // With the service off, a connect request first asks to turn it on:
    // that question shows the group arrived. It is answered No.
    QStringList asked;
    set_msg_box_handler([&asked](const TkqMsgBoxRequest &request, bool &) {
        asked.append(request.caption);
        return int(MR_NO);
    });
    // Built by hand instead of with open(), because the group has to be set between creating the
    // form and showing it for the first time.
    m_form.reset(TkqBaseForm::CreateWithParentForm<TSettingsForm>(nullptr));
    m_form->set_page(6);
    m_form->set_connect_group(QStringLiteral("10"));
    EXPECT_TRUE(asked.isEmpty());
    m_form->show();
    // The form gives up its group as soon as it is shown; the question itself comes later, hence
    // the wait below.
    EXPECT_TRUE(m_form->connect_group().isEmpty());
    ASSERT_TRUE(run_events_until([&asked] { return !asked.isEmpty(); }));
    EXPECT_EQ(asked, QStringList{lang_res().get(QStringLiteral("connections_enable_title"))});
    EXPECT_TRUE(m_form->page_panel(6)->isVisible());

    // Shown again: the group was forgotten.
    m_form->hide();
    m_form->show();
    run_queued_calls();
    EXPECT_EQ(asked.size(), 1);
    // The handler refers to a local list and must be gone before the test returns.
    set_msg_box_handler({});
    m_form->done(MR_CANCEL);
}

TEST_F(SettingsTest, TheRegisteredDialogOpensThroughTheSettings)
{
    register_settings_form();
    // Neither a page id nor the -1 that stands for no active page, so the check fails if the
    // dialog never opened.
    int page = -2;
    when_modal<TSettingsForm>([&page](TSettingsForm *form) {
        page = form->active_page();
        QTest::keyClick(form, Qt::Key_Escape);
    });
    option().show_settings_form(1, nullptr, QString());
    // Undoes the registration, which is global and would affect later tests.
    set_settings_form_runner({});
    EXPECT_EQ(page, 1);
}

TEST_F(SettingsTest, TheDialogClosesEachWayAndLeavesNothingBehindToFree)
{
    register_settings_form();
    struct Case {
        const char *name;
        int page;
        std::function<void(TSettingsForm *)> close;
        int result;
    };
    // Closing by button or by Escape gives Cancel from different pages; signing out gives 5, which
    // the caller tells apart.
    const Case cases[] = {
        {"close button",
         0,
         [](TSettingsForm *form) {
             QTest::mouseClick(reinterpret_cast<QWidget *>(form->close_button()), Qt::LeftButton);
         },
         MR_CANCEL},
        {"Escape", 5, [](TSettingsForm *form) { QTest::keyClick(form, Qt::Key_Escape); }, MR_CANCEL},
        {"Account > Sign Out", 8, [](TSettingsForm *form) { form->sign_out_button()->click(); }, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int result = -1;
        when_modal<TSettingsForm>([&](TSettingsForm *form) {
            // The result is caught from the signal because the dialog is freed by the time
            // show_settings_form() has returned.
            QObject::connect(form, &QDialog::finished, [&result](int r) { result = r; });
            c.close(form);
        });
        // Opened from the program's event loop, as a command is: showing the
        // dialog builds its lists again and hands the old ones to that loop
        // to free, which it does once the dialog is gone.
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            option().show_settings_form(c.page, nullptr, QString());
            // Armed after the dialog has closed. The 50 ms give the loop time to free what was
            // handed to it before it ends.
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
        });
        loop.exec();
        EXPECT_EQ(result, c.result);
    }
    // The sign-out's result has the main window sign the user out shortly after.
    m_hub.clear();
    // The sign-out waits on the test clock, so it is announced now and not during the loop above.
    // Running it here also means TearDown has no pending call left to cancel.
    advance(400);
    EXPECT_EQ(m_hub.count(MSG_TOKEN_REJECTED), 1);
    set_settings_form_runner({});
}

TEST_F(SettingsTest, ScreenshotsOfTheGeneralAndAdvancedPages)
{
    const QString folder = QStringLiteral(NIVRA_APP_OUT_DIR "/screenshots");
    QDir().mkpath(folder);
    // Long enough to reach the edit button, and with a dash outside ASCII, so the picture shows
    // how the label is shortened.
    option().set_export_footer(QStringLiteral("Written with Nivra — a footer long enough to show how the label ends "
                                              "before the edit button without overlapping it at all"));
    TSettingsForm *form = open(0);
    for (const char *theme : {"light", "dark"}) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        form->theme_changed();
        for (int page : {0, 1}) {
            form->set_page(page);
            run_queued_calls();
            const QImage shot = form->grab().toImage();
            // The grabbed picture is measured in device pixels: at a ratio of 2 a form of 700 x
            // 500 gives 1400 x 1000.
            EXPECT_EQ(shot.size(), form->size() * shot.devicePixelRatio());
            EXPECT_TRUE(shot.save(folder + QStringLiteral("/settings_page%1_%2.png").arg(page).arg(theme)));
        }
        // The image size box with its menu open, the menu drawn below the box
        // where it pops up.
        TkqSettingsValueBox *box = form->value_box(QStringLiteral("imgsize"));
        QTest::mouseClick(box->value, Qt::LeftButton);
        advance(250);
        ASSERT_TRUE(box->menu->isVisible());
        QImage shot = form->grab().toImage();
        {
            // The menu is a window of its own and missing from the form's picture, so it is drawn
            // in at its position relative to the form. The inner block ends the painter before the
            // picture is saved.
            QPainter painter(&shot);
            const QPoint at = form->mapFromGlobal(box->menu->pos());
            painter.drawImage(at, box->menu->grab().toImage());
        }
        EXPECT_TRUE(shot.save(folder + QStringLiteral("/settings_menu_open_%1.png").arg(theme)));
        box->menu->hide();
        // Lets the box clear its flag; otherwise the press in the next theme would be ignored as
        // one that just closed the menu.
        advance(250);
    }
}

} // namespace settings_form_test
