/*
 * Checks the settings object behind option() from end to end: defaults, the row and hub message of
 * its setters, clamping, loading of odd or older rows, theme choice, resets, the settings dialog
 * and calls from a worker thread. The fixture installs the neighbours, opens a database and frees
 * the settings object, so the first option() call in a test loads whatever rows the test has saved
 * by then. A check compares up to three views of a setting: the getter, the raw row through
 * load_info(), and the messages that reached the recorder. Messages travel through the event loop,
 * so messages_now() drains it, returns the numbers and clears them; where its result is ignored,
 * it only discards what came before.
 */
#include "core/delay.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "core/theme_registry.h"
#include "library/database.h"
#include "testing/hub_recorder.h"
#include "testing/recording_api_scheduler.h"
#include "testing/temp_data_dir.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

#include "testing/palette_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

// Its own namespace: the tests of a folder share translation units.
namespace options_test {

namespace {

// Uses the form booleans have in the database, so one expected string serves for both the getter
// and the raw row.
QString text(bool value)
{
    return value ? "1" : "0";
}

// Decimal text with its sign, so a value of -1 compares equal to a stored "-1".
QString text(int value)
{
    return QString::number(value);
}

// Every readable setting as text, by name.
const QList<std::pair<QString, std::function<QString(const TkqOption &)>>> &getters()
{
    using O = const TkqOption &;
    // Built on the first call and kept for the whole process. The getters take the settings object
    // as an argument instead of capturing it, so the list stays valid after free_option() replaces
    // that object. The names must match those in the tables of the tests, because get() finds a
    // getter by exact comparison.
    static const QList<std::pair<QString, std::function<QString(O)>>> list = {
        {"font_name", [](O o) { return o.font_name(); }},
        {"fixed_width_font_name", [](O o) { return o.fixed_width_font_name(); }},
        {"quoteflag_font_name", [](O o) { return o.quoteflag_font_name(); }},
        {"font_size", [](O o) { return text(o.font_size()); }},
        {"font_size_heading1", [](O o) { return text(o.font_size_heading1()); }},
        {"font_size_heading2", [](O o) { return text(o.font_size_heading2()); }},
        {"font_size_heading3", [](O o) { return text(o.font_size_heading3()); }},
        {"font_size_table", [](O o) { return text(o.font_size_table()); }},
        {"line_height", [](O o) { return text(o.line_height()); }},
        {"para_spacing", [](O o) { return text(o.para_spacing()); }},
        {"line_width", [](O o) { return text(o.line_width()); }},
        {"firstline_indent", [](O o) { return text(o.firstline_indent()); }},
        {"autoupdate", [](O o) { return text(o.autoupdate()); }},
        {"theme_mode", [](O o) { return text(o.theme_mode()); }},
        {"theme_light", [](O o) { return o.theme_light(); }},
        {"theme_dark", [](O o) { return o.theme_dark(); }},
        {"language", [](O o) { return o.language(); }},
        {"export_footer", [](O o) { return o.export_footer(); }},
        {"export_ignore_empty_lines", [](O o) { return text(o.export_ignore_empty_lines()); }},
        {"export_multiple_to_single", [](O o) { return text(o.export_multiple_to_single()); }},
        {"export_groups_with_subgroups", [](O o) { return text(o.export_groups_with_subgroups()); }},
        {"reading_speed", [](O o) { return text(o.reading_speed()); }},
        {"show_introduction", [](O o) { return text(o.show_introduction()); }},
        {"show_fav", [](O o) { return text(o.show_fav()); }},
        {"show_avatar_when_export", [](O o) { return text(o.show_avatar_when_export()); }},
        {"show_mindmapbtn", [](O o) { return text(o.show_mindmapbtn()); }},
        {"show_tablebtn", [](O o) { return text(o.show_tablebtn()); }},
        {"show_insight", [](O o) { return text(o.show_insight()); }},
        {"show_card_buttons", [](O o) { return text(o.show_card_buttons()); }},
        {"show_creation_date", [](O o) { return text(o.show_creation_date()); }},
        {"show_tags", [](O o) { return text(o.show_tags()); }},
        {"select_tavlo_on_start", [](O o) { return text(o.select_tavlo_on_start()); }},
        {"complete_quotes", [](O o) { return text(o.complete_quotes()); }},
        {"check_spelling", [](O o) { return text(o.check_spelling()); }},
        {"spelling_dict", [](O o) { return o.spelling_dict(); }},
        {"show_image_size", [](O o) { return o.show_image_size(); }},
        {"add_image_type", [](O o) { return text(o.add_image_type()); }},
        {"prefer_ai_model", [](O o) { return o.prefer_ai_model(); }},
        {"last_ai_model", [](O o) { return o.last_ai_model(); }},
        {"show_markdown", [](O o) { return text(o.show_markdown()); }},
        {"typewriter_mode", [](O o) { return text(o.typewriter_mode()); }},
        {"external_folder_new_sheet_as_markdown", [](O o) { return text(o.external_folder_new_sheet_as_markdown()); }},
    };
    return list;
}

// Fetches option() at the moment of reading, so after free_option() or reopen() the value comes
// from a freshly loaded object. The search is linear and the first matching name wins.
QString get(const QString &name)
{
    for (const auto &[key, getter] : getters()) {
        if (key == name)
            return getter(option());
    }
    // A fatal assertion can't be used in a function that returns a value, so this records the
    // failure and goes on. The empty string returned below would match an expected "", which is
    // why a misspelt name has to be reported here.
    ADD_FAILURE() << "no setting " << name.toStdString();
    return QString();
}

// Lets queued closures run, and the messages they post arrive.
void drain_main_queue()
{
    // A closure may itself queue a closure or post a message, which one round need not reach. The
    // number of rounds is fixed, so a longer chain of queued work would need more of them.
    for (int round = 0; round < 3; ++round)
        run_queued_calls();
}

// Gives the tests a known desktop: black text on a white window. A theme mode that follows the
// desktop then settles on the light theme, which the default mode 0 and the later checks with mode
// 5 depend on.
void use_light_desktop()
{
    // Takes away the usual route to the session bus, so a colour preference published there does
    // not decide the theme in place of the palette set below. This changes the environment of the
    // whole process.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QPalette p = QGuiApplication::palette();
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    QGuiApplication::setPalette(p);
}

// Holds the neighbours and the database for one test. The settings object itself is global, so the
// fixture has to free it at both ends; otherwise values would leak from one test into the next.
class Options : public ::testing::Test
{
protected:
    // Installs the registry and the scheduler before any settings object can be created, since
    // creating one already applies a theme. It deliberately does not call option(), which leaves a
    // test free to save rows that the first load will see.
    void SetUp() override
    {
        use_light_desktop();
        set_theme_registry(&themes);
        set_api_scheduler(&sync);
        // An object left over from earlier would keep its old values; once it is freed, the next
        // option() has to load from the database opened here.
        free_option();
        database = std::make_unique<TkqDB>();
        // A fatal failure in SetUp() makes the test framework skip the test body, but TearDown()
        // still runs.
        ASSERT_TRUE(database->working());
        // Drained before the recorder is attached, so messages caused by the setup itself don't
        // show up in the first messages_now() of a test.
        drain_main_queue();
        messages().add_observer(&log);
    }

