/*
 * Answers three keys with fixed English texts whatever the language setting; "#device" and "#time"
 * are returned as they stand.
 */
#include "core/lang_res_seam.h"

QString seam_ui_text(const QString &key)
{
    if (key == QLatin1String("nivra_footer"))
        return QStringLiteral("Created in Nivra");
    if (key == QLatin1String("conflict_comment"))
        return QStringLiteral("Copy of the sheet edited on \"#device\" on #time");
    if (key == QLatin1String("my_pc"))
        return QStringLiteral("My PC");
    return QString();
}

void seam_reload_ui_texts()
{
}
