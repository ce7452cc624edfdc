/*
 * Pins down the AI catalogue: how feature ids, AI types, slash commands and menus map onto each
 * other, and which display names the models have. The tests read the tables through get_ai() and
 * compare them with literal English texts, so they rely on the default language being active. The
 * fixture discards the AI object around each test, so each starts from newly built tables. The
 * menu test goes further and clicks every item, checking which id arrives at the handler.
 */
#include "ai/ai.h"

#include "core/ai_models.h"
#include "core/lang_res.h"
#include "core/tests/event_loop_wait.h"
#include "ui/menus.h"

#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

namespace ai_catalogue_test {

struct Fixture : ::testing::Test {
    // Drops an object that earlier code in the same process may have left behind; the next
    // get_ai() then builds a new one.
    void SetUp() override { finalize_ai(); }
    void TearDown() override
    {
        // The menu test hands menu_utils() a QMenu that lives on its stack, so that state must not
        // carry over into the next test.
        finalize_ai();
        reset_menu_utils();
    }
};

// One line per item: depth, caption, then "sep", "sub" or the feature id a
// click delivers to the handler ("none" when nothing arrives).
void dump_ai_menu(QMenu *menu, int depth, QStringList &out, QString &clicked)
{
    for (QAction *action : menu->actions()) {
        const QString indent(depth * 2, QLatin1Char(' '));
        if (action->isSeparator()) {
            out << indent + QStringLiteral("-");
            continue;
        }
        if (action->menu()) {
            out << indent + action->text() + QStringLiteral(" >");
            // Cleared before each click, so an id left over from the item before can't pass for
            // this one's.
            clicked.clear();
            action->trigger();
            EXPECT_TRUE(clicked.isEmpty()) << "a parent has no handler: " << action->text().toStdString();
            // Each level indents by two more spaces, which is how the expected list shows what
            // belongs to which submenu.
            dump_ai_menu(action->menu(), depth + 1, out, clicked);
            continue;
        }
        clicked.clear();
        action->trigger();
        out << indent + action->text() + QStringLiteral(" = ") + (clicked.isEmpty() ? QStringLiteral("none") : clicked);
    }
}

} // namespace ai_catalogue_test

using AICatalogue = ai_catalogue_test::Fixture;

TEST_F(AICatalogue, LooksUpTypesPlacesAndEmptyRules)
{
    TkqAI &ai = get_ai();
    struct Case {
        QString feature_id, ai_type;
    };
    // The ids do not turn into types by a fixed rule: ai_polish_light gives "polish", and ask_ai
    // gives "chat". Ids that only open a submenu, such as ai_polish, have no type and give an
    // empty string, just like unknown ones.
    for (const Case &c : {Case{"ai_polish_light", "polish"},
                          Case{"ai_polish_deep", "polish_deep"},
                          Case{"ask_ai", "chat"},
                          Case{"ai_changestyle_bz", "change_style_bz"},
                          Case{"ai_translate_ind", "translate_ind"},
                          Case{"ai_polish", ""},
                          Case{"ai_changestyle_selfmedia", ""},
                          Case{"nivra_ai", ""},
                          Case{"no_such", ""}})
        EXPECT_EQ(ai.get_ai_type_by_feature_id(c.feature_id), c.ai_type) << c.feature_id.toStdString();

    EXPECT_EQ(ai.get_feature_id_by_ai_type("polish"), "ai_polish_light");
    EXPECT_EQ(ai.get_feature_id_by_ai_type("chat"), "ask_ai");
    // "polish_light" looks like a type derived from the feature id, but the type is "polish", so
    // the lookup has to come back empty.
    EXPECT_EQ(ai.get_feature_id_by_ai_type("polish_light"), "");

    struct Place {
        QString ai_type, from, place;
    };
    // Three kinds of answer: chat and unknown types stay where the request came from, review-like
    // types go to the chat even from the editor, and text-producing types go to the editor even
    // from the chat.
    for (const Place &p : {Place{"chat", "editor", "editor"},
                           Place{"chat", "chat", "chat"},
                           Place{"fixspelling", "editor", "chat"},
                           Place{"ai_review", "editor", "chat"},
                           Place{"chat_shendu", "editor", "chat"},
                           Place{"polish", "chat", "editor"},
                           Place{"brainstorm", "chat", "editor"},
                           Place{"unknown_type", "chat", "chat"},
                           Place{"unknown_type", "editor", "editor"}})
        EXPECT_EQ(ai.get_result_at_by_ai_type(p.ai_type, p.from), p.place)
            << p.ai_type.toStdString() << " from " << p.from.toStdString();

    // Whether a type may run without any text; an unknown type counts as one that may not.
    for (const QString type : {"chat", "brainstorm"})
        EXPECT_TRUE(ai.get_ai_type_allows_empty(type)) << type.toStdString();
    for (const QString type : {"polish", "outline", "txt2img_featured", "unknown_type"})
        EXPECT_FALSE(ai.get_ai_type_allows_empty(type)) << type.toStdString();
}

