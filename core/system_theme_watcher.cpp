/*
 * Joins two sources into one signal: an event filter on the application object and a session bus
 * subscription, both set up in the constructor. Without a session bus the filter alone still
 * works.
 */
#include "core/system_theme_watcher.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVariant>

TkqSystemThemeWatcher::TkqSystemThemeWatcher(QObject *parent) : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The empty service name accepts the signal from any sender. The slot is named by its
        // signature text, so its parameter types must keep matching the signal's two strings and
        // variant.
        bus.connect(QString(),
                    QStringLiteral("/org/freedesktop/portal/desktop"),
                    QStringLiteral("org.freedesktop.portal.Settings"),
                    QStringLiteral("SettingChanged"),
                    this,
                    SLOT(portal_setting_changed(QString, QString, QDBusVariant)));
    }
}

bool TkqSystemThemeWatcher::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application sees the events of other main-thread objects too, hence the test
    // on watched.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationPaletteChange)
        emit system_theme_changed();
    return QObject::eventFilter(watched, event);
}

void TkqSystemThemeWatcher::portal_setting_changed(const QString &name_space, const QString &key, const QDBusVariant &)
{
    if (name_space == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
        emit system_theme_changed();
}

#include "moc_system_theme_watcher.cpp"
