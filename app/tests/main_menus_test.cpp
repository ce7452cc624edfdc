// The main window's menus against their tables, in English and Chinese, and
// the keys the window handles while a recording main panel stands in.

#include "app/main_menus.h"
#include "app/tests/main_panel_fixture.h"
#include "app/main_panel.h"
#include "app/main_panel_ops.h"

#include "ai/views/ai_views_start.h"
#include "core/tests/event_loop_wait.h"
#include "core/user_mgr.h"
#include "library/navi_mgr.h"
#include "library/sheets.h"
#include "library/tags.h"
#include "library/tests/local_folder_fixture.h"
#include "testing/fake_navi_shell.h"
#include "testing/recording_api_scheduler.h"
#include "testing/sample_library_builder.h"
#include "ui/main_form.h"

#include "core/lang_res.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/url_opener.h"
#include "core/window_message.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/main_menu_tables.h"
#include "ui/menus.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QUrl>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtCore/QTimer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace main_menus_test {

// ---- The tables ------------------------------------------------------------------------

struct TableRow {
    // The item's place, counted from zero with separators included, one number a level: "3.0" is
    // the first item of the submenu that stands fourth. dump_into builds the same form.
    QString path;
    // The action's object name, or "sep" for a separator, which is what dump_into writes for one.
    QString item;
    // Kept raw, because its text depends on the language; table_caption resolves it when the
    // expected dump is made.
    QString caption;
    // Empty for no shortcut. A leading "label " marks a key that the item shows as a label only.
    QString shortcut;
};

// Menu name -> its rows, as the fixture writes them.
QHash<QString, QList<TableRow>> read_tables()
{
    QFile file(QStringLiteral(NIVRA_APP_TESTS_DIR "/main_menus_tables.txt"));
    // EXPECT, since ASSERT cannot be used in a function that returns a value. When the file does
    // not open, the result is an empty hash, and the table count in the first test fails on it.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QHash<QString, QList<TableRow>> tables;
    QString menu;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        // Checked after trimming, so an indented comment or a line of blanks is skipped too.
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Cuts off both brackets: "[menu_file]" has 11 characters, and mid(1, 9) leaves
            // "menu_file".
            menu = line.mid(1, line.size() - 2);
            // operator[] inserts an empty list, so a menu without rows still counts as a table and
            // is compared as an empty menu.
            tables[menu];
            continue;
        }
        // A bar cannot appear inside a cell. value() gives an empty string past the end, so a row
        // may leave out its last cells.
        const QStringList cells = line.split(u'|');
        TableRow row{
            cells.value(0).trimmed(), cells.value(1).trimmed(), cells.value(2).trimmed(), cells.value(3).trimmed()};
        // Rows above the first heading would land under an empty menu name, and the extra entry
        // would upset the table count.
        tables[menu] << row;
    }
    return tables;
}

// "Shift+Ctrl+N", "label Ctrl+`": the key with its modifiers.
QKeyCombination table_keys(QString text)
{
    text.remove(QStringLiteral("label "));
    // Key_unknown stands for "no shortcut"; shortcut_cell turns it back into an empty cell.
    if (text.isEmpty())
        return QKeyCombination(Qt::Key_unknown);
    Qt::KeyboardModifiers mods;
    // The last part is the key and those before it are modifiers: "Shift+Ctrl+N" gives Shift, Ctrl
    // and N. The plus key itself cannot be written this way.
    QStringList parts = text.split(u'+');
    const QString key = parts.takeLast();
    // Whatever is neither Shift nor Ctrl is taken as Alt, so a new modifier in the table needs a
    // branch here.
    for (const QString &mod : parts)
        mods |= mod == "Shift" ? Qt::ShiftModifier : mod == "Ctrl" ? Qt::ControlModifier : Qt::AltModifier;
    // These three are looked up directly; names such as N, F11 or Tab go through QKeySequence,
    // whose first combination holds the key.
    const QHash<QString, Qt::Key> punctuation = {{"`", Qt::Key_QuoteLeft}, {",", Qt::Key_Comma}, {"/", Qt::Key_Slash}};
    const Qt::Key k = punctuation.contains(key) ? punctuation.value(key) : QKeySequence::fromString(key)[0].key();
    return QKeyCombination(mods, k);
}

// A caption cell in the current language.
QString table_caption(const QString &cell)
{
    // The same marker that dump_into writes in place of an invisible item's text.
    if (cell == "hidden")
        return QStringLiteral("(hidden)");
    // Literal text, the same in both languages: what follows the five characters of "text:" is
    // taken as it stands.
    if (cell.startsWith("text:"))
        return cell.mid(5);
    if (cell.isEmpty())
        return QString();
    // The cell is a quoted resource key with an optional tail. For "tag_add" + ... the closing
    // quote is at 8, mid(1, 7) gives tag_add, and the rest is + ... after trimming.
    const int close = int(cell.indexOf(u'"', 1));
    QString text = lang_res().get(cell.mid(1, close - 1));
    const QString rest = cell.mid(close + 1).trimmed();
    // Two tails are known: three dots, or a quoted string whose blanks count. For + "abc" the rest
    // has 7 characters, and mid(3, 3) gives abc. Another tail would be dropped without a word.
    if (rest == "+ ...")
        text += "...";
    else if (rest.startsWith("+ \""))
        text += rest.mid(3, rest.size() - 4);
    return text;
}

// Both dumps pass their keys through here, so the order of modifiers in the table does not matter:
// "Shift+Ctrl+N" and the built item's keys both come out as "Ctrl+Shift+N".
QString shortcut_cell(QKeyCombination keys, bool label)
{
    if (keys.key() == Qt::Key_unknown)
        return QString();
    return (label ? "label " : "") + QKeySequence(keys).toString(QKeySequence::PortableText);
}