TEST_F(AICatalogue, SlashCommandsInEnglish)
{
    TkqAI &ai = get_ai();
    struct Case {
        QString command, feature_id;
    };
    // The lookup tolerates a space after the separator, another form of the separator and
    // different letter case. It does not tolerate extra text: the menu caption "Brainstorm
    // Ideas..." finds nothing, while the command without dots does. "Ask AI" and a group name
    // alone are no commands.
    for (const Case &c :
         {Case{"Polish & Refine:Light", "ai_polish_light"},
          Case{"Polish & Refine: Light", "ai_polish_light"},
          Case{QString::fromUtf8("Polish & Refine\xEF\xBC\x9ALight"), "ai_polish_light"},
          Case{"Fix Spelling & Grammar", "ai_fixspelling"},
          Case{"Brainstorm Ideas", "ai_brainstorm"},
          Case{"Change Tone: Humor", "ai_changestyle_humor"},
          Case{QString::fromUtf8("Change Tone:\xE5\x85\xAC\xE4\xBC\x97\xE5\x8F\xB7"), "ai_changestyle_gzh"},
          Case{"Change Tone:Bilibili", "ai_changestyle_bz"},
          Case{"Shorten Text", "ai_shorten"},
          Case{"Translate: Dutch", "ai_translate_nld"},
          Case{"Write for Image:Story", "ai_img2txt_story"},
          Case{"Image for Text:Featured", "ai_txt2img_featured"},
          Case{"generate OUTLINE", "ai_outline"},
          Case{"Brainstorm Ideas...", ""},
          Case{"Ask AI", ""},
          Case{"Polish & Refine", ""}}) {
        EXPECT_EQ(ai.get_feature_id_by_command(c.command), c.feature_id) << c.command.toStdString();
    }

    // is_command is stricter than the lookup above: it allows one leading slash at most and minds
    // the case. TkqAI::clone_messages_list drops user messages by this test, so loosening it would
    // also change which messages are kept as context.
    EXPECT_TRUE(ai.is_command("/Generate Outline"));
    EXPECT_TRUE(ai.is_command("Generate Outline"));
    EXPECT_FALSE(ai.is_command("/generate outline"));
    EXPECT_FALSE(ai.is_command("//Generate Outline"));

    // The way back yields one fixed spelling, with a plain colon and no space, and an empty string
    // for ids without a command.
    EXPECT_EQ(ai.get_command_by_feature_id("ai_polish_light"), "Polish & Refine:Light");
    EXPECT_EQ(ai.get_command_by_feature_id("ai_changestyle_dy"),
              QString::fromUtf8("Change Tone:\xE6\x8A\x96\xE9\x9F\xB3"));
    EXPECT_EQ(ai.get_command_by_feature_id("ai_summary"), "Generate Summary");
    EXPECT_EQ(ai.get_command_by_feature_id("ask_ai"), "");
    EXPECT_EQ(ai.get_command_by_feature_id("ai_polish"), "");
}

TEST_F(AICatalogue, ALanguageSwitchReplacesTheCommands)
{
    // The order matters: the reader names the language, apply_lang() loads its texts, and
    // update_commands() rebuilds the tables from them.
    set_language_reader([] { return QStringLiteral("zh_cn"); });
    lang_res().apply_lang();
    TkqAI &ai = get_ai();
    ai.update_commands();
    // Built from the loaded texts instead of a literal, so a reworded translation does not break
    // the test.
    const QString chinese_light = lang_res().get("ai_polish") + ":" + lang_res().get("ai_polish_light");
    // Shows that the switch took effect; if the texts were still English, the checks after it
    // would prove nothing.
    EXPECT_NE(chinese_light, "Polish & Refine:Light");
    EXPECT_EQ(ai.get_feature_id_by_command(chinese_light), "ai_polish_light");
    EXPECT_TRUE(ai.is_command("/" + lang_res().get("ai_outline")));
    // The old language's commands must be gone, not kept beside the new ones.
    EXPECT_FALSE(ai.is_command("/Generate Outline"));
    EXPECT_EQ(ai.get_feature_id_by_command("Polish & Refine:Light"), "");

    // The language is shared by the whole process, so it has to be put back for the tests that
    // follow. The checks above are EXPECT ones, which carry on after a failure, so this part is
    // still reached.
    set_language_reader(nullptr);
    lang_res().apply_lang();
    ai.update_commands();
    EXPECT_EQ(ai.get_feature_id_by_command("Polish & Refine:Light"), "ai_polish_light");
    EXPECT_EQ(ai.get_feature_id_by_command(chinese_light), "");
}

