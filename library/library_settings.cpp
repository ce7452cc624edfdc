#include "library/library_settings.h"

#include "library/database.h"

// SEAM(settings): read from the info store under the settings' keys and
// defaults until the settings object is merged; then these return
// option().show_fav() and its neighbours.

bool setting_show_fav()
{
    return db().load_info_bool(QStringLiteral("show_fav"), true);
}

bool setting_show_introduction()
{
    return db().load_info_bool(QStringLiteral("show_intro"), true);
}

bool setting_select_tavlo_on_start()
{
    return db().load_info_bool(QStringLiteral("select_tavlo_on_start"), false);
}