// The fixture's menu in the current language, one line an item.
QStringList expected_dump(const QList<TableRow> &rows)
{
    // The four cells and their separators must stay exactly as in dump_into, since the two dumps
    // are compared as text.
    QStringList lines;
    for (const TableRow &row : rows)
        lines << row.path + " | " + row.item + " | " + table_caption(row.caption) + " | " +
                     shortcut_cell(table_keys(row.shortcut), row.shortcut.startsWith("label"));
    return lines;
}

// Walks the menu depth first, adding a submenu's lines right after the line of the item that opens
// it. The prefix carries the place so far: the submenu at 3 is walked with "3.".
void dump_into(const QMenu *menu, const QString &prefix, QStringList &lines)
{
    const QList<QAction *> items = menu->actions();
    for (int i = 0; i < items.size(); ++i) {
        const QAction *item = items.at(i);
        const QString path = prefix + QString::number(i);
        // A separator takes a number like any other item, so adding one shifts the paths of the
        // items below it in the table.
        if (item->isSeparator()) {
            lines << path + " | sep |  | ";
            continue;
        }
        // Asks the menu code for the item's key rather than QAction::shortcut(), so that keys
        // which are shown as labels are compared too.
        const QKeySequence keys = menu_item_shortcut(item);
        // A hidden item keeps its line, name and key; just its caption is replaced. An empty
        // sequence has no element 0, hence the check before keys[0].
        lines << path + " | " + item->objectName() + " | " + (item->isVisible() ? item->text() : "(hidden)") + " | " +
                     shortcut_cell(keys.isEmpty() ? QKeyCombination(Qt::Key_unknown) : keys[0],
                                   menu_item_shortcut_label_only(item));
        // The window list is the navigation manager's.
        if (item->menu() && item->objectName() != "menu_window")
            dump_into(item->menu(), path + ".", lines);
    }
}

QStringList built_dump(const QMenu *menu)
{
    QStringList lines;
    dump_into(menu, QString(), lines);
    return lines;
}

// ---- The window and the panel ---------------------------------------------------------

// Stands in for the main window: records the messages posted to it.
class WindowStandIn : public QWidget
{
public:
    // Message numbers in the order of arrival; a test clears the list before a step that should
    // post nothing.
    QList<int> messages;

protected:
    // Window messages are caught ahead of QWidget's own handling and reported as handled. Other
    // events must go on to the base class, or showing, activation and focus would stop working.
    bool event(QEvent *e) override
    {
        if (e->type() == TkqWindowMessageEvent::event_type()) {
            messages << static_cast<TkqWindowMessageEvent *>(e)->msg();
            return true;
        }
        return QWidget::event(e);
    }
};

// The focused control: records the keys that reach it.
class KeyProbe : public QWidget
{
public:
    // Strong focus lets the probe take the focus by Tab and by click, as an editing control does.
    KeyProbe(QWidget *parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    int presses = 0;
    // The text carried by each press, kept beside the count because a chord may arrive with its
    // text emptied.
    QStringList texts;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        ++presses;
        texts << event->text();
        // An accepted key is not passed on to the parent, so the window does not get the same
        // press a second time from here.
        event->accept();
    }
};

// A panel without a widget that writes its calls into one log. The fixture's command observer
// writes into the same log, so a test can check the order of panel calls and menu commands
// together.
class RecordingPanel : public IkqMainPanel
{
public:
    TkqPanel *as_panel() override { return nullptr; }
    void dropdown_menu(int index) override { log << QStringLiteral("dropdown_menu(%1)").arg(index); }
    // The bool overload is logged under two names, which tells a lone Alt (the first menu dropped
    // down) from a plain showing of the menu bar.
    void dropdown_menu(bool popfirst) override { log << (popfirst ? "dropdown_first" : "show_menubar"); }
    bool process_key_press(int) override
    {
        // Returning false says the panel did not use the key, so the menus go on to their own
        // handling and the log shows what they chose.
        log << "process_key_press";
        return false;
    }
    void ai_edit() override { log << "ai_edit"; }
    void ai_keep() override { log << "ai_keep"; }
    void ai_discard() override { log << "ai_discard"; }
    void ask_ai() override { log << "ask_ai"; }
    void escape() override { log << "escape"; }
    void set_menu(const QList<QMenu *> &menus, const QStringList &captions) override
    {
        // Overwritten by each call, so after a language switch the lists hold the latest captions.
        // The menus are not owned here; the tests just compare the pointers.
        got_menus = menus;
        got_captions = captions;
    }
    QStringList log;
    QList<QMenu *> got_menus;
    QStringList got_captions;
};

