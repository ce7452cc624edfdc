// The cloud of `make run`: the fake cloud as a small server on a loopback
// port with the demo account and the demo AI model, until SIGINT, SIGTERM or
// SIGHUP.
//
//   demo_cloud STATE_DIR
//
// It keeps its whole state in STATE_DIR/state.json (accounts with their
// tokens, every library with its sheets' documents, folders, tags,
// attachments, AI tasks and answers, notices, and the port it serves on):
// read at start, written whole and renamed into place within a fraction of
// a second of every change and at the end, so that a killed cloud loses at
// most its last moments and never the file. A state it cannot read (damaged,
// or from a later build) is refused with the reason and left as it is. At
// its next start it takes the same port again (another free one only when
// that one is taken), so a program signed in to it stays signed in.
//
// Prints the address, the demo account's e-mail and password, and every
// verification code a mail would carry (a new address, a forgotten
// password). Writes STATE_DIR/cloud.env (the program's environment
// overrides, one NAME=value a line) once it serves, and STATE_DIR/library.json
// (what the fake holds of the demo library, with every sheet's text under
// "texts" and the account's record under "user") when it ends, and at every
// SIGUSR1 while it runs. An address registered through the sign-in page gets
// the library a new account has. The folder is the user's alone (0700, its
// files 0600), and one cloud at a time serves from it.

#include "core/packed_text.h"
#include "sync/content_packing.h"
#include "testing/demo_account.h"
#include "testing/demo_ai_model.h"
#include "testing/fake_cloud.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <httplib.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <set>

#include <unistd.h>

namespace {

// Written whole to a private temporary file beside name, flushed to disk,
// then renamed over it: a reader (or the next run after a kill) sees the old
// file or the new one, never a part. Mode 0600, like everything of the
// folder.
bool demo_write(const QString &name, const QByteArray &bytes)
{
    QByteArray temporary = QFile::encodeName(name) + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool ok = true;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.constData(), QFile::encodeName(name).constData()) == 0;
    if (!ok)
        ::unlink(temporary.constData());
    return ok;
}

bool demo_is_call(const FakeCloud::Request &request, const char *call)
{
    return request.method == "POST" &&
           (request.path == std::string("/api/v1/") + call || request.path == std::string("/api/v2/") + call);
}

std::string demo_form(const FakeCloud::Request &request, const char *key)
{
    const auto it = request.form.find(key);
    return it == request.form.end() ? std::string() : it->second;
}

// Signs in as a freshly registered address to learn its user id and to
// fill its library; false while the fake has not made the account yet.
bool demo_fill_registered(FakeCloud &cloud, const std::string &email, const std::string &password)
{
    const QUrl origin(cloud.origin());
    httplib::Client client(origin.host().toStdString(), origin.port());
    client.set_read_timeout(5);
    const auto result = client.Post("/api/v1/mail/login", httplib::Params{{"email", email}, {"password", password}});
    if (!result || result->status != 200)
        return false;
    const nlohmann::json answer = nlohmann::json::parse(result->body, nullptr, false);
    if (answer.is_discarded() || answer.value("code", 0) != 200 || !answer.contains("data"))
        return false;
    const QString user_id = QString::fromStdString(answer["data"].value("user_id", std::string()));
    const QString token = QString::fromStdString(answer["data"].value("token", std::string()));
    QString error;
    if (!fill_new_library(cloud, user_id, token, &error))
        std::fprintf(stderr, "demo cloud: the library of %s: %s\n", email.c_str(), qPrintable(error));
    else
        std::printf("New account %s: its library holds the guide.\n", email.c_str());
    std::fflush(stdout);
    return true;
}

