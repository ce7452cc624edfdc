#pragma once
// Tells the program when the desktop's light or dark choice may have
// changed: the desktop portal's "color-scheme" setting changed, or the
// application palette did. Receivers re-read is_system_dark_mode.

#include <QtCore/QObject>

class QDBusVariant;

class TkqSystemThemeWatcher : public QObject
{
    Q_OBJECT
public:
    // Lives on the main thread.
    explicit TkqSystemThemeWatcher(QObject *parent = nullptr);

signals:
    void system_theme_changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void portal_setting_changed(const QString &name_space, const QString &key, const QDBusVariant &value);
};