class MainMenus : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Settings, images, colours and language are put in place before the menus are built, and
        // the fixed "light" and "en_us" keep the machine's own settings out of the results.
        init_option();
        register_image_resources();
        colors().set_theme_silently("light");
        set_language("en_us");
        window.resize(800, 600);
        // The window owns the probe as its parent, so there is no delete in TearDown.
        probe = new KeyProbe(&window);
        probe->setGeometry(0, 0, 200, 200);
        TkqMainMenusHost host;
        host.window = &window;
        // The flags are read at every call, not copied, so a test can take the panel away or go
        // full screen after the menus have been built.
        host.panel = [this]() -> IkqMainPanel * { return with_panel ? &panel : nullptr; };
        host.fullscreen = [this] { return fullscreen; };
        host.closing = [] { return false; };
        menus = std::make_unique<TkqMainMenus>(host);
        menus->translate();
        // The name is logged whether or not the command is to run; the answer returned tells the
        // menus whether to carry it out.
        set_main_menu_command_observer([this](const QString &name) {
            panel.log << "cmd:" + name;
            return run_commands;
        });
    }
    void TearDown() override
    {
        // The observer captures this fixture and is held outside it, so it must be gone before the
        // fixture is destroyed.
        set_main_menu_command_observer(nullptr);
        // The menus go while the window and the panel they were given are still alive.
        menus.reset();
        // Drops the reader set by set_language and loads the language again, so a test that ended
        // in Chinese does not leave it to the next one.
        set_language_reader(nullptr);
        lang_res().apply_lang();
    }

    static void set_language(const QString &lang)
    {
        // The reader outlives this call, so it holds its own copy of lang. Menus already built
        // keep their old captions until translate() is called.
        set_language_reader([lang] { return lang; });
        lang_res().apply_lang();
    }

    void activate()
    {
        window.show();
        window.activateWindow();
        // Activation comes from the window system and takes time. A failed ASSERT leaves just this
        // helper; the calling test carries on and fails at its own checks.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        probe->setFocus();
    }

    // One key pressed and released on the focused control; the queued form
    // keys have run when it returns.
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}, const QString &text = {}, quint32 scan = 0)
    {
        // The window is the fallback when no widget has the focus. After another window has taken
        // the focus, the key goes there and not to the probe.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        // The scan code matters for keys whose symbol changes with the layout or with Shift; zero
        // means the platform gave none. Sent this way, no shortcut override comes before the
        // press, unlike with QTest::keyClick.
        QKeyEvent press(QEvent::KeyPress, k, mods, scan, 0, 0, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, k, mods, scan, 0, 0, text);
        QApplication::sendEvent(target, &release);
        QCoreApplication::sendPostedEvents();
    }
    // One half of a key stroke, so that a test can interleave presses and releases, as with Alt
    // held while F goes down and up.
    void raw(QEvent::Type type, Qt::Key k, Qt::KeyboardModifiers mods)
    {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QKeyEvent event(type, k, mods);
        QApplication::sendEvent(target, &event);
        QCoreApplication::sendPostedEvents();
    }

    WindowStandIn window;
    KeyProbe *probe = nullptr;
    RecordingPanel panel;
    // Cleared to make the host report no panel at all.
    bool with_panel = true;
    bool fullscreen = false;
    bool run_commands = false;
    // Declared last and so destroyed first, ahead of the window and the panel it points at, even
    // if TearDown did not get to reset it.
    std::unique_ptr<TkqMainMenus> menus;
};

// ---- Tables and texts --------------------------------------------------------------------

TEST_F(MainMenus, TheBuiltMenusAreTheirTablesInEnglishAndChinese)
{
    const QHash<QString, QList<TableRow>> tables = read_tables();
    // Stops here when the file was not read or has a menu too many or too few; the loop below
    // would miss an extra table, since it goes by the program's own menu names.
    ASSERT_EQ(tables.size(), kMainMenuCount);
    for (const QString lang : {"en_us", "zh_cn"}) {
        SCOPED_TRACE(lang.toStdString());
        set_language(lang);
        // The same menu objects are translated in place, so the second round also shows that no
        // English caption is left over.
        menus->translate();
        for (int i = 0; i < kMainMenuCount; ++i) {
            const QString name = main_menu_name(i);
            ASSERT_TRUE(tables.contains(name)) << name.toStdString();
            EXPECT_EQ(menus->menu(i)->objectName(), name);
            // Compared as one text of many lines, so that a failure prints a line by line
            // difference instead of the first unequal item.
            EXPECT_EQ(built_dump(menus->menu(i)).join(u'\n').toStdString(),
                      expected_dump(tables.value(name)).join(u'\n').toStdString());
        }
    }
}

TEST_F(MainMenus, EnglishPadsEveryBarCaptionAndChineseOnlyTheAICaption)
{
    // Looks the key up at the moment of the call, so the same helper gives English captions above
    // the switch and Chinese ones below it.
    const auto bare = [](const char *key) { return lang_res().get(QString::fromLatin1(key)); };
    menus->translate();
    ASSERT_EQ(panel.got_menus.size(), 6);
    // The order in the bar is the menu index, and the same index reaches the panel in
    // dropdown_menu(index): 0 is File and 5 is Help.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(panel.got_menus.at(i), menus->menu(i));
    EXPECT_EQ(panel.got_captions,
              QStringList({" " + bare("menu_file") + " ",
                           " " + bare("menu_edit") + " ",
                           " " + bare("menu_ai") + " ",
                           " " + bare("menu_markup") + " ",
                           " " + bare("menu_view") + " ",
                           " " + bare("menu_help") + " "}));
    set_language("zh_cn");
    menus->translate();
    EXPECT_EQ(panel.got_captions,
              QStringList({bare("menu_file"),
                           bare("menu_edit"),
                           " " + bare("menu_ai") + " ",
                           bare("menu_markup"),
                           bare("menu_view"),
                           bare("menu_help")}));
    EXPECT_TRUE(menus->item("menu_chinese")->isChecked());
}

TEST_F(MainMenus, TheCheckMarksFollowTheSettings)
{
    for (const auto &[mode, checked] : {std::pair{0, "menu_matchsys"}, {1, "menu_light"}, {2, "menu_dark"}}) {
        option().set_theme_mode(mode);
        // The setting was written straight into the options, so the menus have to be told before
        // their marks are read.
        menus->theme_changed();
        // All three items are looked at in every mode, which also catches an old mark that was not
        // cleared.
        for (const char *item : {"menu_matchsys", "menu_light", "menu_dark"})
            EXPECT_EQ(menus->item(item)->isChecked(), QLatin1String(item) == QLatin1String(checked)) << mode;
    }
    // Set to true first so that the command has something to switch off: it must turn the setting
    // to false and take the mark away with it.
    option().set_typewriter_mode(true);
    menus->translate();
    EXPECT_TRUE(menus->item("menu_typewriter_mode")->isChecked());
    run_commands = true;
    menus->run_command("menu_typewriter_mode");
    EXPECT_FALSE(option().typewriter_mode());
    EXPECT_FALSE(menus->item("menu_typewriter_mode")->isChecked());
}