// The library as the fake holds it, and the text of each sheet as a device
// would read it: from the object store, unpacked with the account's key.
nlohmann::json demo_library_with_texts(const FakeCloud &cloud, const QString &user_id)
{
    nlohmann::json library = cloud.library(user_id);
    if (!library.is_object())
        return library;
    nlohmann::json texts = nlohmann::json::object();
    for (const auto &[id, sheet] : library["sheets"].items()) {
        std::string zip = sheet.value("zip_content", std::string());
        const nlohmann::json document =
            nlohmann::json::parse(cloud.object(user_id.toStdString() + "-" + id + ".json"), nullptr, false);
        if (document.is_object() && document.contains("data") && document["data"].is_object())
            zip = document["data"].value("zip_content", zip);
        texts[id] = unpack_text(unpack_content(QString::fromStdString(zip), user_id)).toStdString();
    }
    library["texts"] = texts;
    // The account's record (the AI consent among it).
    library["user"] = cloud.user_record(user_id);
    return library;
}

// The state as the next run reads it, with the port it serves on.
bool demo_save_state(const FakeCloud &cloud, const QString &state)
{
    nlohmann::json saved = cloud.state();
    saved["port"] = QUrl(cloud.origin()).port();
    return demo_write(state + "/state.json",
                      QByteArray::fromStdString(saved.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

// A stored state, its port, or why it cannot be used. An absent state is
// not an error: the cloud starts new.
struct DemoStored {
    bool present = false;
    nlohmann::json state;
    int port = 0;
    QString refusal;
};

DemoStored demo_read_state(const QString &state)
{
    DemoStored stored;
    QFile file(state + "/state.json");
    if (!file.exists()) {
        // A build before this one kept nothing but this look at the end;
        // the program's library beside it belongs to that cloud's account.
        if (QFileInfo::exists(state + "/library.json"))
            stored.refusal =
                QStringLiteral(
                    "%1 holds library.json from an older demo cloud, which kept no state to continue from. "
                    "Nothing was changed. Keep what you wrote by copying the demo folder (its data/ holds the library) "
                    "elsewhere; `make run-fresh` starts afresh.")
                    .arg(state);
        return stored;
    }
    stored.present = true;
    if (!file.open(QIODevice::ReadOnly)) {
        stored.refusal = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return stored;
    }
    stored.state = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    if (stored.state.is_discarded() || !stored.state.is_object()) {
        stored.refusal = QStringLiteral("%1 is damaged (not a JSON object); it is left as it is. "
                                        "`make run-fresh` starts afresh.")
                             .arg(file.fileName());
        return stored;
    }
    if (const auto port = stored.state.find("port"); port != stored.state.end() && port->is_number_integer())
        stored.port = std::clamp(port->get<int>(), 0, 65535);
    return stored;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_cloud STATE_DIR\n");
        return 2;
    }
    const QString state = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    if (!QDir().mkpath(state) || ::chmod(QFile::encodeName(state).constData(), 0700) != 0) {
        std::fprintf(stderr, "demo cloud: cannot make %s\n", argv[1]);
        return 1;
    }
    // One cloud per folder: two would write over each other's state. The
    // lock goes with the process, also a killed one.
    const int lock = ::open(QFile::encodeName(state + "/cloud.lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "demo cloud: another demo cloud serves from %s\n", qPrintable(state));
        return 1;
    }

    // Blocked before the server's threads start, so that only the wait below
    // receives them.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
        sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    // Ends with whoever started it, also one killed without a chance to
    // stop it.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 0;

    const DemoStored stored = demo_read_state(state);
    if (!stored.refusal.isEmpty()) {
        std::fprintf(stderr, "demo cloud: %s\n", qPrintable(stored.refusal));
        return 3;
    }
    FakeCloud cloud(FakeCloud::Transport::http, stored.port);
    DemoAccount account = demo_account();
    QString error;
    if (stored.present) {
        if (!cloud.load_state(stored.state, &error)) {
            std::fprintf(stderr,
                         "demo cloud: %s/state.json: %s. It is left as it is; `make run-fresh` starts afresh.\n",
                         qPrintable(state),
                         qPrintable(error));
            return 3;
        }
    } else if (!add_demo_account(cloud, account, &error)) {
        std::fprintf(stderr, "demo cloud: the demo library: %s\n", qPrintable(error));
        return 1;
    }
    use_demo_ai(cloud);
    // The set-up's own calls are no one's mail.
    cloud.clear_requests();
    if (!demo_save_state(cloud, state)) {
        std::fprintf(stderr, "demo cloud: cannot write %s/state.json\n", qPrintable(state));
        return 1;
    }
    unsigned long long saved_changes = cloud.changes();

    const QByteArray env = "NIVRA_API_ORIGIN=" + cloud.origin().toUtf8() +
                           "\nNIVRA_OBJECT_STORAGE_URL=" + cloud.object_storage_base().toUtf8() +
                           "\nNIVRA_ATTACHMENT_URL=" + cloud.attachment_base().toUtf8() +
                           "\nNIVRA_UPLOAD_URL=" + cloud.upload_url().toUtf8() + "\n";
    if (!demo_write(state + "/cloud.env", env)) {
        std::fprintf(stderr, "demo cloud: cannot write %s/cloud.env\n", qPrintable(state));
        return 1;
    }
    if (stored.port > 0 && QUrl(cloud.origin()).port() != stored.port)
        std::printf("Port %d is taken; the demo cloud moved (the program finds it through cloud.env).\n", stored.port);
    std::printf("Demo cloud:  %s (this computer only)\n"
                "  e-mail:    %s\n"
                "  password:  %s\n"
                "%s"
                "AI answers come from the demo model, not from an AI.\n"
                "Codes the cloud would mail are printed here.\n",
                qPrintable(cloud.origin()),
                account.email.c_str(),
                account.password.c_str(),
                stored.present ? qPrintable(QStringLiteral("Continues from %1/state.json.\n").arg(state)) : "");
    std::fflush(stdout);

    // Addresses a code was asked for, and the last code printed for each
    // address; registrations whose account is yet to be filled, with their
    // password. A watch is given up after some rounds (a refused request).
    struct Waiting {
        std::string value;
        int rounds = 50;
    };
    std::map<std::string, Waiting> waiting_codes;
    std::map<std::string, std::string> printed_codes;
    std::map<std::string, Waiting> registered;
    int stopped_by = 0;
    while (stopped_by <= 0) {
        // The log is read and dropped each round, so it never grows.
        for (const FakeCloud::Request &request : cloud.requests()) {
            if (demo_is_call(request, "mail"))
                waiting_codes[demo_form(request, "email")] = {};
            else if (demo_is_call(request, "mail/register"))
                registered[demo_form(request, "email")] = {demo_form(request, "password")};
        }
        cloud.clear_requests();
        // A code shows once the fake has answered the request.
        for (auto it = waiting_codes.begin(); it != waiting_codes.end();) {
            const std::string code = cloud.mail_code(it->first);
            const bool mailed = !code.empty() && code != printed_codes[it->first];
            if (mailed) {
                printed_codes[it->first] = code;
                std::printf("Mailed code for %s: %s\n", it->first.c_str(), code.c_str());
                std::fflush(stdout);
            }
            it = mailed || --it->second.rounds <= 0 ? waiting_codes.erase(it) : std::next(it);
        }
        for (auto it = registered.begin(); it != registered.end();) {
            const bool filled = demo_fill_registered(cloud, it->first, it->second.value);
            it = filled || --it->second.rounds <= 0 ? registered.erase(it) : std::next(it);
        }
        // Whatever changed in this round is on disk by the next.
        if (const unsigned long long changes = cloud.changes(); changes != saved_changes) {
            if (demo_save_state(cloud, state))
                saved_changes = changes;
            else
                std::fprintf(stderr, "demo cloud: cannot write %s/state.json\n", qPrintable(state));
        }

        const timespec round{0, 200 * 1000 * 1000};
        stopped_by = sigtimedwait(&stops, nullptr, &round);
        // A look at what it holds, asked for while it runs.
        if (stopped_by == SIGUSR1) {
            demo_write(state + "/library.json",
                       QByteArray::fromStdString(demo_library_with_texts(cloud, account.user_id).dump(2)));
            stopped_by = 0;
        }
    }

    const bool kept = demo_save_state(cloud, state);
    demo_write(state + "/library.json",
               QByteArray::fromStdString(demo_library_with_texts(cloud, account.user_id).dump(2)));
    if (!kept) {
        std::fprintf(stderr, "demo cloud: cannot write %s/state.json\n", qPrintable(state));
        return 1;
    }
    return 0;
}
