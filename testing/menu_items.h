#pragma once
// What a test sees of a popup menu.

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

// The names of the menu's shown top-level items (unnamed separators left
// out).
inline QSet<QString> shown_menu_items(const QMenu *menu)
{
    QSet<QString> names;
    for (QAction *item : menu->actions()) {
        if (item->isVisible() && !item->objectName().isEmpty())
            names << item->objectName();
    }
    return names;
}