TEST_F(MainMenus, TheSiteOpensOnlyOverHttps)
{
    QStringList opened;
    // Takes the place of the system's browser. It captures a local list by reference, so it must
    // be removed before the test returns.
    set_url_opener([&opened](const QUrl &url) {
        opened << url.toString();
        return true;
    });
    run_commands = true;
    qputenv("NIVRA_WEB_ORIGIN", "https://site.example/");
    menus->run_command("menu_faq");
    menus->run_command("menu_website");
    // A plain http origin, even on the local machine, must add nothing to the list.
    qputenv("NIVRA_WEB_ORIGIN", "http://127.0.0.1:9");
    menus->run_command("menu_faq");
    // The environment belongs to the whole process, so the variable would otherwise reach the
    // tests that run after this one.
    qunsetenv("NIVRA_WEB_ORIGIN");
    set_url_opener(nullptr);
    EXPECT_EQ(opened, QStringList({"https://site.example/faq", "https://site.example"}));
}

TEST_F(MainMenus, FullScreenIsOfferedAndPostsItsMessageUnlessMaximised)
{
    activate();
    run_commands = true;
    EXPECT_TRUE(menus->item("menu_fullscreen")->isVisible());
    key(Qt::Key_F11);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(window.messages, QList<int>{MSG_TOGGLE_FULLSCREEN});
    fullscreen = true;
    // The caption is brought up to date when the menu is about to show, so the signal is sent by
    // hand instead of popping the menu up.
    emit menus->menu(kMainMenuView)->aboutToShow();
    EXPECT_EQ(menus->item("menu_fullscreen")->text(), lang_res().get("menu_exit_full_screen"));
    fullscreen = false;
    window.showMaximized();
    QCoreApplication::processEvents();
    // Empties the list after the maximising has been processed, so that the message of the first
    // F11 is not taken for a new one.
    window.messages.clear();
    key(Qt::Key_F11);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(window.messages.isEmpty());
    EXPECT_FALSE(menus->item("menu_fullscreen")->isEnabled());
}

// ---- Keys ----------------------------------------------------------------------------------

struct KeyCase {
    QString name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    // What the key would type. It can differ from the key's name, as Shift+Ctrl+7 may come with
    // "&" or "/".
    QString text;
    // Zero where the case does not depend on it, or where the missing code is the point of the
    // case.
    quint32 scan;
    // The whole expected log in order, so an extra call fails the case as well.
    QStringList log;
    // Whether the focused control still gets the press after the menus have looked at it.
    bool reaches_control;
};

TEST_F(MainMenus, EveryTableShortcutRunsItsItem)
{
    activate();
    const QHash<QString, QList<TableRow>> tables = read_tables();
    int count = 0;
    for (const QString menu : {"menu_file", "menu_edit", "menu_markup", "menu_view", "menu_help"}) {
        // value() gives an empty list for a name the file does not have, so a missing menu passes
        // through silently here; the count at the end is the guard.
        for (const TableRow &row : tables.value(menu)) {
            // Label keys are left out because they are not run as the item's own shortcut;
            // KeysRunTheirCommandOrNothing covers several of them, such as Ctrl+/ and
            // Ctrl+back-quote.
            if (row.shortcut.isEmpty() || row.shortcut.startsWith("label"))
                continue;
            SCOPED_TRACE(row.item.toStdString() + " " + row.shortcut.toStdString());
            const QKeyCombination keys = table_keys(row.shortcut);
            // Shift+Tab comes as Backtab.
            const Qt::Key k = keys.key() == Qt::Key_Tab && keys.keyboardModifiers() & Qt::ShiftModifier
                                  ? Qt::Key_Backtab
                                  : keys.key();
            panel.log.clear();
            probe->presses = 0;
            key(k, keys.keyboardModifiers());
            // The log holds the command alone, without process_key_press: a menu item's shortcut
            // is taken before the panel and the control are asked.
            EXPECT_EQ(panel.log, QStringList{"cmd:" + row.item});
            EXPECT_EQ(probe->presses, 0);
            ++count;
        }
    }
    // Without a lower bound the test would pass with an empty table or with nearly every row
    // skipped.
    EXPECT_GT(count, 40);
}