    // Runs what is still queued while the recorder, registry, scheduler and database all exist,
    // then detaches the recorder. The settings object goes before the neighbours it uses, and the
    // database goes last.
    void TearDown() override
    {
        drain_main_queue();
        messages().remove_observer(&log);
        free_option();
        // The dialog test installs a runner that captures its local variables by reference, so the
        // runner must not stay behind for a later test.
        set_settings_form_runner({});
        set_api_scheduler(nullptr);
        set_theme_registry(nullptr);
        database.reset();
    }

    // The messages that arrived since the last call.
    QList<int> messages_now()
    {
        // Posted messages reach the recorder only through the event loop, so without this drain a
        // setter's message would be missed here and turn up in the result of a later call.
        drain_main_queue();
        QList<int> seen = log.numbers();
        log.clear();
        return seen;
    }

    // Imitates a restart on the same data directory. The settings object is dropped along with the
    // database, so what the next option() returns has to come from stored rows and not from
    // memory. The assertion at the end leaves only this helper, not the test that called it.
    void reopen()
    {
        free_option();
        database.reset();
        database = std::make_unique<TkqDB>();
        ASSERT_TRUE(database->working());
    }

    // Declared first because members are destroyed in reverse order: the directory is set up
    // before the database is opened and outlives it.
    TempDataDir dir;
    // Constructed before SetUp() runs, and so before use_light_desktop() replaces the application
    // palette.
    PaletteGuard palette;
    TkqBuiltinThemeRegistry themes;
    RecordingAPIScheduler sync;
    // The hub gets the address of this member in SetUp(), so it has to be removed again before the
    // fixture is destroyed.
    HubRecorder log;
    // A pointer, so that a test can close the database, open it again or do without one while the
    // fixture lives on.
    std::unique_ptr<TkqDB> database;
};

} // namespace

// Nothing is saved beforehand, so the first get() creates the settings object from an empty
// database.
TEST_F(Options, FreshDatabaseGivesEveryDefault)
{
    const QList<std::pair<QString, QString>> defaults = {
        {"font_name", "Lora"},
        {"fixed_width_font_name", "Source Code Pro"},
        {"quoteflag_font_name", "Source Code Pro"},
        {"font_size", "15"},
        {"font_size_heading1", "17"},
        {"font_size_heading2", "16"},
        {"font_size_heading3", "15"},
        {"font_size_table", "15"},
        {"line_height", "140"},
        {"para_spacing", "0"},
        {"line_width", "64"},
        {"firstline_indent", "0"},
        {"autoupdate", "1"},
        {"theme_mode", "0"},
        {"theme_light", "light"},
        {"theme_dark", "dark"},
        {"language", "en_us"},
        {"export_footer", "Created in Nivra"},
        {"export_ignore_empty_lines", "1"},
        {"export_multiple_to_single", "1"},
        {"export_groups_with_subgroups", "0"},
        {"reading_speed", "284"},
        {"show_introduction", "1"},
        {"show_fav", "1"},
        {"show_avatar_when_export", "0"},
        {"show_mindmapbtn", "1"},
        {"show_tablebtn", "1"},
        {"show_insight", "1"},
        {"show_card_buttons", "1"},
        {"show_creation_date", "0"},
        {"show_tags", "1"},
        {"select_tavlo_on_start", "0"},
        {"complete_quotes", "1"},
        {"check_spelling", "0"},
        {"spelling_dict", "en_us;en_gb"},
        {"show_image_size", "small"},
        {"add_image_type", "1"},
        {"prefer_ai_model", ""},
        {"last_ai_model", ""},
        {"show_markdown", "1"},
        {"typewriter_mode", "0"},
        {"external_folder_new_sheet_as_markdown", "0"},
    };
    // The loop below only visits names in the defaults table. Comparing the sizes makes a getter
    // that was added without a default fail here instead of going unchecked.
    ASSERT_EQ(defaults.size(), getters().size());
    for (const auto &[name, expected] : defaults)
        EXPECT_EQ(get(name), expected) << name.toStdString();
    // Creation announces only the theme.
    EXPECT_EQ(messages_now(), QList<int>({MSG_THEME_APPLIED}));
    // The default mode is 0, which follows the desktop, and the fixture made that light.
    EXPECT_EQ(themes.cur_theme(), "light");
}

// Runs each row of the table through the same steps: set, compare the getter, the row and the
// message, then set the same value again. A row's value must differ from the default, because a
// setter that compares first would otherwise do nothing on its first call. The theme setters have
// a test of their own.
TEST_F(Options, EverySetterSavesItsKeyAndPostsItsMessage)
{
    using Set = std::function<void(TkqOption &)>;
    // One setter call and what it must leave behind. The message is not always the setting's own:
    // firstline_indent expects the font size message, and show_fav expects the one for the
    // introduction.
    struct Case {
        const char *name;
        Set set;
        // The database key, which can differ from the name: language is stored under "lang",
        // firstline_indent under "def_autoindent". A changed key would lose the values users have
        // already stored.
        const char *key;
        // Expected both as the raw row and as the text of the getter.
        QString stored;
        int msg;     // 0: none
        bool always; // saves again on every call
    } cases[] = {
        {"font_name",
         [](TkqOption &o) { o.set_font_name("Merriweather"); },
         "def_fontname2",
         "Merriweather",
         MSG_OPTION_FONT_NAME,
         false},
        {"font_size", [](TkqOption &o) { o.set_font_size(20); }, "def_fontsize", "20", MSG_OPTION_FONT_SIZE, false},
        {"font_size_heading1",
         [](TkqOption &o) { o.set_font_size_heading1(21); },
         "def_fontsize_heading1",
         "21",
         MSG_OPTION_FONT_SIZE_HEADING1,
         false},
        {"font_size_heading2",
         [](TkqOption &o) { o.set_font_size_heading2(22); },
         "def_fontsize_heading2",
         "22",
         MSG_OPTION_FONT_SIZE_HEADING2,
         false},
        {"font_size_heading3",
         [](TkqOption &o) { o.set_font_size_heading3(23); },
         "def_fontsize_heading3",
         "23",
         MSG_OPTION_FONT_SIZE_HEADING3,
         false},
        {"font_size_table",
         [](TkqOption &o) { o.set_font_size_table(24); },
         "def_fontsize_table",
         "24",
         MSG_OPTION_FONT_SIZE_TABLE,
         false},
        {"line_height",
         [](TkqOption &o) { o.set_line_height(200); },
         "def_lineheight",
         "200",
         MSG_OPTION_LINE_HEIGHT,
         false},
        {"para_spacing",
         [](TkqOption &o) { o.set_para_spacing(50); },
         "def_paraspacing",
         "50",
         MSG_OPTION_PARA_SPACING,
         false},
        {"line_width",
         [](TkqOption &o) { o.set_line_width(100); },
         "def_linewidth",
         "100",
         MSG_OPTION_LINE_WIDTH,
         false},
        {"firstline_indent",
         [](TkqOption &o) { o.set_firstline_indent(2); },
         "def_autoindent",
         "2",
         MSG_OPTION_FONT_SIZE,
         false},
        {"autoupdate", [](TkqOption &o) { o.set_autoupdate(false); }, "autoupdate", "0", 0, true},
        {"language", [](TkqOption &o) { o.set_language("zh_cn"); }, "lang", "zh_cn", MSG_LANGUAGE_CHANGED, false},
        {"export_footer",
         [](TkqOption &o) { o.set_export_footer("By me"); },
         "custom_footer",
         "By me",
         MSG_OPTION_EXPORT_FOOTER,
         false},
        {"export_ignore_empty_lines",
         [](TkqOption &o) { o.set_export_ignore_empty_lines(false); },
         "export_ignore_empty_lines",
         "0",
         MSG_OPTION_EXPORT_IGNORE_EMPTY_LINES,
         false},
        {"export_multiple_to_single",
         [](TkqOption &o) { o.set_export_multiple_to_single(false); },
         "export_multiple_to_single",
         "0",
         MSG_OPTION_EXPORT_MULTIPLE_TO_SINGLE,
         false},
        {"export_groups_with_subgroups",
         [](TkqOption &o) { o.set_export_groups_with_subgroups(true); },
         "export_groups_with_subgroups",
         "1",
         0,
         false},
        {"reading_speed",
         [](TkqOption &o) { o.set_reading_speed(300); },
         "reading_speed",
         "300",
         MSG_OPTION_READING_SPEED,
         false},
        {"show_introduction",
         [](TkqOption &o) { o.set_show_introduction(false); },
         "show_intro",
         "0",
         MSG_OPTION_SHOW_INTRODUCTION,
         false},
        {"show_fav", [](TkqOption &o) { o.set_show_fav(false); }, "show_fav", "0", MSG_OPTION_SHOW_INTRODUCTION, false},
        {"show_avatar_when_export",
         [](TkqOption &o) { o.set_show_avatar_when_export(2); },
         "show_avatar_when_export",
         "2",
         MSG_OPTION_SHOW_AVATAR_WHEN_EXPORT,
         false},
        {"show_mindmapbtn",
         [](TkqOption &o) { o.set_show_mindmapbtn(false); },
         "show_mindmapbtn",
         "0",
         MSG_OPTION_SHOW_MINDMAPBTN,
         false},
        {"show_tablebtn",
         [](TkqOption &o) { o.set_show_tablebtn(false); },
         "show_tablebtn",
         "0",
         MSG_OPTION_SHOW_TABLEBTN,
         false},
        {"show_insight", [](TkqOption &o) { o.set_show_insight(false); }, "show_insight", "0", 0, true},
        {"show_card_buttons", [](TkqOption &o) { o.set_show_card_buttons(false); }, "show_card_buttons", "0", 0, true},
        {"show_creation_date",
         [](TkqOption &o) { o.set_show_creation_date(true); },
         "show_creation_date",
         "1",
         MSG_OPTION_SHOW_CREATION_DATE,
         false},
        {"show_tags", [](TkqOption &o) { o.set_show_tags(false); }, "show_tags", "0", MSG_OPTION_SHOW_TAGS, false},
        {"select_tavlo_on_start",
         [](TkqOption &o) { o.set_select_tavlo_on_start(true); },
         "select_tavlo_on_start",
         "1",
         MSG_OPTION_SELECT_TAVLO_ON_START,
         false},
        {"complete_quotes", [](TkqOption &o) { o.set_complete_quotes(false); }, "complete_quotes", "0", 0, true},
        {"check_spelling", [](TkqOption &o) { o.set_check_spelling(true); }, "check_spelling", "1", 0, true},
        {"spelling_dict", [](TkqOption &o) { o.set_spelling_dict("de_de"); }, "spelling_dict", "de_de", 0, true},
        {"show_image_size",
         [](TkqOption &o) { o.set_show_image_size("large"); },
         "show_image_size",
         "large",
         MSG_OPTION_SHOW_IMAGE_SIZE,
         false},
        {"add_image_type",
         [](TkqOption &o) { o.set_add_image_type(-1); },
         "add_image_type",
         "-1",
         MSG_OPTION_ADD_IMAGE_TYPE,
         false},
        {"prefer_ai_model",
         [](TkqOption &o) { o.set_prefer_ai_model("grok"); },
         "prefer_ai_model",
         "grok",
         MSG_OPTION_PREFER_AI_MODEL,
         false},
        {"show_markdown",
         [](TkqOption &o) { o.set_show_markdown(false); },
         "show_markdown",
         "0",
         MSG_OPTION_SHOW_MARKDOWN,
         false},
        {"typewriter_mode",
         [](TkqOption &o) { o.set_typewriter_mode(true); },
         "typewriter_mode",
         "1",
         MSG_OPTION_TYPEWRITER_MODE,
         false},
        {"external_folder_new_sheet_as_markdown",
         [](TkqOption &o) { o.set_external_folder_new_sheet_as_markdown(true); },
         "external_folder_new_sheet_as_markdown",
         "1",
         0,
         true},
    };
    // Creates the settings object first, so that its theme message is discarded by the next line
    // and not counted for the first row of the table.
    option();
    messages_now();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.set(option());
        EXPECT_EQ(get(c.name), c.stored);
        EXPECT_EQ(database->load_info(c.key), c.stored);
        // Compares the whole list, so a message posted twice fails as well as a missing or a
        // different one.
        EXPECT_EQ(messages_now(), c.msg ? QList<int>{c.msg} : QList<int>{});

        // The same value again: "always" setters save again, the others do
        // nothing at all.
        database->save_info(c.key, QStringLiteral("tampered"));
        // The marker was written past the settings object, which still holds the new value. If the
        // setter writes, the marker is replaced; if it returns early, the marker stays.
        c.set(option());
        EXPECT_EQ(database->load_info(c.key), c.always ? c.stored : QStringLiteral("tampered"));
        // Holds for both kinds of setter, since the rows marked "always" are also rows without a
        // message.
        EXPECT_EQ(messages_now(), QList<int>{});
        // Setters that skipped the second save have left the marker in place. The real value must
        // be back before the check after reopen(), which loads from these rows.
        database->save_info(c.key, c.stored);
    }

