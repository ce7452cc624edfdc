#pragma once
// The channel between processes of one user, and between endpoints inside
// one process. Every endpoint listens on its own Unix socket in a private
// folder named after the channel; a message goes to every other socket in
// that folder, one after the other, and a send returns once each receiver
// has handled it (or has let its time-out pass).
//
// An endpoint belongs to the thread that creates it: its events run there,
// from that thread's event loop, or, on a thread without one, while one of
// that thread's endpoints waits in a send.

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <stdexcept>

// Raised when an endpoint cannot be made.
class EkqIPCError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using TkqIPCTextMsgRecieved = std::function<void(QObject *sender, const QString &msg_buf)>;
// The buffer is valid only during the call.
using TkqIPCBinMsgRecieved = std::function<void(QObject *sender, const void *msg_buf, qint32 msg_size)>;
using TkqIPCGetTextMsg = std::function<void(QObject *sender, qint32 id, QString &msg)>;

class TkqIPC : public QObject
{
    Q_OBJECT
public:
    // Listens under the name "ssSimpleIPC_IPCName"; raises EkqIPCError
    // "DataCopyIPC object create failed" when no socket can be made.
    explicit TkqIPC(QObject *owner = nullptr);
    ~TkqIPC() override;

    QString IPCName() const { return m_Name; }
    // Moves the endpoint to the channel of that name; raises EkqIPCError
    // (and keeps the old name) when no socket can be made there.
    void SetIPCName(const QString &value);

    void SetOnTextMsgRecieved(TkqIPCTextMsgRecieved handler) { m_OnTextMsgRecieved = std::move(handler); }
    void SetOnBinMsgRecieved(TkqIPCBinMsgRecieved handler) { m_OnBinMsgRecieved = std::move(handler); }
    void SetOnGetTextMsg(TkqIPCGetTextMsg handler) { m_OnGetTextMsg = std::move(handler); }

    // To every other endpoint of the name.
    void SendTextMessage(const QString &str_send);
    // To the endpoints of the name that were created before this one.
    void SendBinMessage(const void *buffer, qint32 buf_size);
    // Asks every other endpoint for the text of id (above 100) and returns
    // the last answer that arrived while asking; "" when none did.
    void GetTextMessage(qint32 id, QString &str_msg_buf);
    bool OtherClientExists();

    // How long a send waits for each receiver (default 5000 ms).
    void set_send_timeout(int ms) { m_send_timeout_ms = ms; }
    // Where this endpoint listens.
    QString socket_path() const;

    // The folder of the channel's sockets.
    static QString channel_folder(const QString &name);
    // Texts and buffers above this size are dropped.
    static constexpr qint64 max_frame_size = 16 * 1024 * 1024;

private:
    struct Impl;
    friend struct Impl;

    void send_frame(quint32 kind, const QByteArray &payload, bool only_older);
    void dispatch(quint32 kind, const QByteArray &payload);
    void DoTextMessage(const QString &text);
    void DoBinMessage(const void *buffer, qint32 size);
    void DoGetTextMessage(quint32 id);

    QString m_Name;
    QString m_LastRecv;
    TkqIPCTextMsgRecieved m_OnTextMsgRecieved;
    TkqIPCBinMsgRecieved m_OnBinMsgRecieved;
    TkqIPCGetTextMsg m_OnGetTextMsg;
    int m_send_timeout_ms = 5000;
    std::unique_ptr<Impl> m_impl;
};
