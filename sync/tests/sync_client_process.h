/*
 * Starts the client with an account's credentials, then talks to it over its standard input and
 * output: one line goes out, and the caller blocks until one line comes back. The constructor
 * cannot return a failed start, so started() has to be checked before the first call. Replies
 * carry nothing that ties them to a command, so calls must follow one another.
 */
#pragma once
// One headless sync client (sync/tools/sync_client) in a process of its own
// with its own data folder, driven line by line: every command answers
// "ok ..." or fails the test.

#include "sync/tests/library_sync_fixture.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

class SyncClientProcess
{
public:
    SyncClientProcess(const FakeCloud::Account &account, int index, uint32_t seed)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("NIVRA_DATA_DIR", m_dir.path() + "/");
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(NIVRA_SYNC_CLIENT),
                        {account.user_id,
                         account.clients[size_t(index)].token,
                         account.clients[size_t(index)].device_id,
                         QString::number(seed)});
        m_started = m_process.waitForStarted(30000);
    }
    ~SyncClientProcess()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(60000))
            m_process.kill();
    }
    bool started() const { return m_started; }

    // The answer without its "ok "; a failure of the test otherwise.
    std::string call(const std::string &line)
    {
        m_process.write(QByteArray::fromStdString(line + "\n"));
        m_process.waitForBytesWritten(30000);
        // A reply may arrive in pieces, so the 300 s limit starts anew after each piece.
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(300000)) {
                ADD_FAILURE() << "no answer to " << line;
                return {};
            }
        }
        const std::string reply = m_process.readLine().trimmed().toStdString();
        if (reply.rfind("ok", 0) != 0) {
            ADD_FAILURE() << line << ": " << reply;
            return {};
        }
        // "ok 12" gives "12"; a bare "ok" gives an empty string.
        return reply.size() > 3 ? reply.substr(3) : std::string();
    }
    // JSON escaping keeps a text with line breaks on one command line.
    static std::string quoted(const std::string &text) { return nlohmann::json(text).dump(); }

    // Parsing does not throw: the empty answer of a failed call becomes a discarded value.
    nlohmann::json dump() { return nlohmann::json::parse(call("dump"), nullptr, false); }

private:
    // Declared before the process and so destroyed after it: the folder outlives the client.
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_started = false;
};
