/*
 * Keeps the pointer to the registered assistant, and a small fixed catalogue that answers menu and
 * feature questions without one. ai_services_or_stand_in chooses between the two, so its callers
 * have an object to call in either case. The menu builder asks the virtual get_ai_menu_list for
 * its entries, so an assistant that overrides the list changes the submenus too.
 */
#include "editor/ai_services.h"

namespace {

IkqAIServices *g_ai_services_link = nullptr; // main thread only

} // namespace

IkqAIServices *ai_services_link()
{
    return g_ai_services_link;
}

void set_ai_services_link(IkqAIServices *services)
{
    g_ai_services_link = services;
}

// ---- AI menus and history -----------------------------------------------------

#include "core/lang_res.h"
#include "ui/menus.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

namespace {

struct StandInAIFeature {
    const char *feature_id;
    const char *ai_type;
    const char *result_at;
};

// The lookups below scan these rows by id or by type and stop at the first match, so both must
// stay unique.
const StandInAIFeature kStandInAIFeatures[] = {
    {"ai_summary", "summary", "editor"},
    {"ai_fixspelling", "fixspelling", "chat"},
};

TkqStringArray stand_in_ai_menu_list(const QString &list_name)
{
    if (list_name == QLatin1String("nivra_ai"))
        return {QStringLiteral("ai_summary"), QStringLiteral("-"), QStringLiteral("ai_fixspelling")};
    if (list_name == QLatin1String("nivra_ai_at_empty"))
        return {QStringLiteral("ai_summary"), QStringLiteral("ai_fixspelling")};
    if (list_name == QLatin1String("nivra_ai_full_empty"))
        return {QStringLiteral("ai_summary")};
    // An unknown name gives an empty list. create_ai_menu_items relies on this: it passes feature
    // ids here too, and an empty answer marks the entry as a leaf.
    return {};
}

} // namespace

TkqStringArray IkqAIServices::get_ai_menu_list(const QString &list_name)
{
    return stand_in_ai_menu_list(list_name);
}

void IkqAIServices::create_ai_menu_items(QMenu *root, const TkqStringArray &feature_ids,
                                         const std::function<void(const QString &feature_id)> &on_click)
{
    if (!root)
        return;
    for (const QString &entry : feature_ids) {
        auto *item = new QAction(root);
        root->addAction(item);
        if (entry == QLatin1String("-")) {
            menu_utils().init_menuitem(item, QStringLiteral("-"));
            continue;
        }
        item->setData(entry);
        // An entry that names a list becomes a submenu filled by the same method. The lists must
        // not contain themselves, directly or through others, or the recursion has no end.
        const TkqStringArray children = get_ai_menu_list(entry);
        if (!children.isEmpty()) {
            auto *sub = new QMenu(root);
            item->setMenu(sub);
            menu_utils().init_menuitem(item, lang_res().get(entry));
            create_ai_menu_items(sub, children, on_click);
            continue;
        }
        menu_utils().init_menuitem(item, lang_res().get(entry));
        // Entry and handler are captured by copy because the click comes after this call has
        // returned.
        if (on_click)
            QObject::connect(item, &QAction::triggered, item, [entry, on_click] { on_click(entry); });
    }
}

int IkqAIServices::get_history(TkqStringArray &history)
{
    // Cleared so that the caller's old entries do not outlive a count of zero.
    history.clear();
    return 0;
}

QString TkqStandInAIServices::get_ai_type_by_feature_id(const QString &feature_id)
{
    for (const StandInAIFeature &f : kStandInAIFeatures)
        if (feature_id == QLatin1String(f.feature_id))
            return QString::fromLatin1(f.ai_type);
    return QString();
}

QString TkqStandInAIServices::get_feature_id_by_ai_type(const QString &ai_type)
{
    for (const StandInAIFeature &f : kStandInAIFeatures)
        if (ai_type == QLatin1String(f.ai_type))
            return QString::fromLatin1(f.feature_id);
    return QString();
}

QString TkqStandInAIServices::get_command_by_feature_id(const QString &feature_id)
{
    // The type lookup serves as the test for a known id, so an unknown one never reaches the
    // language texts.
    return get_ai_type_by_feature_id(feature_id).isEmpty() ? QString() : lang_res().get(feature_id);
}

QString TkqStandInAIServices::get_result_at_by_ai_type(const QString &ai_type, const QString &from)
{
    for (const StandInAIFeature &f : kStandInAIFeatures)
        if (ai_type == QLatin1String(f.ai_type))
            return QString::fromLatin1(f.result_at);
    return from;
}

IkqAIServices &ai_services_or_stand_in()
{
    // Made on the first call and kept until the program ends, so the reference stays valid. The
    // link is read on each call, and a later registration takes effect from the next one.
    static TkqStandInAIServices stand_in;
    IkqAIServices *link = ai_services_link();
    return link ? *link : stand_in;
}
