#pragma once
// Saves what a view paints in the Light and the Dark theme under
// build/library_views/screenshots, named after the shot, the device pixel
// ratio (when not 1) and the theme; leaves the Light theme on.

#include "core/display_utils.h"
#include "ui/base_view.h"
#include "ui/colors.h"
#include "ui/images.h"
#include "ui/menus.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtWidgets/QMenu>

#include <algorithm>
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

// The view with its context menu open beside it and one submenu open beside
// the menu, in Light and Dark (the menus are grabbed, the view rendered).
inline void save_menu_screenshots(TkqBaseView *view, QMenu *menu, QMenu *sub, const QString &name)
{
    const QString folder = QStringLiteral(NIVRA_LIBRARY_VIEWS_OUT_DIR) + "/screenshots";
    QDir().mkpath(folder);
    for (const char *theme : {"light", "dark"}) {
        colors().set_theme_silently(QString::fromLatin1(theme));
        images().reload_for_theme();
        menu_utils().theme_changed();
        view->theme_changed();
        menu->popup(QPoint(40, 40));
        QCoreApplication::processEvents();
        menu->setActiveAction(sub->menuAction());
        sub->popup(QPoint(40 + menu->width(), 40));
        QCoreApplication::processEvents();
        const QImage shown = view->render();
        const QImage main = menu->grab().toImage();
        const QImage side = sub->grab().toImage();
        const int sub_top = 40 + menu->actionGeometry(sub->menuAction()).top();
        QImage shot(shown.width() + main.width() + side.width() + 40,
                    std::max({shown.height(), main.height() + 40, side.height() + sub_top}),
                    QImage::Format_ARGB32);
        shot.fill(tcolor_to_qcolor(colors().library_background()));
        {
            QPainter p(&shot);
            p.drawImage(0, 0, shown);
            p.drawImage(shown.width() + 10, 40, main);
            p.drawImage(shown.width() + main.width() + 20, sub_top, side);
        }
        EXPECT_TRUE(shot.save(folder + "/" + name + "_" + theme + ".png"));
        sub->hide();
        menu->hide();
    }
    colors().set_theme_silently("light");
    images().reload_for_theme();
    menu_utils().theme_changed();
    view->theme_changed();
}