    // Everything survives a reopened database.
    reopen();
    // A second pass over the whole table also shows that no later setter has overwritten the value
    // of an earlier row.
    for (const Case &c : cases)
        EXPECT_EQ(get(c.name), c.stored) << c.name;
}

// Separates what happens at once from what waits: the value and its row change inside the setter,
// while the message needs the event loop.
TEST_F(Options, LayoutSettersClampAndQueueTheirMessage)
{
    option();
    messages_now();
    option().set_font_size(40);
    // Queued: not there before the main thread's current work is done.
    EXPECT_TRUE(log.numbers().isEmpty());
    // 40 lies above the upper bound, so both the getter and the row hold 30 although the message
    // has not arrived yet.
    EXPECT_EQ(option().font_size(), 30);
    EXPECT_EQ(database->load_info("def_fontsize"), "30");
    EXPECT_EQ(messages_now(), QList<int>({MSG_OPTION_FONT_SIZE}));

    option().set_font_size(30);
    EXPECT_EQ(messages_now(), QList<int>{});
    // Compared before clamping: 31 saves 30 and announces again.
    database->save_info("def_fontsize", "29");
    option().set_font_size(31);
    // The row was put to 29 directly, so finding 30 proves that the setter wrote again, even
    // though the value in memory was 30 all along.
    EXPECT_EQ(database->load_info("def_fontsize"), "30");
    EXPECT_EQ(messages_now(), QList<int>({MSG_OPTION_FONT_SIZE}));

    // A setter with its getter and both inclusive bounds. The lambdas call option() each time and
    // hold no reference to the settings object.
    struct Bound {
        std::function<void(int)> set;
        std::function<int()> value;
        int low, high;
    } bounds[] = {
        {[](int v) { option().set_line_height(v); }, [] { return option().line_height(); }, 120, 400},
        {[](int v) { option().set_para_spacing(v); }, [] { return option().para_spacing(); }, 0, 200},
        {[](int v) { option().set_line_width(v); }, [] { return option().line_width(); }, 20, 200},
        {[](int v) { option().set_firstline_indent(v); }, [] { return option().firstline_indent(); }, 0, 15},
        {[](int v) { option().set_reading_speed(v); }, [] { return option().reading_speed(); }, 10, 2000},
        {[](int v) { option().set_font_size_heading1(v); }, [] { return option().font_size_heading1(); }, 8, 30},
    };
    // -1000 and 100000 lie outside every range in the table, so each setter must stop at its low
    // and then at its high bound. For line_height that gives 120 and then 400.
    for (const Bound &b : bounds) {
        b.set(-1000);
        EXPECT_EQ(b.value(), b.low);
        b.set(100000);
        EXPECT_EQ(b.value(), b.high);
    }
}

