// The fake blog's XML-RPC endpoint as a program, for journeys that publish
// from the real program: on a free loopback port until SIGINT, SIGTERM or
// SIGHUP, or until the one who started it ends.
//
//   fake_blog STATE_DIR
//
// Writes STATE_DIR/blog.json once it serves ({"site", "endpoint",
// "username", "password", "title"}), and after every request the log so far
// to STATE_DIR/requests.json: {"requests": [{"method", "path", "body"}],
// "uploads": [{"name", "type", "size", "sha256", "media_id"}]}.

#include "testing/fake_xmlrpc.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QSaveFile>

#include <nlohmann/json.hpp>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <utility>

#include <unistd.h>

namespace {

bool blog_write(const QString &name, const std::string &text)
{
    QSaveFile file(name);
    const QByteArray bytes = QByteArray::fromStdString(text);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

std::string blog_log(const FakeXmlRpc &blog)
{
    nlohmann::json log;
    log["requests"] = nlohmann::json::array();
    for (const FakeXmlRpc::Request &r : blog.requests())
        log["requests"].push_back({{"method", r.method_name}, {"path", r.path}, {"body", r.body}});
    log["uploads"] = nlohmann::json::array();
    for (const FakeXmlRpc::Upload &u : blog.uploads()) {
        const QByteArray digest =
            QCryptographicHash::hash(QByteArray::fromStdString(u.bytes), QCryptographicHash::Sha256).toHex();
        log["uploads"].push_back({{"name", u.name},
                                  {"type", u.type},
                                  {"size", u.bytes.size()},
                                  {"sha256", digest.toStdString()},
                                  {"media_id", u.media_id}});
    }
    return log.dump(2);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake_blog STATE_DIR\n");
        return 2;
    }
    const QString state = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!QDir().mkpath(state)) {
        std::fprintf(stderr, "fake blog: cannot make %s\n", argv[1]);
        return 1;
    }
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 0;

    FakeXmlRpc blog;
    const nlohmann::json info = {{"site", blog.site_url()},
                                 {"endpoint", blog.url()},
                                 {"username", blog.username},
                                 {"password", blog.password},
                                 {"title", blog.blog_title}};
    if (!blog_write(state + "/blog.json", info.dump(2)) || !blog_write(state + "/requests.json", blog_log(blog))) {
        std::fprintf(stderr, "fake blog: cannot write into %s\n", qPrintable(state));
        return 1;
    }
    std::printf("Fake blog: %s\n", blog.site_url().c_str());
    std::fflush(stdout);

    std::pair<size_t, size_t> logged{0, 0};
    int stopped_by = 0;
    while (stopped_by <= 0) {
        const std::pair<size_t, size_t> count{blog.requests().size(), blog.uploads().size()};
        if (count != logged) {
            logged = count;
            blog_write(state + "/requests.json", blog_log(blog));
        }
        const timespec round{0, 100 * 1000 * 1000};
        stopped_by = sigtimedwait(&stops, nullptr, &round);
    }
    blog_write(state + "/requests.json", blog_log(blog));
    return 0;
}
