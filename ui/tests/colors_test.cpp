/*
 * Checks the theme colours, from value conversion up to the saved settings that select a theme.
 * Most tests go through the shared colors() facade: they switch its current theme or fetch one
 * theme by key and compare roles with hex values written out here. The fixture resets the facade
 * around each test and records hub messages, which are queued and so must be run before they are
 * counted. The last test puts an in-memory settings store under the options and follows a saved
 * choice through to the current theme.
 */
#include "core/info_store.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/tests/event_loop_wait.h"
#include "testing/hub_recorder.h"
#include "testing/palette_guard.h"
#include "ui/colors.h"
#include "ui/themes.h"

#include <QtGui/QColor>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

#include <gtest/gtest.h>

// Its own namespace: the tests of a folder share translation units.
namespace colors_test {

namespace {

// #RRGGBB as a TColor, spelled out here rather than through the themes' helper.
TColor hex(const char *rrggbb)
{
    const QColor c(QString::fromLatin1(rrggbb));
    // TColor keeps red in the lowest byte, so #112233 becomes 0x00332211.
    return TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
}

// The key must be a registered one, since the pointer is dereferenced at once. The reference is to
// the facade's own theme object, not a copy.
const TkqColor &theme(const char *key)
{
    return *colors().theme(QString::fromLatin1(key));
}

class Colors : public ::testing::Test
{
protected:
    void SetUp() override
    {
        reset_colors();
        messages().add_observer(&hub);
    }
    void TearDown() override
    {
        // Messages still queued are delivered while the recorder is attached, so none is left over
        // for the next test.
        run_queued_calls();
        messages().remove_observer(&hub);
        reset_colors();
    }

    // Hub messages that arrived so far.
    QList<int> delivered()
    {
        // Without this a change made just before would not be in the list yet.
        run_queued_calls();
        return hub.numbers();
    }

