// The AI menus the editor views build through the editor's AI seam: from
// the catalogue once the assistant is registered, from the stand-in
// before.

#include "ai/ai.h"

#include "core/options.h"
#include "editor/ai_services.h"

#include <QtWidgets/QMenu>

#include <gtest/gtest.h>

namespace ai_editor_menus_test {

QStringList ai_menus_feature_ids(QMenu *menu)
{
    QStringList ids;
    for (QAction *item : menu->actions())
        ids << (item->isSeparator() ? QStringLiteral("-") : item->data().toString());
    return ids;
}

TEST(AIEditorMenus, CatalogueMenusCarryTheirFeatureIds)
{
    finalize_ai();
    // Before the assistant: the stand-in's one editor and one chat feature.
    IkqAIServices &stand_in = ai_services_or_stand_in();
    EXPECT_EQ(stand_in.get_ai_menu_list("nivra_ai"), QStringList({"ai_summary", "-", "ai_fixspelling"}));
    EXPECT_EQ(stand_in.get_result_at_by_ai_type(stand_in.get_ai_type_by_feature_id("ai_fixspelling"), "editor"),
              "chat");
    EXPECT_FALSE(stand_in.check_ai_privacy());

    start_ai();
    IkqAIServices &ai = ai_services_or_stand_in();
    ASSERT_EQ(&ai, ai_services_link());
    EXPECT_EQ(ai.get_ai_menu_list("nivra_ai_full_empty"), get_ai().subitems().value("nivra_ai_full_empty"));
    QMenu root;
    QStringList clicked;
    ai.create_ai_menu_items(&root, get_ai().subitems().value("nivra_ai"), [&](const QString &id) { clicked << id; });
    EXPECT_EQ(ai_menus_feature_ids(&root), get_ai().subitems().value("nivra_ai"));
    // A submenu's leaves carry theirs too, and a click names its feature.
    QAction *polish = nullptr;
    for (QAction *item : root.actions())
        if (item->data().toString() == "ai_polish")
            polish = item;
    ASSERT_TRUE(polish && polish->menu());
    EXPECT_EQ(ai_menus_feature_ids(polish->menu()), get_ai().subitems().value("ai_polish"));
    polish->menu()->actions().first()->trigger();
    EXPECT_EQ(clicked, QStringList({"ai_polish_light"}));

    TkqStringArray history;
    EXPECT_EQ(ai.get_history(history), get_ai().get_history(history));
    finalize_ai();
    free_option();
}

} // namespace ai_editor_menus_test