TEST_F(MainMenus, KeysRunTheirCommandOrNothing)
{
    activate();
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier;
    // The log of a key that was offered to the panel and then matched nothing.
    const QStringList none = {"process_key_press"};
    // Two routes show in the log. An item's shortcut logs its command alone and is kept from the
    // control; a key handled by the window logs process_key_press first and still reaches the
    // control. The digit rows pair scan codes 10 to 16 with the digits 1 to 7, so Shift+Ctrl+7 is
    // known by 16 whether it comes as "&" or "/". The keypad's 1, with 87, must not count as the
    // digit row.
    const QList<KeyCase> cases = {
        {"Alt+F", Qt::Key_F, alt, "f", 0, {"process_key_press", "dropdown_menu(0)"}, true},
        {"Alt+E", Qt::Key_E, alt, "e", 0, {"process_key_press", "dropdown_menu(1)"}, true},
        {"Alt+M opens Markup", Qt::Key_M, alt, "m", 0, {"process_key_press", "dropdown_menu(3)"}, true},
        {"Alt+V", Qt::Key_V, alt, "v", 0, {"process_key_press", "dropdown_menu(4)"}, true},
        {"Alt+H", Qt::Key_H, alt, "h", 0, {"process_key_press", "dropdown_menu(5)"}, true},
        {"Shift+Alt+F", Qt::Key_F, alt | shift, "F", 0, {"process_key_press", "dropdown_menu(0)"}, true},
        {"Ctrl+Alt+F is Format, not the File menu", Qt::Key_F, ctrl | alt, "", 0, {"cmd:menu_format"}, false},
        {"Ctrl+Alt+Enter", Qt::Key_Return, ctrl | alt, "", 0, {"process_key_press", "ai_edit"}, true},
        {"Ctrl+Alt+comma", Qt::Key_Comma, ctrl | alt, ",", 0, {"process_key_press", "cmd:menu_preferences"}, true},
        {"Ctrl+Alt+comma on another layout",
         Qt::Key_Semicolon,
         ctrl | alt,
         ";",
         59,
         {"process_key_press", "cmd:menu_preferences"},
         true},
        {"Ctrl+/", Qt::Key_Slash, ctrl, "/", 0, {"process_key_press", "cmd:menu_foldlist"}, true},
        {"Ctrl+Shift+/ does nothing", Qt::Key_Question, ctrl | shift, "?", 61, none, true},
        {"Ctrl+Alt+/", Qt::Key_Slash, ctrl | alt, "/", 0, {"process_key_press", "ask_ai"}, true},
        {"Ctrl+back-quote", Qt::Key_QuoteLeft, ctrl, "`", 49, {"process_key_press", "cmd:menu_mindmap"}, true},
        {"Shift+Ctrl+back-quote as a tilde",
         Qt::Key_AsciiTilde,
         ctrl | shift,
         "~",
         49,
         {"process_key_press", "cmd:menu_newmindmap"},
         true},
        {"Ctrl+Enter", Qt::Key_Return, ctrl, "", 0, {"process_key_press", "ai_keep"}, true},
        {"Ctrl+keypad Enter", Qt::Key_Enter, ctrl | Qt::KeypadModifier, "", 0, {"process_key_press", "ai_keep"}, true},
        {"Shift+Esc", Qt::Key_Escape, shift, "", 0, {"process_key_press", "ai_discard"}, true},
        {"Esc", Qt::Key_Escape, {}, "", 0, {"process_key_press", "escape"}, true},
        {"Ctrl+Esc", Qt::Key_Escape, ctrl, "", 0, none, true},
        {"Up goes to the panel", Qt::Key_Up, {}, "", 0, none, true},
        {"Shift+Ctrl+7 as an ampersand", Qt::Key_Ampersand, ctrl | shift, "&", 16, {"cmd:menu_ulist"}, false},
        {"Shift+Ctrl+7 as a slash on another layout", Qt::Key_Slash, ctrl | shift, "/", 16, {"cmd:menu_ulist"}, false},
        {"Shift+Ctrl+7 without a scan code", Qt::Key_Ampersand, ctrl | shift, "&", 0, {"cmd:menu_ulist"}, false},
        {"Shift+Ctrl+5 as a percent sign", Qt::Key_Percent, ctrl | shift, "%", 14, {"cmd:menu_commentblock"}, false},
        {"Shift+Alt+1 as !", Qt::Key_Exclam, alt | shift, "!", 10, {"cmd:menu_heading1"}, false},
        {"Shift+Alt+2 as @", Qt::Key_At, alt | shift, "@", 11, {"cmd:menu_heading2"}, false},
        {"Shift+Alt+3 as #", Qt::Key_NumberSign, alt | shift, "#", 12, {"cmd:menu_heading3"}, false},
        {"Shift+Alt+4 as $", Qt::Key_Dollar, alt | shift, "$", 13, {"cmd:menu_heading4"}, false},
        {"Shift+Alt+5 as %", Qt::Key_Percent, alt | shift, "%", 14, {"cmd:menu_heading5"}, false},
        {"Shift+Alt+6 as ^", Qt::Key_AsciiCircum, alt | shift, "^", 15, {"cmd:menu_heading6"}, false},
        {"Ctrl+1 on the keypad is not the digit row", Qt::Key_1, ctrl | Qt::KeypadModifier, "1", 87, none, true},
    };
    for (const KeyCase &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        panel.log.clear();
        probe->presses = 0;
        probe->texts.clear();
        key(c.key, c.mods, c.text, c.scan);
        EXPECT_EQ(panel.log, c.log);
        // Exactly one press: a key handled by the window must not come round to the control twice.
        EXPECT_EQ(probe->presses, c.reaches_control ? 1 : 0);
        // The window's Ctrl+Alt chords reach the control typing nothing.
        if (c.reaches_control && c.mods & ctrl && c.mods & alt) {
            // The cases send "," ";" and "/" as text, so an empty string here shows that it was
            // removed on the way and the editor would type nothing.
            EXPECT_EQ(probe->texts, QStringList{""});
        }
    }
}