// The rows are saved before the first option() call, because that call loads them; saved later,
// they would not be seen.
TEST_F(Options, LoadingReplacesBadStoredValues)
{
    // A name under this key marks the font rows as current. Without it the load may treat them as
    // older settings and start the sizes afresh, as the next test shows, and the bad sizes below
    // would go untested.
    database->save_info("def_fontname2", "Lora");
    database->save_info("def_fontsize", "big");
    database->save_info("def_fontsize_heading1", "50");
    database->save_info("def_fontsize_heading2", "5");
    database->save_info("def_autoindent", "40");
    database->save_info("def_lineheight", "");
    database->save_info("reading_speed", "5");
    database->save_info("show_avatar_when_export", "1");
    database->save_info("show_image_size", "huge");
    database->save_info("show_tags", "yes please");
    database->save_info("show_intro", "7");
    // Text that is not a number gives the default, 15. Numbers outside the range move to the
    // nearest bound instead: 50 becomes 30 and 5 becomes 8.
    EXPECT_EQ(option().font_size(), 15);
    EXPECT_EQ(option().font_size_heading1(), 30);
    EXPECT_EQ(option().font_size_heading2(), 8);
    EXPECT_EQ(option().firstline_indent(), 40); // loading does not clamp it
    // An empty row counts as not set and gives the default.
    EXPECT_EQ(option().line_height(), 140);
    EXPECT_EQ(option().reading_speed(), 10);
    // 1 is not kept for this setting and reads as 0, whereas the setter table above stores and
    // reads back 2.
    EXPECT_EQ(option().show_avatar_when_export(), 0);
    EXPECT_EQ(option().show_image_size(), "small");
    // Neither "yes please" nor "7" switches a setting off; both settings are on by default.
    EXPECT_TRUE(option().show_tags());
    EXPECT_TRUE(option().show_introduction());

    // The setter compares before clamping: 40 again changes nothing, 40
    // after another value stores 15.
    option().set_firstline_indent(40);
    EXPECT_EQ(option().firstline_indent(), 40);
    option().set_firstline_indent(3);
    option().set_firstline_indent(40);
    EXPECT_EQ(option().firstline_indent(), 15);
    // Moves away from "small" first, so that the fallback for the unknown size "tag" shows up as a
    // change in the row.
    option().set_show_image_size("large");
    option().set_show_image_size("tag");
    EXPECT_EQ(database->load_info("show_image_size"), "small");
    // Memory and database differ on purpose here: the row keeps the 1 that was asked for, while
    // the property holds 0, the same value a load would give for that row.
    option().set_show_avatar_when_export(1);
    EXPECT_EQ(option().show_avatar_when_export(), 0);
    EXPECT_EQ(database->load_info("show_avatar_when_export"), "1");
}

