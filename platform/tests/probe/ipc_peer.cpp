// A second program for the channel tests:
//   ipc_peer listen <name> [hang|answer <text>]
//       prints "ready", then "text <count> <digest>" for each text received
//       (its UTF-16 code units); with "hang" it never returns from the
//       handler, with "answer" it answers queries with the text. Ends when
//       its standard input closes.
//   ipc_peer send <name> <text>
//       sends the text and exits.
//   ipc_peer raw-as <uid> <socket path> <text>
//       (as root) connects to the socket as that user and sends a text
//       frame by hand; prints "acked" or "dropped".
#include "platform/ipc.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QSocketNotifier>

#include <cstdio>
#include <cstring>

#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The number of UTF-16 code units and a digest of them: a short line even
// for a long text, which the pipe takes without waiting for the reader.
QString units_digest(const QString &text)
{
    const QByteArray units(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return QString::number(text.size()) + u' ' +
           QString::fromLatin1(QCryptographicHash::hash(units, QCryptographicHash::Sha256).toHex());
}

int raw_as(uid_t uid, const char *path, const QString &text)
{
    // The effective user is what the receiver sees; the file-system user
    // stays root so the private folder can still be entered.
    if (::seteuid(uid) != 0)
        return 4;
    ::setfsuid(0);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        std::puts("no connection");
        return 5;
    }
    const quint32 head[2] = {1, quint32(text.size() * 2)};
    ::send(fd, head, sizeof head, MSG_NOSIGNAL);
    ::send(fd, text.utf16(), size_t(text.size() * 2), MSG_NOSIGNAL);
    char ack = 0;
    std::puts(::recv(fd, &ack, 1, 0) == 1 ? "acked" : "dropped");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "raw-as") == 0)
        return raw_as(uid_t(std::atoi(argv[2])), argv[3], QString::fromUtf8(argv[4]));
    if (argc < 3)
        return 2;
    QCoreApplication app(argc, argv);
    const QString mode = QString::fromLocal8Bit(argv[1]);
    TkqIPC ipc;
    ipc.SetIPCName(QString::fromUtf8(argv[2]));
    if (mode == "send" && argc == 4) {
        ipc.SendTextMessage(QString::fromUtf8(argv[3]));
        return 0;
    }
    if (mode != "listen")
        return 2;
    const QString option = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QString answer = argc > 4 ? QString::fromUtf8(argv[4]) : QString();
    ipc.SetOnTextMsgRecieved([&](QObject *, const QString &text) {
        std::printf("text %s\n", qPrintable(units_digest(text)));
        std::fflush(stdout);
        if (option == "hang") {
            char buffer[64];
            while (::read(0, buffer, sizeof buffer) > 0) {
            }
            ::_exit(0);
        }
    });
    if (option == "answer")
        ipc.SetOnGetTextMsg([&](QObject *, qint32, QString &msg) { msg = answer; });
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(0, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