TEST_F(MainMenus, KeysFromTheWindowSystemRunOnce)
{
    // The way the platform delivers a key: a shortcut override first, then
    // the key press; the menus answer the first and run on the second. The
    // modifier keys come as presses of their own.
    activate();
    QTest::keyClick(probe, Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(probe, Qt::Key_F, Qt::AltModifier);
    QCoreApplication::sendPostedEvents();
    // Ctrl gives the first process_key_press and Ctrl+N the command; Alt and F give one each, and
    // F opens File. The Alt released at the end adds no dropdown_first, because F was pressed in
    // between.
    EXPECT_EQ(
        panel.log,
        QStringList(
            {"process_key_press", "cmd:menu_newsheet", "process_key_press", "process_key_press", "dropdown_menu(0)"}));
    // Ctrl, Alt and F reach the control; Ctrl+N does not.
    EXPECT_EQ(probe->presses, 3);
}

TEST_F(MainMenus, AKeyTypedBeforeAnAltMenuIsOpenedWaitsForIt)
{
    activate();
    QTest::keyClick(probe, Qt::Key_F, Qt::AltModifier);
    // Alt and F have already been counted by now, so the test compares against this number and not
    // against zero.
    const int presses = probe->presses;
    // Typed before the menu's queued opening runs: held for the menu.
    QTest::keyClick(probe, Qt::Key_P);
    EXPECT_EQ(probe->presses, presses);
    // This panel opens no menu: once the opening has run, the key goes on.
    QCoreApplication::sendPostedEvents();
    // A second pass, in case the held key is itself handed on through the queue by the first.
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(panel.log.contains("dropdown_menu(0)"));
    // One more and no more: the held key is neither lost nor delivered twice.
    EXPECT_EQ(probe->presses, presses + 1);
}

TEST_F(MainMenus, KeysTypedRightAfterPreferencesGoToItsFieldsInOrder)
{
    // The dialog opens from a queued call: a quick typist's keys come
    // before it shows, and the Tab among them must move between its fields.
    activate();
    // Here the preferences command has to run for real, or the form runner below would not be
    // called.
    run_commands = true;
    QString first, second;
    // Stands in for the settings form with two fields. The lambda writes into this test's locals,
    // so it is cleared again before the test ends.
    set_settings_form_runner([&first, &second](int, QWidget *parent, const QString &) {
        QDialog dialog(parent);
        auto *layout = new QVBoxLayout(&dialog);
        auto *a = new QLineEdit(&dialog);
        auto *b = new QLineEdit(&dialog);
        layout->addWidget(a);
        layout->addWidget(b);
        // Closes once the keys have arrived, or after a while when they
        // went elsewhere.
        QTimer poll;
        // 300 rounds of 10 ms give about three seconds, after which the dialog closes anyway and
        // the checks fail instead of the test hanging.
        int rounds = 0;
        QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
            // "c" is the last key typed, so once it is in the second field the ones before it have
            // been delivered too.
            if (b->text() == QStringLiteral("c") || ++rounds > 300)
                dialog.accept();
        });
        poll.start(10);
        const int result = dialog.exec();
        // Read before the lambda returns, since the dialog takes both fields with it when it is
        // destroyed.
        first = a->text();
        second = b->text();
        return result;
    });
    QTest::keyClick(probe, Qt::Key_Comma, Qt::ControlModifier | Qt::AltModifier);
    // Counted after the chord, which itself reaches the probe; the four keys that follow must
    // leave this number unchanged.
    const int presses = probe->presses;
    QTest::keyClick(probe, Qt::Key_A);
    QTest::keyClick(probe, Qt::Key_B);
    QTest::keyClick(probe, Qt::Key_Tab);
    QTest::keyClick(probe, Qt::Key_C);
    // The queued opening runs in here, and the call comes back after the dialog's own event loop
    // has ended.
    QCoreApplication::sendPostedEvents();
    set_settings_form_runner({});
    EXPECT_TRUE(panel.log.contains("cmd:menu_preferences"));
    EXPECT_EQ(first, QStringLiteral("ab"));
    EXPECT_EQ(second, QStringLiteral("c"));
    EXPECT_EQ(probe->presses, presses);
}

TEST_F(MainMenus, NoAltKeyOpensTheAIMenu)
{
    activate();
    // Qt's letter keys follow one another and have the values of the capital letters, so the loop
    // covers A to Z and char(k) names the failing one.
    for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k) {
        panel.log.clear();
        key(Qt::Key(k), Qt::AltModifier);
        // 2 is the AI menu's place in the bar. The other letters may open their own menus, so the
        // log is not required to be empty.
        EXPECT_FALSE(panel.log.contains("dropdown_menu(2)")) << char(k);
    }
}

TEST_F(MainMenus, DisabledItemsLeaveTheKeyAlone)
{
    activate();
    // Covers both routes: the mind map keys handled by the window and the shortcuts of menu items,
    // one of them switched off through its parent menu and one a bare Tab.
    const struct {
        const char *disable;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        quint32 scan;
    } cases[] = {
        {"menu_mindmap", Qt::Key_QuoteLeft, Qt::ControlModifier, 49},
        {"menu_newmindmap", Qt::Key_AsciiTilde, Qt::ControlModifier | Qt::ShiftModifier, 49},
        {"menu_copy", Qt::Key_C, Qt::ControlModifier, 0},
        {"menu_insert", Qt::Key_M, Qt::ControlModifier, 0}, // the submenu above Insert Image
        {"menu_inclistlevel", Qt::Key_Tab, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.disable);
        menus->item(c.disable)->setEnabled(false);
        panel.log.clear();
        probe->presses = 0;
        key(c.key, c.mods, QString(), c.scan);
        // The key is offered to the panel and then left to the control, instead of being swallowed
        // by an item that cannot run.
        EXPECT_EQ(panel.log, QStringList{"process_key_press"});
        EXPECT_EQ(probe->presses, 1);
        // The menus are shared by the rows, so an item left disabled could spoil a later case.
        menus->item(c.disable)->setEnabled(true);
    }
}

