/*
 * Checks a named message channel between endpoints, both inside one process and across processes.
 * The fixture gives a test its own runtime folder and owns the peer programs it starts; a test
 * then names its endpoints, sends, and compares what the handlers collected or what the peer
 * printed. Endpoints in this process are served while events run, so a test waits for a peer's
 * output or end through run_events_until. A raw socket takes the sender's place where a test wants
 * to choose the frame header itself.
 */
#include "platform/ipc.h"

#include "core/tests/event_loop_wait.h"
#include "platform/runtime_folder.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Its own namespace: the tests of a folder share translation units.
namespace ipc_test {

namespace {

// The number of UTF-16 code units and a digest of them: a short line even
// for a long text, which the pipe takes without waiting for the reader.
QString units_digest(const QString &text)
{
    // Two bytes per code unit, taken as they lie in memory. A conversion to UTF-8 would replace
    // lone surrogates and hide a change in them.
    const QByteArray units(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    return QString::number(text.size()) + u' ' +
           QString::fromLatin1(QCryptographicHash::hash(units, QCryptographicHash::Sha256).toHex());
}

// Every endpoint of a test lives in a private runtime folder of its own.
class Channel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        // Peers inherit the environment, so this has to be set before one is started; otherwise
        // the two sides would look in different folders.
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
    }
    void TearDown() override
    {
        // Closing the input is what asks a listening peer to end, even one that hangs in its
        // handler. A peer that stays for 10 seconds is killed, and the second wait collects it
        // before the object is deleted.
        for (QProcess *peer : m_peers) {
            peer->closeWriteChannel();
            if (!peer->waitForFinished(10000))
                peer->kill();
            peer->waitForFinished(10000);
            delete peer;
        }
        // qgetenv gives an empty value for an unset variable too, so a variable that was set but
        // empty comes back as unset.
        if (m_saved_runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_saved_runtime);
    }

    // Starts the peer program; for "listen" waits until it is ready.
    QProcess *start_peer(const QStringList &args)
    {
        auto *peer = new QProcess;
        // Listed before it starts, so TearDown ends and deletes it even when an expectation fails.
        // Callers must not delete it.
        m_peers.push_back(peer);
        peer->start(NIVRA_IPC_PEER, args);
        EXPECT_TRUE(peer->waitForStarted(30000));
        // The peer prints "ready" after naming its endpoint, so a send that follows this line
        // finds its socket.
        if (args.value(0) == "listen") {
            EXPECT_EQ(read_line(*peer), QString("ready"));
        }
        return peer;
    }
    // The peer's next line, serving our endpoints meanwhile.
    static QString read_line(QProcess &peer)
    {
        // An ended peer or 30 seconds without a line also stop the wait; the result is then empty
        // or a partial line, and the caller's comparison fails instead of hanging.
        run_events_until([&] { return peer.canReadLine() || peer.state() == QProcess::NotRunning; }, 30000);
        return QString::fromUtf8(peer.readLine()).trimmed();
    }
    static bool wait_finished(QProcess &peer)
    {
        return run_events_until([&] { return peer.state() == QProcess::NotRunning; }, 30000);
    }

    // Sockets present in the channel's folder.
    static QStringList sockets(const QString &name)
    {
        // Without QDir::System the listing would leave sockets out. The entries are bare file
        // names, without the folder.
        return QDir(TkqIPC::channel_folder(name)).entryList(QDir::System | QDir::Files);
    }