TEST_F(AICatalogue, TheMainMenuFollowsTheTables)
{
    QMenu root;
    menu_utils().init_menu(&root);
    QString clicked;
    get_ai().create_ai_menu_items(&root, get_ai().subitems().value("nivra_ai"), [&](QObject *sender) {
        // A sender of another class shows up in the dump as "?", which is not mistaken for a click
        // that never arrived.
        auto *item = dynamic_cast<TkqAIMenuItem *>(sender);
        clicked = item ? item->feature_id() : QStringLiteral("?");
    });
    QStringList dump;
    ai_catalogue_test::dump_ai_menu(&root, 0, dump, clicked);
    // The doubled "&&" is Qt's way of writing a plain ampersand in a menu text, where a single one
    // marks a shortcut letter. A line with "-" is a separator.
    const QStringList expected{
        "Ask AI = ask_ai",
        "Polish && Refine >",
        "  Light = ai_polish_light",
        "  Deep = ai_polish_deep",
        "  -",
        "  Poetic = ai_polish_poetic",
        "  Concise = ai_polish_concise",
        "Change Tone >",
        "  Formal = ai_changestyle_formal",
        "  Narrative = ai_changestyle_narrative",
        "  Humor = ai_changestyle_humor",
        "  Marketing = ai_changestyle_marketing",
        "  Storytelling = ai_changestyle_storytelling",
        "Adjust Length >",
        "  Shorten Text = ai_shorten",
        "  Expand Text = ai_expand",
        "  Extend Text = ai_extend",
        "Generate Outline = ai_outline",
        "Generate Summary = ai_summary",
        "Fix Spelling && Grammar = ai_fixspelling",
        "Translate >",
        "  English = ai_translate_eng",
        "  Korean = ai_translate_kor",
        "  Chinese = ai_translate_chs",
        "  Japanese = ai_translate_jap",
        "  Spanish = ai_translate_spa",
        "  French = ai_translate_fra",
        "  Portuguese = ai_translate_por",
        "  German = ai_translate_ger",
        "  Italian = ai_translate_ita",
        "  Dutch = ai_translate_nld",
        "  Indonesian = ai_translate_ind",
        "Brainstorm Ideas... = ai_brainstorm",
        "AI Review = ai_review",
        "Critical Reflection = chat_shendu",
    };
    // Compared as one text, so a failure prints the differing lines instead of just two unequal
    // lists.
    EXPECT_EQ(dump.join('\n').toStdString(), expected.join('\n').toStdString());
}

TEST_F(AICatalogue, RootsAndListsHoldTheirEntries)
{
    TkqAI &ai = get_ai();
    const TkqStringArray at_empty = ai.subitems().value("nivra_ai_at_empty");
    EXPECT_EQ(at_empty.first(), "ai_brainstorm");
    EXPECT_EQ(at_empty.size(), 11);
    EXPECT_EQ(ai.subitems().value("nivra_ai_full_empty"), (TkqStringArray{"ai_brainstorm", "ask_ai"}));
    EXPECT_EQ(ai_short_list(), (TkqStringArray{"ai_polish", "ai_changetone", "ai_review"}));
    // The self-media, image and picture submenus hang under no root.
    for (const QString root : {"nivra_ai", "nivra_ai_at_empty", "nivra_ai_full_empty"})
        for (const QString hidden : {"ai_changestyle_selfmedia", "ai_img2txt", "ai_txt2img"})
            EXPECT_FALSE(ai.subitems().value(root).contains(hidden)) << root.toStdString();

    TkqStringArray menus{"kept"};
    // The entries are added to the given list and the result is its full size: "kept" plus
    // ai_brainstorm is 2. ask_ai is in the nivra_ai_full_empty list but is left out here.
    EXPECT_EQ(ai.load_menu_items(true, menus), 2);
    EXPECT_EQ(menus, (TkqStringArray{"kept", "ai_brainstorm"}));
    menus.clear();
    // The main menu above has eleven top-level entries; without ask_ai, ten remain, and ai_polish
    // moves to the front.
    EXPECT_EQ(ai.load_menu_items(false, menus), 10);
    EXPECT_FALSE(menus.contains("ask_ai"));
    EXPECT_EQ(menus.first(), "ai_polish");
}

TEST_F(AICatalogue, EveryKnownModelHasADisplayName)
{
    // Runs over the list of known ids itself, so a model added there without a display name fails
    // this test.
    for (const QString &id : known_ai_model_ids())
        EXPECT_FALSE(ai_model_display_name(id).isEmpty()) << id.toStdString();
    EXPECT_EQ(ai_model_display_name("claude-fable"), "Claude Fable");
    EXPECT_EQ(ai_model_display_name("kimi-k3"), "Kimi K3");
    // An unknown id gives an empty name, not the id itself.
    EXPECT_EQ(ai_model_display_name("gpt-moon"), "");
}