// Covers two loads with no name under "def_fontname2" but one under the older "def_fontname". In
// the first, the font settings start from the defaults; in the second, the older name and the
// stored size are taken over.
TEST_F(Options, OlderFontSettingsStartAfreshOrCarryOver)
{
    database->save_info("def_fontname", "Inter");
    database->save_info("def_fontsize", "22");
    database->save_info("def_lineheight", "300");
    // This call does the load, which drops the stored 22 and 300 in favour of 15 and 140.
    EXPECT_EQ(option().font_name(), "Lora");
    EXPECT_EQ(option().font_size(), 15);
    EXPECT_EQ(option().line_height(), 140);
    // No setter has been called, so these rows can only have been written by the load itself.
    const QList<std::pair<QString, QString>> written = {{"def_fontname2", "Lora"},
                                                        {"def_lineheight", "140"},
                                                        {"def_fontsize", "15"},
                                                        {"def_fontsize_heading1", "17"},
                                                        {"def_fontsize_heading2", "16"},
                                                        {"def_fontsize_heading3", "15"},
                                                        {"def_fontsize_table", "15"}};
    for (const auto &[key, value] : written)
        EXPECT_EQ(database->load_info(key), value) << key.toStdString();

    reopen();
    // The first half stored a name under this key; emptying it makes the next load look at the
    // older key again. This has to follow reopen(), so that the next option() call is a fresh
    // load.
    database->save_info("def_fontname2", "");
    database->save_info("def_fontname", "Merriweather");
    database->save_info("def_fontsize", "22");
    EXPECT_EQ(option().font_name(), "Merriweather");
    EXPECT_EQ(option().font_size(), 22);
    // Taking the name over does not fill the newer key, so the older row is still what supplies
    // the name at this point.
    EXPECT_EQ(database->load_info("def_fontname2"), "");
}

