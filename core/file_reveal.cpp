/*
 * Turns a path into an absolute one and hands it to the first taker: a set handler, then the
 * session bus, then the desktop's URL opener with the parent folder.
 */
#include "core/file_reveal.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtGui/QDesktopServices>

namespace {

std::function<void(const QString &)> &reveal_handler()
{
    // Built on first use, so a handler can be set even during static initialization.
    static std::function<void(const QString &)> handler;
    return handler;
}

} // namespace

void set_file_reveal_handler(std::function<void(const QString &path)> handler)
{
    reveal_handler() = std::move(handler);
}

bool reveal_file_in_file_manager(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links, so a link whose target is gone gives false.
    if (path.isEmpty() || !info.exists())
        return false;
    // Another process has its own working folder, where a relative path could name something else.
    const QString absolute = info.absoluteFilePath();
    if (reveal_handler()) {
        reveal_handler()(absolute);
        return true;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                                           QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
        // Blocks the caller for up to 3 seconds; an error or timeout falls through to the folder.
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}