    HubRecorder hub;
};

} // namespace

TEST(ColorValues, TColorAndQColorConvertBothWays)
{
    EXPECT_EQ(tcolor_to_qcolor(0x00332211), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(tcolor_to_qcolor(0x00332211, 128).alpha(), 128);
    // The alpha of 7 is dropped: a TColor made this way carries only the three colour bytes.
    EXPECT_EQ(qcolor_to_tcolor(QColor(0x11, 0x22, 0x33, 7)), 0x00332211);
    // kq_rgb takes the bytes in #RRGGBB order and swaps red and blue.
    EXPECT_EQ(kq_rgb(0x112233), 0x00332211);
    // The value is above 0xFFFFFF, so it never equals a plain 24-bit colour.
    EXPECT_EQ(clNone, 0x1FFFFFFF);
}

TEST_F(Colors, FreshFacadeIsLight)
{
    EXPECT_EQ(colors().cur_theme(), "light");
    EXPECT_TRUE(colors().is_light());
    EXPECT_FALSE(colors().is_dark());
    EXPECT_EQ(colors().window_background(), hex("#F4F4F4"));
    EXPECT_EQ(colors().library_mask(), "white_mask");
}

TEST_F(Colors, OnlyARealChangeToARegisteredKeyIsAnnounced)
{
    colors().set_cur_theme("dark");
    // The repeat is deliberate: two calls must leave just one message in the queue.
    colors().set_cur_theme("dark");
    EXPECT_EQ(colors().cur_theme(), "dark");
    EXPECT_EQ(delivered(), QList<int>{MSG_THEME_CHANGED});

    hub.clear();
    // None of these is a registered key, as keys are case-sensitive. The current theme is dark at
    // this point, so a fallback to the light default would show up below.
    for (const QString key : {"Dark", "", "neon", "Light"}) {
        colors().set_cur_theme(key);
        colors().set_theme_silently(key);
    }
    EXPECT_EQ(colors().cur_theme(), "dark");
    colors().set_theme_silently("nord");
    EXPECT_EQ(colors().cur_theme(), "nord");
    // Covers both the rejected keys and the real but silent switch to nord.
    EXPECT_EQ(delivered(), QList<int>{});
}

TEST_F(Colors, ThemeKeyAnswersForThatTheme)
{
    EXPECT_EQ(colors().editor_background("nord"), hex("#2E3440"));
    // The current theme is still light here, so an empty key gives light's colour.
    EXPECT_EQ(colors().editor_background(""), hex("#FCFCFC"));
    // A key no theme has answers for the current theme rather than failing.
    EXPECT_EQ(colors().editor_background("neon"), hex("#FCFCFC"));
    colors().set_theme_silently("dracula");
    // The same unknown key now follows dracula, which shows that the fallback is the current theme
    // and not a fixed one.
    EXPECT_EQ(colors().mindmap_level2node_background("neon"), hex("#232425"));
}

TEST_F(Colors, AllColorsListsTheTenThemesInOrder)
{
    // The list starts with stale entries to prove that all_colors() replaces the content. If it
    // appended, the null pointer would be dereferenced in the loop and the key order would differ.
    QList<const TkqColor *> list{&theme("nord"), nullptr};
    EXPECT_EQ(colors().all_colors(list), 10);
    QStringList keys, names, previews;
    int light = 0;
    for (const TkqColor *t : list) {
        keys.append(t->key());
        names.append(t->name());
        previews.append(t->preview_image());
        // Exactly one of the two must be true for each theme.
        EXPECT_NE(t->is_light(), t->is_dark());
        EXPECT_TRUE(t->image_bullets());
        light += t->is_light();
    }
    EXPECT_EQ(keys,
              QStringList({"light",
                           "dark",
                           "solarized_light",
                           "solarized_dark",
                           "summer_rain",
                           "dracula",
                           "ayu_light",
                           "ayu_dark",
                           "deep_sea",
                           "nord"}));
    EXPECT_EQ(names,
              QStringList({"Light",
                           "Dark",
                           "Solarized Light",
                           "Solarized Dark",
                           "Summer Rain",
                           "Dracula",
                           "Ayu Light",
                           "Ayu Dark",
                           "Deep Sea",
                           "Nord"}));
    EXPECT_EQ(previews.first(), "theme_light");
    EXPECT_EQ(previews.last(), "theme_nord");
    EXPECT_EQ(light, 5);
}

TEST_F(Colors, AliasesResolveOnTheThemeItself)
{
    // Buttons follow the opaque hover colour, never the translucent one.
    EXPECT_EQ(theme("light").button_background(), hex("#CDCDCD"));
    EXPECT_EQ(theme("dark").button_background(), hex("#4E4E4E"));
    EXPECT_EQ(theme("nord").button_background(), hex("#5C687D"));
    EXPECT_EQ(theme("dracula").button_hover_background(), hex("#2F66CA"));
    EXPECT_EQ(theme("summer_rain").ai_background(), hex("#F3FAF8"));
    EXPECT_EQ(theme("light").editor_url_text(), hex("#008EC6"));
    EXPECT_EQ(theme("light").editor_codeblock_background(), hex("#E1F2EC"));
    EXPECT_EQ(theme("dark").ai_chat_msg_assistant_text(), hex("#D6DADB"));
    EXPECT_EQ(theme("light").ai_chat_msg_assistant_text(), hex("#303030"));

    // A theme redefining the target changes the alias without redefining it:
    // Solarized Dark's disabled editor follows its editor, Dark's is fixed.
    struct Tinted : TkqColorSolarizedDark {
        TColor editor_background() const override { return kq_rgb(0x010203); }
    };
    struct TintedDark : TkqColorDark {
        TColor editor_background() const override { return kq_rgb(0x010203); }
    };
    EXPECT_EQ(theme("solarized_dark").editor_disabled_background(), hex("#002B35"));
    EXPECT_EQ(Tinted().editor_disabled_background(), hex("#010203"));
    // Dark gives its disabled editor a colour of its own, so changing the editor colour must leave
    // it at #101010.
    EXPECT_EQ(TintedDark().editor_disabled_background(), hex("#101010"));
}

TEST_F(Colors, SelectedImageBorderAndCaretPopupRows)
{
    // The row_mouse and white_mouse columns are expected when the role is asked with true, the
    // keyboard columns when it is asked with false.
    struct Case {
        const char *key;
        const char *border;
        const char *row_mouse;
        const char *row_keyboard;
        bool white_mouse;
        bool white_keyboard;
    };
    // Icon colour can't be derived from the light or dark kind of a theme: light has white icons
    // on its keyboard row but not on its mouse row, while ayu_light, with two pale rows, has none.
    const Case cases[] = {
        {"light", "#377BFF", "#EDEDED", "#377BFF", false, true},
        {"dark", "#377BFF", "#424242", "#377BFF", true, true},
        {"solarized_light", "#377BFF", "#DAD3B7", "#A59B6A", false, true},
        {"solarized_dark", "#2E95A0", "#115669", "#2E95A0", true, true},
        {"summer_rain", "#3D9EA4", "#AED5D4", "#3D9EA4", false, true},
        {"dracula", "#2F66CA", "#3E434F", "#2F66CA", true, true},
        {"ayu_light", "#377BFF", "#D2DDE7", "#B3D0E6", false, false},
        {"ayu_dark", "#B3D0E6", "#405169", "#36475F", true, true},
        {"deep_sea", "#2378E1", "#BBD1EA", "#2378E1", false, true},
        {"nord", "#8FBCBB", "#505B71", "#505B71", true, true},
    };
    for (const Case &c : cases) {
        const TkqColor &t = theme(c.key);
        // Adds the theme key to a failure message, which otherwise would show only the colours.
        SCOPED_TRACE(c.key);
        EXPECT_EQ(t.editor_image_selected_border(), hex(c.border));
        EXPECT_EQ(t.insight_selected_row_background(true), hex(c.row_mouse));
        EXPECT_EQ(t.insight_selected_row_background(false), hex(c.row_keyboard));
        EXPECT_EQ(t.insight_selected_row_icon_white(true), c.white_mouse);
        EXPECT_EQ(t.insight_selected_row_icon_white(false), c.white_keyboard);
        // Not in the table because it is a relation that holds in every theme, whatever the
        // colour.
        EXPECT_EQ(t.sheet_card_selected_focus_text(), t.button_hover_text());
    }
}

TEST_F(Colors, OpacitiesOfDerivedThemes)
{
    // An output argument reused by all calls below, so each opacity has to be checked before the
    // next call overwrites it.
    int alpha = 0;
    EXPECT_EQ(theme("solarized_dark").sheet_card_selected_text(alpha), hex("#FFFFFF"));
    // 204 of 255 is 80 percent.
    EXPECT_EQ(alpha, 204);
    // A changed opacity role becomes opaque; a kept one stays translucent.
    EXPECT_EQ(theme("nord").group_button_highlight_background(alpha), hex("#5C687D"));
    EXPECT_EQ(alpha, 255);
    EXPECT_EQ(theme("nord").sheet_card_plus(alpha), hex("#FFFFFF"));
    EXPECT_EQ(alpha, 38);
    EXPECT_EQ(theme("summer_rain").statistics_ontop_background(alpha), hex("#000000"));
    EXPECT_EQ(alpha, 26);
    // Summer Rain's card text is faint on its card, as the theme defines it.
    EXPECT_EQ(theme("summer_rain").sheet_card_text(alpha), hex("#ACCBCC"));
    // The previous call left 26 here, so 255 proves that an opaque role writes its opacity too.
    EXPECT_EQ(alpha, 255);
}

namespace {

// Settings stored in memory.
class MemoryInfoStore : public TkqInfoStore
{
public:
    QString load_info(const QString &key) override { return m_values.value(key); }
    QString load_info_def(const QString &key, const QString &def_val) override
    {
        // A stored empty string counts as missing and gives the default.
        const QString v = m_values.value(key);
        return v.isEmpty() ? def_val : v;
    }
    int load_info_int(const QString &key, int def_val) override
    {
        bool ok = false;
        const int v = m_values.value(key).toInt(&ok);
        // Missing or non-numeric text gives the default, while a stored "0" is a real value and is
        // returned as 0.
        return ok ? v : def_val;
    }
    // Booleans are read as numbers, which fits the "1" and "0" that save_info writes. Text such as
    // "true" would not parse and would give the default.
    bool load_info_bool(const QString &key, bool def_val) override { return load_info_int(key, def_val) != 0; }
    void save_info(const QString &key, const QString &value) override { m_values[key] = value; }
    void save_info(const QString &key, int value) override { m_values[key] = QString::number(value); }
    void save_info(const QString &key, bool value) override { m_values[key] = value ? "1" : "0"; }

private:
    QHash<QString, QString> m_values;
};

} // namespace

TEST_F(Colors, SettingsApplyTheirThemeToTheColours)
{
    PaletteGuard palette;
    QPalette light = QGuiApplication::palette();
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, Qt::black);
    QGuiApplication::setPalette(light);
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Code that looks for the session bus finds no address during this test. The old value is kept
    // and put back at the end.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    MemoryInfoStore store;
    store.save_info("theme_mode", 2);
    store.save_info("theme_dark", QStringLiteral("nord"));
    // Not a registered key because of its capital letter; the options must answer "light" for it,
    // as checked below.
    store.save_info("theme_light", QStringLiteral("Dark"));
    // The order matters: the store goes in first, any existing options object is dropped, and the
    // colours become the registry. Only then may option() build a new object from these settings.
    set_info_store(&store);
    free_option();
    register_ui_theme_registry();
    EXPECT_EQ(&theme_registry(), &colors());

    // Called for its side effect: creating the options applies the saved theme. Mode 2 selects the
    // dark choice, nord.
    option();
    EXPECT_EQ(colors().cur_theme(), "nord");
    EXPECT_EQ(option().theme_light(), "light");

    option().set_theme_mode(1);
    EXPECT_EQ(colors().cur_theme(), "light");
    // Mode 1 is active, so a new light choice takes effect at once, without another mode change.
    option().set_theme_light("ayu_light");
    EXPECT_EQ(colors().cur_theme(), "ayu_light");
    // Several switches have happened by now, so only the presence of the message is checked, not
    // the count.
    EXPECT_TRUE(delivered().contains(MSG_THEME_CHANGED));

    // The options go before the store they were loaded from, which is a local of this test.
    free_option();
    unset_info_store(&store);
    reset_colors();
    // Back to core's own registry.
    EXPECT_NE(dynamic_cast<TkqBuiltinThemeRegistry *>(&theme_registry()), nullptr);
    if (!bus.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

} // namespace colors_test