// A filled "export_ignore_empty_lines" decides alone. If it is empty, the older
// "export_keep_empty_line" is used with its meaning reversed, so "1" there gives false. With both
// empty the default is true.
TEST_F(Options, EmptyLinesFollowTheOlderOppositeKey)
{
    struct Case {
        QString ignore, keep;
        bool expected;
    } cases[] = {{"", "1", false}, {"", "", true}, {"", "0", true}, {"0", "0", false}, {"1", "1", true}};
    // The pairs "0", "0" and "1", "1" matter most: the two keys contradict each other there, and
    // the result follows the newer one.
    for (const Case &c : cases) {
        database->save_info("export_ignore_empty_lines", c.ignore);
        database->save_info("export_keep_empty_line", c.keep);
        // Both rows were saved directly, so the object must be freed for the next option() to read
        // them.
        free_option();
        EXPECT_EQ(option().export_ignore_empty_lines(), c.expected) << c.ignore.toStdString() << c.keep.toStdString();
    }
}

// The states are: nothing stored, which shows the default text; a footer deliberately left empty;
// and a text of the user's own.
TEST_F(Options, ExportFooterHasThreeStates)
{
    EXPECT_EQ(option().export_footer(), "Created in Nivra");
    messages_now();
    option().set_export_footer("");
    // An empty row already means "never set", so a footer cleared by the user is stored as a tab.
    // If "" were stored, the default text would come back on the next load.
    EXPECT_EQ(database->load_info("custom_footer"), "\t");
    EXPECT_EQ(option().export_footer(), "");
    EXPECT_EQ(messages_now(), QList<int>({MSG_OPTION_EXPORT_FOOTER}));
    option().set_export_footer("");
    EXPECT_EQ(messages_now(), QList<int>{});
    option().set_export_footer("Mine");
    EXPECT_EQ(option().export_footer(), "Mine");
    reopen();
    EXPECT_EQ(option().export_footer(), "Mine");
}