TEST_F(MainMenus, ALoneAltReleasedDropsTheFirstMenuDown)
{
    activate();
    raw(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    raw(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    // The press gives process_key_press and the release dropdown_first: the menu drops on the
    // release, when it is certain that no other key came with Alt.
    EXPECT_EQ(panel.log, QStringList({"process_key_press", "dropdown_first"}));

    // Alt+F, F released, Alt released: File opens once.
    panel.log.clear();
    raw(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    raw(QEvent::KeyPress, Qt::Key_F, Qt::AltModifier);
    raw(QEvent::KeyRelease, Qt::Key_F, Qt::AltModifier);
    raw(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    // The Alt and F presses give the two process_key_press entries. F came between Alt's press and
    // release, so the release adds no dropdown_first.
    EXPECT_EQ(panel.log, QStringList({"process_key_press", "process_key_press", "dropdown_menu(0)"}));

    // Alt+V with V's release taken by the View menu it opened: the Alt
    // release opens no other menu.
    panel.log.clear();
    raw(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    raw(QEvent::KeyPress, Qt::Key_V, Qt::AltModifier);
    raw(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(panel.log, QStringList({"process_key_press", "process_key_press", "dropdown_menu(4)"}));

    // An Alt pressed before the window lost the activation opens nothing.
    panel.log.clear();
    raw(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The window is active again before the release arrives, so the earlier press must have been
    // forgotten when the activation went, not just ignored while the other window was in front.
    activate();
    raw(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
    EXPECT_EQ(panel.log, QStringList({"process_key_press"}));

    // Alt with Ctrl released opens nothing.
    panel.log.clear();
    raw(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
    // Ctrl is still down at the release, so Alt was part of a chord and not pressed alone.
    raw(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier | Qt::ControlModifier);
    EXPECT_EQ(panel.log, QStringList({"process_key_press"}));
}

TEST_F(MainMenus, AKeyTheWindowGetsWhileTheToolkitCountsNoWindowActiveStillOpensTheMenu)
{
    // The toolkit can miss the focus coming back to the window when a modal
    // dialog closes on a busy desktop: no window counts as active, yet the
    // window system hands the keys to this window.
    activate();
    QApplication::setActiveWindow(nullptr);
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    panel.log.clear();
    // Sent to the native window, not to the probe, because the route from the window system down
    // to the focused widget is what is tested. The handle exists since activate() has shown the
    // window.
    QTest::keyClick(window.windowHandle(), Qt::Key_F, Qt::AltModifier);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(panel.log.contains("dropdown_menu(0)")) << panel.log.join(' ').toStdString();
    // Opening the menu is not enough: the window must be active again and the probe have its focus
    // back, or the next keys would go astray.
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(QApplication::focusWidget(), probe);
}

TEST_F(MainMenus, NothingRunsWhileAnotherWindowOrNoPanel)
{
    activate();
    {
        QDialog dialog(&window);
        dialog.setModal(true);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        // Cleared once the dialog is active, so that anything logged while the activation changed
        // hands is not counted.
        panel.log.clear();
        key(Qt::Key_N, Qt::ControlModifier);
        raw(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
        raw(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
        EXPECT_TRUE(panel.log.isEmpty()) << panel.log.join(' ').toStdString();
    }
    {
        // A separate editor window in front: its own keys, not these.
        QWidget editor_window;
        editor_window.show();
        editor_window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor_window));
        panel.log.clear();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier);
        // Sent straight to the probe: key() would follow the focus into the other window, and the
        // case is a key reaching the main window's control while another window is active.
        QApplication::sendEvent(probe, &press);
        EXPECT_TRUE(panel.log.isEmpty()) << panel.log.join(' ').toStdString();
    }
    // The dialog and the editor window are gone by now; the main window must be active again, or
    // the next checks would pass for the wrong reason.
    activate();
    with_panel = false;
    panel.log.clear();
    probe->presses = 0;
    key(Qt::Key_B, Qt::ControlModifier);
    key(Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(panel.log.isEmpty());
    // With no panel neither B nor F is used, so both go through to the control.
    EXPECT_EQ(probe->presses, 2);
}

// ---- Screenshots ----------------------------------------------------------------------------

TEST_F(MainMenus, ScreenshotsOfEachMenuOpenInLightAndDark)
{
    const QString folder = QStringLiteral(NIVRA_APP_OUT_DIR) + "/main_menus";
    QDir().mkpath(folder);
    // A disabled item and two hidden ones, so that the pictures show the greyed look and the
    // closed gaps as well.
    menus->item("menu_copy")->setEnabled(false);
    menus->item("menu_unfav")->setVisible(false);
    menus->item("menu_unpin")->setVisible(false);
    for (const char *theme : {"light", "dark"}) {
        // Colours first, then the images, and the menus last, so that they are refreshed when both
        // are in place.
        colors().set_theme_silently(QString::fromLatin1(theme));
        images().reload_for_theme();
        menus->theme_changed();
        for (int i = kMainMenuFile; i <= kMainMenuHelp; ++i) {
            if (i == kMainMenuAI)
                continue;
            QMenu *menu = menus->menu(i);
            menu->popup(QPoint(20, 20));
            // Lets the popup be laid out and painted before it is grabbed.
            QCoreApplication::processEvents();
            const QImage shot = menu->grab().toImage();
            EXPECT_GT(shot.height(), 100);
            EXPECT_TRUE(shot.save(folder + "/" + main_menu_name(i) + "_" + theme + ".png"));
            menu->hide();
        }
    }
    // Colours and images are shared by the whole process, so the light theme is put back for the
    // tests that follow.
    colors().set_theme_silently("light");
    images().reload_for_theme();
    menus->theme_changed();
}

// ---- Over the real main panel --------------------------------------------------------------

class MainMenusOverThePanel : public main_panel_fixture::MainPanelFixture
{
protected:
    void fill_library() override
    {
        // build() returns an error text, and an empty one means success. The tags are loaded after
        // it so that they come from the library just built.
        ASSERT_EQ(sample_library::build(), QString());
        tags().reload(false, false);
    }
    void SetUp() override
    {
        // The base class comes first, since it prepares the host window that the panel and the
        // menus are attached to.
        MainPanelFixture::SetUp();
        panel = new TkqMainPanel(&host);
        panel->hide();
        panel->setGeometry(0, 0, host.width(), host.height());
        panel->init(&host);
        // Unlike in MainMenus, fullscreen and closing are left unset here.
        TkqMainMenusHost menus_host;
        menus_host.window = &host;
        menus_host.panel = [this]() -> IkqMainPanel * { return panel; };
        menus = std::make_unique<TkqMainMenus>(menus_host);
        menus->translate();
        host.show();
        panel->library_view_loaded();
        run_queued_calls();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The menus reach the panel through a callback, so they go before the base class takes
        // down what is behind it.
        menus.reset();
        set_language_reader(nullptr);
        lang_res().apply_lang();
        MainPanelFixture::TearDown();
    }

    // The sheets of a folder selected in the list, the File menu dropped
    // down.
    void select_and_drop_file(const QString &folder_title)
    {
        // Looked up by title, so that the tests do not depend on the ids the sample library hands
        // out.
        const QString folder = scalar("SELECT guid FROM groups WHERE title=?", {folder_title});
        const QStringList guids = column("SELECT guid FROM sheets WHERE folder=? ORDER BY rank", {folder});
        open({folder});
        // The sheet ids are passed as one string with line breaks between them, in rank order.
        panel->reload_sheets(guids.join('\n'), false, false, false, false);
        ASSERT_TRUE(settle());
        // The selection is stored first and the panel told of it second, since selected_sheets()
        // is given no ids of its own.
        sheets().set_cur_selected_sheets(guids, true);
        panel->selected_sheets();
        ASSERT_TRUE(settle());
        // Goes through the panel's own menu click, as from the menu bar, so the File menu is
        // prepared for the sheets just selected.
        panel->menubar_menu_click(menus->menu(kMainMenuFile));
    }

    std::unique_ptr<TkqMainMenus> menus;
};

TEST_F(MainMenusOverThePanel, TwoLanguageSwitchesLeaveOneSetOfTagItems)
{
    QMenu *file = menus->menu(kMainMenuFile);
    // 43 includes the tag items that the panel puts into the File menu; the number has to change
    // along with the menu's table or with those items.
    ASSERT_EQ(file->actions().size(), 43);
    for (const QString lang : {"zh_cn", "en_us"}) {
        SCOPED_TRACE(lang.toStdString());
        set_language_reader([lang] { return lang; });
        lang_res().apply_lang();
        menus->translate();
        ASSERT_EQ(file->actions().size(), 43);
        EXPECT_TRUE(file->actions().at(19)->isSeparator());
        // Compared by pointer: after a switch the item must still be the panel's own action, not a
        // copy with the same caption.
        EXPECT_EQ(file->actions().at(20), panel->menu_tags());
        EXPECT_EQ(file->actions().at(20)->text(), lang_res().get("tag_add") + "...");
        EXPECT_EQ(file->actions().at(21), panel->menu_clear_tags());
        EXPECT_EQ(file->actions().at(23)->objectName(), "menu_opensheet");
        // The four blanks at the end belong to the caption.
        EXPECT_EQ(file->actions().at(23)->text(), lang_res().get("menu_opensheet") + "    ");
    }
}

TEST_F(MainMenusOverThePanel, KeysFromTheIdeaPageReachTheMenuShortcuts)
{
    QStringList ran;
    // Returning false keeps the commands from running. The observer refers to the local list, so
    // it is removed before the list goes.
    set_main_menu_command_observer([&ran](const QString &name) {
        ran << name;
        return false;
    });
    // The result tells the page whether the key was taken; false leaves Ctrl+B to the page's own
    // editing.
    EXPECT_TRUE(panel->key_down(Qt::Key_N, Qt::ControlModifier));
    EXPECT_TRUE(panel->key_down(Qt::Key_F1, 0));
    // The Markup menu's shortcuts are not taken from the page.
    EXPECT_FALSE(panel->key_down(Qt::Key_B, Qt::ControlModifier));
    set_main_menu_command_observer(nullptr);
    EXPECT_EQ(ran, QStringList({"menu_newsheet", "menu_intro"}));
}

TEST_F(MainMenusOverThePanel, ScreenshotsOfTheFileMenuWithItsTags)
{
    // On a short screen the menu wraps into a second column; CTest runs this
    // again on a tall one.
    if (host.screen()->availableGeometry().height() < 1000)
        GTEST_SKIP() << "the screen is too short for the File menu";
    select_and_drop_file("Chapters");
    QMenu *file = menus->menu(kMainMenuFile);
    QMenu *tag_menu = panel->menu_tags()->menu();
    // ASSERT, because the pointer is used on the next line. The submenu is looked up after the
    // File menu was dropped down for the selected sheets.
    ASSERT_NE(tag_menu, nullptr);
    ASSERT_GT(tag_menu->actions().size(), 2);
    const QString folder = QStringLiteral(NIVRA_APP_OUT_DIR) + "/main_menus";
    QDir().mkpath(folder);
    for (const char *theme : {"light", "dark"}) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        images().reload_for_theme();
        menus->theme_changed();
        file->popup(QPoint(20, 20));
        QCoreApplication::processEvents();
        // Marks the tag item as the open one. The submenu is then placed by hand to the right of
        // the File menu, not left to open on its own.
        file->setActiveAction(panel->menu_tags());
        tag_menu->popup(QPoint(20 + file->width(), 20));
        QCoreApplication::processEvents();
        const QImage main = file->grab().toImage();
        const QImage side = tag_menu->grab().toImage();
        // The tag item's top edge inside the File menu; the submenu is drawn at this height in the
        // combined picture.
        const int sub_top = file->actionGeometry(panel->menu_tags()).top();
        // Wide enough for both and as tall as the lower edge of either: with a menu of 900, a
        // submenu of 600 and the item at 500, the height is 1100.
        QImage shot(main.width() + side.width(),
                    std::max(main.height(), side.height() + sub_top),
                    QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, and the areas above and below the submenu are not
        // drawn over.
        shot.fill(Qt::transparent);
        {
            // The block ends the painter before the image is saved.
            QPainter p(&shot);
            p.drawImage(0, 0, main);
            p.drawImage(main.width(), sub_top, side);
        }
        EXPECT_TRUE(shot.save(folder + "/menu_file_tags_" + theme + ".png"));
        tag_menu->hide();
        file->hide();
    }
    // The same return to the light theme as after the other screenshots, because the theme
    // outlives this fixture.
    colors().set_theme_silently("light");
    images().reload_for_theme();
    menus->theme_changed();
}

} // namespace main_menus_test
