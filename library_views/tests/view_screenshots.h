#pragma once
// Saves what a view paints in the Light and the Dark theme under
// build/library_views/screenshots, named after the shot, the device pixel
// ratio (when not 1) and the theme; leaves the Light theme on.

#include "ui/base_view.h"
#include "ui/colors.h"
#include "ui/images.h"

#include <QtCore/QDir>
#include <gtest/gtest.h>

inline void save_view_screenshots(TkqBaseView *view, const QString &name)
{
    const QString folder = QStringLiteral(NIVRA_LIBRARY_VIEWS_OUT_DIR) + "/screenshots";
    QDir().mkpath(folder);
    const qreal dpr = view->devicePixelRatioF();
    const QString density = dpr > 1.01 ? QStringLiteral("_dpr%1").arg(dpr) : QString();
    for (const char *theme : {"light", "dark"}) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        images().reload_for_theme();
        view->theme_changed();
        EXPECT_TRUE(view->render().save(folder + "/" + name + density + "_" + theme + ".png"));
    }
    colors().set_theme_silently("light");
    images().reload_for_theme();
    view->theme_changed();
}