// Follows the mode and the two theme keys through the registry. The changed message comes before
// the applied one, and it is absent when the theme in use stays the same.
TEST_F(Options, ThemeFollowsModeAndRegisteredKeys)
{
    option();
    messages_now();
    // Mode 2 selects the theme named by theme_dark, whatever the desktop looks like.
    option().set_theme_mode(2);
    EXPECT_EQ(themes.cur_theme(), "dark");
    EXPECT_EQ(messages_now(), QList<int>({MSG_THEME_CHANGED, MSG_THEME_APPLIED}));

    // Mode 2 is in force, so a new dark key takes effect at once, without another call to
    // set_theme_mode().
    option().set_theme_dark("nord");
    EXPECT_EQ(themes.cur_theme(), "nord");
    EXPECT_EQ(database->load_info("theme_dark"), "nord");
    EXPECT_EQ(messages_now(), QList<int>({MSG_THEME_CHANGED, MSG_THEME_APPLIED}));

    // An unregistered key changes nothing; the same key saves and applies again.
    option().set_theme_light("neon");
    EXPECT_EQ(option().theme_light(), "light");
    EXPECT_EQ(messages_now(), QList<int>{});
    database->save_info("theme_light", "x");
    option().set_theme_light("light");
    EXPECT_EQ(database->load_info("theme_light"), "light");
    // The mode is still 2 and the theme in use is still the dark one, so the light key is saved
    // and the theme applied again, but nothing has changed.
    EXPECT_EQ(messages_now(), QList<int>({MSG_THEME_APPLIED}));

    // Any other mode follows the desktop, which is light here.
    option().set_theme_mode(5);
    EXPECT_EQ(themes.cur_theme(), "light");
    // The mode is stored as given, not replaced by one of the known modes.
    EXPECT_EQ(database->load_info("theme_mode"), "5");

    // Stored keys that are not registered read as the defaults.
    database->save_info("theme_dark", "neon");
    database->save_info("theme_mode", "2");
    // Both rows were saved past the settings object, so this call has to read them again for the
    // checks below to hold. The unregistered key is replaced in memory only and stays in its row.
    option().reset_theme_mode();
    EXPECT_EQ(option().theme_dark(), "dark");
    EXPECT_EQ(themes.cur_theme(), "dark");
    EXPECT_EQ(database->load_info("theme_dark"), "neon");
}

// Each change moves the model in use to last_ai_model, in memory and in the database, before the
// new one takes its place.
TEST_F(Options, PreferredModelKeepsThePreviousOne)
{
    option().set_prefer_ai_model("grok");
    option().set_prefer_ai_model("claude-opus");
    EXPECT_EQ(option().prefer_ai_model(), "claude-opus");
    EXPECT_EQ(option().last_ai_model(), "grok");
    EXPECT_EQ(database->load_info("last_ai_model"), "grok");
    messages_now();

    // An unknown id is saved as asked but leaves the property empty.
    option().set_prefer_ai_model("Grok");
    EXPECT_EQ(option().prefer_ai_model(), "");
    EXPECT_EQ(option().last_ai_model(), "claude-opus");
    EXPECT_EQ(database->load_info("prefer_ai_model"), "Grok");
    EXPECT_EQ(messages_now(), QList<int>({MSG_OPTION_PREFER_AI_MODEL}));
    reopen();
    // The unknown id is still in its row, and the load treats it as the setter did: the property
    // stays empty.
    EXPECT_EQ(option().prefer_ai_model(), "");
    EXPECT_EQ(option().last_ai_model(), "claude-opus");
}

// The setters used here for theme and language normally post messages. After they are drained,
// reset_for_logout() must bring back the defaults, write them, and post nothing.
TEST_F(Options, LogoutChangesThemeAndLanguageSilently)
{
    option().set_theme_mode(2);
    option().set_language("zh_cn");
    option().set_autoupdate(false);
    messages_now();
    ASSERT_EQ(themes.cur_theme(), "dark");

    option().reset_for_logout();
    EXPECT_EQ(option().theme_mode(), 0);
    EXPECT_EQ(themes.cur_theme(), "light");
    EXPECT_EQ(option().language(), "en_us");
    EXPECT_EQ(database->load_info("lang"), "en_us");
    EXPECT_TRUE(option().autoupdate());
    EXPECT_EQ(database->load_info("theme_mode"), "0");
    EXPECT_EQ(messages_now(), QList<int>{});
}