    QTemporaryDir m_runtime;
    QByteArray m_saved_runtime;
    std::vector<QProcess *> m_peers;
};

// Collects the texts an endpoint receives.
struct Inbox {
    // The handler captures this object's address, so an Inbox has to stay where it was built while
    // its endpoint can deliver.
    explicit Inbox(TkqIPC &ipc)
    {
        ipc.SetOnTextMsgRecieved([this](QObject *, const QString &text) { texts.append(text); });
    }
    QStringList texts;
};

// A hand-made client: connects to a socket, writes bytes, reads the answer.
struct RawClient {
    explicit RawClient(const QString &path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        // The address was zeroed as a whole, so the copied path is followed by a zero byte.
        std::memcpy(addr.sun_path, p.constData(), size_t(p.size()));
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    ~RawClient() { ::close(fd); }
    void write_frame(quint32 kind, quint32 size, const QByteArray &payload)
    {
        // A frame is two 32-bit words in the machine's byte order, kind and size, followed by the
        // payload. The size is a separate argument so that a test can announce more than it sends.
        // MSG_NOSIGNAL keeps a closed receiver from ending the test program with SIGPIPE.
        const quint32 head[2] = {kind, size};
        ::send(fd, head, sizeof head, MSG_NOSIGNAL);
        ::send(fd, payload.constData(), size_t(payload.size()), MSG_NOSIGNAL);
    }
    // 1 for an acknowledgement, 0 when the receiver closed, -1 while waiting.
    int answer()
    {
        char ack = 0;
        // Must not block: the receiver runs on this same thread and can answer only between two
        // polls. An error counts as still waiting.
        const ssize_t n = ::recv(fd, &ack, 1, MSG_DONTWAIT);
        return n == 1 ? 1 : n == 0 ? 0 : -1;
    }
    int fd = -1;
    bool connected = false;
};

} // namespace

TEST_F(Channel, ReachesEveryOtherEndpointButNeverItself)
{
    TkqIPC a, b, elsewhere;
    a.SetIPCName("chan");
    b.SetIPCName("chan");
    elsewhere.SetIPCName("chan2");
    Inbox in_a(a), in_b(b), in_elsewhere(elsewhere);

    // Both endpoints live on this thread: the waiting send serves them.
    a.SendTextMessage("from a");
    b.SendTextMessage("from b");
    // No events are run between the sends and these checks, so delivery has to be complete when
    // SendTextMessage returns.
    EXPECT_EQ(in_a.texts, QStringList{"from b"});
    EXPECT_EQ(in_b.texts, QStringList{"from a"});
    EXPECT_TRUE(in_elsewhere.texts.isEmpty());
    EXPECT_TRUE(a.OtherClientExists());
    EXPECT_TRUE(elsewhere.OtherClientExists() == false);

    struct stat st {};
    // lstat looks at the entry itself, so a link in the folder's place would not pass with its
    // target's mode.
    ASSERT_EQ(::lstat(QFile::encodeName(TkqIPC::channel_folder("chan")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Channel, TextsArriveUnitForUnit)
{
    // 512 * 1024 units of two bytes make 1,048,576 bytes. The random units cover 0 to 0xFFFF, lone
    // surrogates and zeros included.
    QString megabyte(512 * 1024, Qt::Uninitialized);
    for (QChar &c : megabyte)
        c = QChar(char16_t(QRandomGenerator::global()->bounded(0x10000)));
    // The length of 5 is needed: without it the text would end at the first zero, after "a".
    const QString zeros = QString::fromUtf16(u"a\0\0b\0", 5);
    const QList<QString> texts = {
        QString(), QString(QChar(0xD800)), QString(QChar(0xDC00)) + "x", zeros, QString::fromUtf8("😀 emoji"), megabyte};

    TkqIPC a, b;
    a.SetIPCName("units");
    b.SetIPCName("units");
    Inbox in_b(b);
    for (const QString &text : texts)
        a.SendTextMessage(text);
    // Stops here on a wrong count, because the loop below indexes both lists. The empty text
    // counts as a message as well.
    ASSERT_EQ(in_b.texts.size(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(in_b.texts[i].size(), texts[i].size()) << i;
        EXPECT_TRUE(in_b.texts[i] == texts[i]) << i;
    }

    // Across processes too.
    QProcess *peer = start_peer({"listen", "units"});
    for (const QString &text : {zeros, QString(QChar(0xD800)), megabyte}) {
        a.SendTextMessage(text);
        EXPECT_EQ(read_line(*peer), "text " + units_digest(text));
    }
}

TEST_F(Channel, TextsFromAnotherProcessArrive)
{
    TkqIPC ipc;
    ipc.SetIPCName("inbound");
    Inbox inbox(ipc);
    QProcess *sender = start_peer({"send", "inbound", "nivra://document/x y"});
    // Runs events while waiting, which lets the endpoint here take the text that the sender is
    // delivering.
    ASSERT_TRUE(wait_finished(*sender));
    EXPECT_EQ(inbox.texts, QStringList{"nivra://document/x y"});
}

TEST_F(Channel, QueriesAreAnsweredAndRepliesNeverFireTheEvent)
{
    TkqIPC asker, answerer;
    asker.SetIPCName("query");
    answerer.SetIPCName("query");
    Inbox in_asker(asker), in_answerer(answerer);
    answerer.SetOnGetTextMsg([](QObject *, qint32 id, QString &msg) { msg = "answer " + QString::number(id); });

    QString reply;
    // The id travels to the answerer's handler and comes back inside its text, so 4711 must give
    // "answer 4711". The second query uses another id to show that an old reply is not handed out
    // again.
    asker.GetTextMessage(4711, reply);
    EXPECT_EQ(reply, "answer 4711");
    // The reply is taken once.
    asker.GetTextMessage(4712, reply);
    EXPECT_EQ(reply, "answer 4712");

    // A plain text that begins with the prefix of internal messages must not reach a text handler
    // on either side.
    asker.SendTextMessage("IPCINTERNALMSG:not an event");
    EXPECT_TRUE(in_answerer.texts.isEmpty());
    EXPECT_TRUE(in_asker.texts.isEmpty());

    // Another process answers while we wait in the send.
    TkqIPC lonely;
    // No other endpoint of this process has this name, so the answer has to come from the peer.
    lonely.SetIPCName("query2");
    start_peer({"listen", "query2", "answer", "from afar"});
    lonely.GetTextMessage(200, reply);
    EXPECT_EQ(reply, "from afar");
    // Ids up to 100 are no queries.
    lonely.GetTextMessage(50, reply);
    // The variable still held "from afar", so this also shows that an unanswered call clears it.
    EXPECT_EQ(reply, QString());
}

TEST_F(Channel, BinaryMessagesGoToOlderEndpoints)
{
    TkqIPC older, middle, newer;
    // Construction and naming follow the same order, so which endpoint is older is not in doubt.
    for (TkqIPC *ipc : {&older, &middle, &newer})
        ipc->SetIPCName("bin");
    QList<QByteArray> got_older, got_newer;
    older.SetOnBinMsgRecieved([&](QObject *, const void *buf, qint32 size) {
        got_older.append(QByteArray(static_cast<const char *>(buf), size));
    });
    newer.SetOnBinMsgRecieved([&](QObject *, const void *buf, qint32 size) {
        got_newer.append(QByteArray(static_cast<const char *>(buf), size));
    });
    // Eight bytes starting with a zero: the size has to decide the length, not a terminator.
    const QByteArray data("\0\1\2bytes", 8);
    middle.SendBinMessage(data.constData(), qint32(data.size()));
    EXPECT_EQ(got_older, QList<QByteArray>{data});
    EXPECT_TRUE(got_newer.isEmpty());
}

TEST_F(Channel, UnknownKindsAreAcknowledgedAndOversizedFramesDropped)
{
    TkqIPC ipc;
    ipc.SetIPCName("kinds");
    Inbox inbox(ipc);
    bool asked = false;
    ipc.SetOnGetTextMsg([&](QObject *, qint32, QString &) { asked = true; });

    RawClient unknown(ipc.socket_path());
    ASSERT_TRUE(unknown.connected);
    unknown.write_frame(50, 4, QByteArray("abcd"));
    // Set inside the polling lambda, so the value that ended the wait can be checked afterwards: 1
    // for acknowledged, 0 for closed.
    int answer = -1;
    ASSERT_TRUE(run_events_until([&] { return (answer = unknown.answer()) != -1; }));
    EXPECT_EQ(answer, 1);
    EXPECT_TRUE(inbox.texts.isEmpty());
    EXPECT_FALSE(asked);

    RawClient oversized(ipc.socket_path());
    ASSERT_TRUE(oversized.connected);
    // Kind 1 is a text. Just 1024 bytes follow the header, so the receiver has to refuse on the
    // announced size instead of waiting for the rest.
    oversized.write_frame(1, quint32(TkqIPC::max_frame_size + 2), QByteArray(1024, 'x'));
    answer = -1;
    ASSERT_TRUE(run_events_until([&] { return (answer = oversized.answer()) != -1; }));
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(inbox.texts.isEmpty());
}

TEST_F(Channel, AReceiverThatNeverAcknowledgesReleasesTheSender)
{
    TkqIPC ipc;
    ipc.SetIPCName("hung");
    ipc.set_send_timeout(300);
    QProcess *peer = start_peer({"listen", "hung", "hang"});
    QElapsedTimer clock;
    clock.start();
    ipc.SendTextMessage("wake up");
    // The send has to last at least the 300 ms set above, and the test goes on because it does
    // return. The peer prints its line before it hangs, so the text itself still arrives.
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_EQ(read_line(*peer), "text " + units_digest("wake up"));
}

TEST_F(Channel, ASocketLeftByAKilledProcessIsCleared)
{
    QProcess *peer = start_peer({"listen", "stale"});
    ASSERT_EQ(sockets("stale").size(), 1);
    // A killed process cannot remove its socket, which is why one entry is still expected
    // afterwards.
    peer->kill();
    ASSERT_TRUE(wait_finished(*peer));
    ASSERT_EQ(sockets("stale").size(), 1);

    TkqIPC ipc;
    ipc.SetIPCName("stale");
    EXPECT_FALSE(ipc.OtherClientExists());
    // The one entry left has to be the new endpoint's own socket.
    EXPECT_EQ(sockets("stale"), QStringList{QFileInfo(ipc.socket_path()).fileName()});
}

TEST_F(Channel, AnEndpointNeedsAPrivateFolderAndAShortPath)
{
    // True when naming the endpoint throws with exactly this message; another message or no
    // exception gives false.
    auto refused = [](const QString &name) {
        try {
            TkqIPC ipc;
            ipc.SetIPCName(name);
        } catch (const EkqIPCError &e) {
            return QString::fromUtf8(e.what()) == "DataCopyIPC object create failed";
        }
        return false;
    };
    // 120 characters exceed the 108 bytes that a Linux socket address has for its path.
    EXPECT_TRUE(refused(QString(120, u'n')));

    // The folder of a channel may not be a link, even to a folder of ours.
    QTemporaryDir target;
    // The target gets owner-only rights, so that being a link remains the reason for the refusal.
    QFile::setPermissions(target.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    TkqIPC first; // makes the channels' parent folder
    ASSERT_TRUE(QFile::link(target.path(), TkqIPC::channel_folder("linked")));
    EXPECT_TRUE(refused("linked"));
    // "." and ".." are names like any other.
    TkqIPC dots;
    dots.SetIPCName("..");
    // A dot is character 0x2E. Left as it is, ".." would lead to the parent folder.
    EXPECT_EQ(QFileInfo(dots.socket_path()).dir().dirName(), "%2E%2E");

    // Skips the rest of the test; the checks above have already run.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a folder to another user";
    const QString foreign = TkqIPC::channel_folder("foreign");
    ASSERT_TRUE(QDir().mkpath(foreign));
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    EXPECT_TRUE(refused("foreign"));
}

TEST_F(Channel, ASenderOfAnotherUserIsDropped)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to send as another user";
    TkqIPC ipc;
    ipc.SetIPCName("users");
    Inbox inbox(ipc);
    // The peer switches its effective user to 65534 before it connects, so the receiver sees a
    // stranger.
    QProcess *stranger = start_peer({"raw-as", "65534", ipc.socket_path(), "quit"});
    ASSERT_TRUE(wait_finished(*stranger));
    EXPECT_EQ(QString::fromUtf8(stranger->readAll()).trimmed(), "dropped");
    EXPECT_TRUE(inbox.texts.isEmpty());

    // The same hand-made frame from our own user is taken.
    QProcess *own = start_peer({"raw-as", "0", ipc.socket_path(), "quit"});
    ASSERT_TRUE(wait_finished(*own));
    EXPECT_EQ(QString::fromUtf8(own->readAll()).trimmed(), "acked");
    EXPECT_EQ(inbox.texts, QStringList{"quit"});
}

} // namespace ipc_test
