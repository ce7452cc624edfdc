// Stands in for the main program in the launcher tests. It logs to the file
// $NIVRA_FAKE_LOG, one line per fact:
//   start <pid> <uid> <gid> <groups, comma separated> <argc>
//   arg <the argument's bytes, percent-encoded>
//   busy                  (another instance holds the lock; it ends)
//   ready                 (it holds the lock and listens on the channel)
//   text <the text as UTF-8, percent-encoded>
// On "quit" it ends after $NIVRA_FAKE_QUIT_MS milliseconds (0 when unset),
// never when that is negative; in any case after a minute.
#include "platform/instance_lock.h"
#include "platform/ipc.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

namespace {

void log_line(const QByteArray &line)
{
    const QByteArray path = qgetenv("NIVRA_FAKE_LOG");
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    const QByteArray text = line + '\n';
    (void)!::write(fd, text.constData(), size_t(text.size()));
    ::close(fd);
}

} // namespace

int main(int argc, char **argv)
{
    gid_t groups[256];
    const int count = ::getgroups(256, groups);
    QByteArrayList group_list;
    for (int i = 0; i < count; ++i)
        group_list.append(QByteArray::number(groups[i]));
    log_line("start " + QByteArray::number(::getpid()) + ' ' + QByteArray::number(::getuid()) + ' ' +
             QByteArray::number(::getgid()) + ' ' + (group_list.isEmpty() ? "-" : group_list.join(',')) + ' ' +
             QByteArray::number(argc - 1));
    for (int i = 1; i < argc; ++i)
        log_line("arg " + QByteArray(argv[i]).toPercentEncoding());
    if (!take_instance_lock(QStringLiteral("nivra"))) {
        log_line("busy");
        return 0;
    }
    QCoreApplication app(argc, argv);
    const int quit_ms =
        qEnvironmentVariableIsSet("NIVRA_FAKE_QUIT_MS") ? qEnvironmentVariableIntValue("NIVRA_FAKE_QUIT_MS") : 0;
    TkqIPC ipc;
    ipc.SetIPCName(QStringLiteral("NIVRAPROWINIPC"));
    ipc.SetOnTextMsgRecieved([&](QObject *, const QString &text) {
        log_line("text " + text.toUtf8().toPercentEncoding());
        if (text == QLatin1String("quit") && quit_ms >= 0)
            QTimer::singleShot(quit_ms, &app, &QCoreApplication::quit);
    });
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    log_line("ready");
    return app.exec();
}