// Changes a mix of settings, then expects reset_for_new_login() to bring back their defaults in
// one step, announced by a single theme message as when the object is first created.
TEST_F(Options, NewLoginWritesTheDefaultsAndReloads)
{
    option().set_font_size(25);
    option().set_language("zh_cn");
    option().set_show_tags(false);
    option().set_spelling_dict("de_de");
    option().set_prefer_ai_model("grok");
    option().set_font_size_table(20);
    messages_now();

    option().reset_for_new_login();
    EXPECT_EQ(option().font_size(), 15);
    EXPECT_EQ(option().language(), "en_us");
    // The row is left empty and the getter supplies the default, whereas reset_for_logout() writes
    // "en_us" into it.
    EXPECT_EQ(database->load_info("lang"), "");
    EXPECT_TRUE(option().show_tags());
    EXPECT_EQ(option().spelling_dict(), "en_us;en_gb");
    EXPECT_EQ(option().prefer_ai_model(), "");
    EXPECT_EQ(option().font_name(), "Lora");
    // Not among the written keys, but reset by the fresh font settings.
    EXPECT_EQ(option().font_size_table(), 15);
    EXPECT_EQ(messages_now(), QList<int>({MSG_THEME_APPLIED}));
}

// A runner stands in for the dialog and returns a chosen result. Result 5 leads to
// MSG_TOKEN_REJECTED after a delay; result 2 does not.
TEST_F(Options, SettingsDialogSignsOutAfterAPasswordChange)
{
    int shown_page = -1;
    QString shown_group;
    int result = 5;
    // Captures by reference, so the test can read the arguments passed to it and change the result
    // between the two calls.
    set_settings_form_runner([&](int page, QWidget *, const QString &group) {
        shown_page = page;
        shown_group = group;
        return result;
    });
    option().show_settings_form(6, nullptr, "folder-1");
    EXPECT_EQ(shown_page, 6);
    EXPECT_EQ(shown_group, "folder-1");
    EXPECT_EQ(sync.count("set_need_sync_settings"), 1);
    EXPECT_EQ(sync.count("set_need_sync_username"), 1);
    // The message must not be there yet when show_settings_form() returns; it arrives only once
    // the event loop runs.
    EXPECT_FALSE(log.numbers().contains(MSG_TOKEN_REJECTED));
    EXPECT_TRUE(run_events_until([&] { return log.numbers().contains(MSG_TOKEN_REJECTED); }));

    log.clear();
    result = 2;
    option().show_settings_form(0, nullptr, "");
    // Waits until no delayed call is pending. Checked earlier, the missing message could simply be
    // one that had not been sent yet.
    EXPECT_TRUE(run_events_until([] { return !delay().timer_enabled(); }));
    EXPECT_FALSE(messages_now().contains(MSG_TOKEN_REJECTED));
}

// The worker makes three setter calls and many reads, while the main thread runs no events until
// it has joined the worker. That makes the state before and after the queued writes observable.
TEST_F(Options, SettersFromAWorkerRunOnTheMainThread)
{
    // Creates the object on the main thread before the worker starts, so the worker does not
    // trigger the first load.
    option();
    messages_now();
    std::thread worker([] {
        option().set_reading_speed(500);
        option().set_export_footer("From the server");
        option().set_show_image_size("medium+");
        // Reading while the main thread writes is safe.
        for (int i = 0; i < 1000; ++i)
            (void)option().export_footer();
    });
    worker.join();
    // The worker only queued the writes: nothing changed before the main
    // thread runs them.
    EXPECT_EQ(option().reading_speed(), 284);
    EXPECT_NE(option().show_image_size(), "medium+");
    EXPECT_EQ(database->load_info("reading_speed"), "");
    // The image size was set last, so once it shows up the two writes queued before it have run as
    // well. The order of the messages below confirms this.
    ASSERT_TRUE(run_events_until([&] { return option().show_image_size() == "medium+"; }));
    EXPECT_EQ(option().reading_speed(), 500);
    EXPECT_EQ(option().export_footer(), "From the server");
    EXPECT_EQ(database->load_info("reading_speed"), "500");
    EXPECT_EQ(messages_now(),
              QList<int>({MSG_OPTION_READING_SPEED, MSG_OPTION_EXPORT_FOOTER, MSG_OPTION_SHOW_IMAGE_SIZE}));
    // The setters were called on the worker, yet their messages must be delivered on the main
    // thread.
    EXPECT_TRUE(log.all_on_main());
}

// No row can be read or written here, so the settings object has to work from memory alone.
TEST_F(Options, WithoutDatabaseEveryValueIsItsDefault)
{
    database.reset();
    // Freed after the database is gone, so the next option() builds its values without one.
    free_option();
    EXPECT_EQ(option().font_size(), 15);
    option().set_font_size(20);
    // The setter still changes the value in memory although there is no database to store it.
    EXPECT_EQ(option().font_size(), 20);
    EXPECT_EQ(option().reading_speed(), 284);
}

} // namespace options_test
