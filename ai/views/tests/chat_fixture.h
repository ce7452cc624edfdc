/*
 * Lets a test work a chat pane without an editor or a cloud behind it. A test writes the sheet and
 * chat rows, calls make_pane, acts on the pane, and then reads what the owner recorded or what the
 * library stored. The owner decides through its answer flag whether a commit yields a new key or
 * an empty one, so accepted and refused requests can both be played. Time for the navigation
 * manager stands still until a test changes now_ms.
 */
#pragma once
// The chat pane's pieces over a real keyed library: sheets and their chat
// rows put in place with SQL, the navigation manager on the test's clock, a
// recording owner of the pane, and a host window the pane lives in.

#include "windows_fixture.h"

#include "ai/views/ai_chat_view.h"
#include "ai/views/chat_bubble.h"
#include "ai/views/chat_msg_view.h"
#include "ai/views/chat_selection_menu.h"
#include "ai/views/messages_view.h"
#include "core/lang_res.h"
#include "library/ai_messages.h"
#include "library/database.h"
#include "library/navi_mgr.h"

#include <QtCore/QDir>
#include <QtWidgets/QWidget>

#include <memory>

class RecordingChatOwner : public IkqAIChatViewDelegate
{
public:
    void aichat_view_mouse_move(int x, int y) override { moves.append(QPoint(x, y)); }
    QString aichat_view_commit_chat(const QString &text, const QString &from, const TkqDictArray &contexts) override
    {
        // The entry ends with the number of contexts: text "Hi" from "input" with two contexts is
        // logged as "chat input Hi [2]".
        calls.append(QStringLiteral("chat ") + from + QStringLiteral(" ") + text + QStringLiteral(" [") +
                     QString::number(contexts.size()) + QStringLiteral("]"));
        return next_key();
    }
    QString aichat_view_commit_brainstorm(const QString &text, const QString &from) override
    {
        calls.append(QStringLiteral("brainstorm ") + from + QStringLiteral(" ") + text);
        return next_key();
    }
    QString aichat_view_commit_ai(const QString &feature_id, const QString &from) override
    {
        calls.append(QStringLiteral("ai ") + from + QStringLiteral(" ") + feature_id);
        return next_key();
    }
    void aichat_view_send_text(const QString &text) override { sent.append(text); }
    void aichat_view_show_message(const QString &text) override { notices.append(text); }

    QString next_key()
    {
        // An empty key plays a refused request, and the counter stays where it is. Otherwise all
        // three kinds of commit share one counter, so the keys run req-1, req-2 and so on in the
        // order of the calls.
        if (!answer)
            return QString();
        return QStringLiteral("req-") + QString::number(++count);
    }
    bool answer = true;
    int count = 0;
    QStringList calls;
    QStringList sent;
    QStringList notices;
    QList<QPoint> moves;
};

class ChatFixture : public AIWindowsFixture
{
public:
    void SetUp() override
    {
        AIWindowsFixture::SetUp();
        // The throttle remembers the last request of the test before.
        finalize_navi_mgr();
        // The clock reads a member of this fixture, so TearDown finalizes the navigation manager
        // while the fixture still exists.
        navi_mgr().set_clock([this] { return now_ms; });
    }
    void TearDown() override
    {
        // Asking first keeps TearDown from creating a menu just to free it. The menu may still
        // point to a bubble, so it goes before the host that owns the bubbles.
        if (ai_chat_float_menu_caller_exists())
            free_ai_chat_float_menu_caller();
        host.reset();
        finalize_navi_mgr();
        AIWindowsFixture::TearDown();
    }

    static void exec(const QString &sql, const TkqStringArray &params = {})
    {
        db_query(db().connection(), sql, params);
    }
    static void add_sheet(const QString &guid, const QString &content)
    {
        // Both sync flags are 0, so the new sheet doesn't count as a local change. Just the guid
        // and the content vary between sheets.
        exec("INSERT INTO sheets (guid, folder, original_folder, rank, need_sync, need_sync_content, version, "
             "version_content, content, create_time, update_time, fav, pin, used_ai, pos, scroll_pos) VALUES (?, '0', "
             "'0', 0, 0, 0, 0, 0, ?, 100, 200, 0, 0, 0, 0, 0)",
             {guid, content});
    }
    static TkqDictArray log_of(std::initializer_list<std::pair<QString, QString>> items)
    {
        TkqDictArray list;
        for (const auto &[role, content] : items)
            list.append(std::make_shared<TkqDict>(TkqDict{{"role", role}, {"content", content}}));
        return list;
    }
    static void store_chat(const QString &guid, const TkqDictArray &log, const QString &key = QString())
    {
        db().save_aichat_for_sheet(guid, compressed_base64_json_str_from_messages_list(log, false));
        // The awaited key is written in a second step, onto the chat saved above. An empty key
        // leaves the chat waiting for nothing.
        if (!key.isEmpty())
            db().save_aichat_aikey_for_sheet(guid, key);
    }
    static QStringList stored_chat(const QString &guid, QString *key = nullptr)
    {
        QString packed, awaited;
        TkqDictArray log;
        // Entries come back as "role:content", for example "user:Hi", so one comparison covers
        // speaker, text and order. The awaited key is handed out if the caller passes a place for
        // it.
        db().get_aichat_for_sheet(guid, packed, awaited);
        messages_list_from_compressed_base64_jason_str(packed, log);
        if (key)
            *key = awaited;
        QStringList out;
        for (const auto &m : log)
            out << m->value("role") + ":" + m->value("content");
        return out;
    }

    // A pane in a shown window of the given size.
    TkqAIChatView *make_pane(int w = 420, int h = 640)
    {
        // A second call replaces the window and destroys the earlier pane with it, so pointers
        // from the first call must not be used any more.
        host = std::make_unique<QWidget>();
        host->resize(w, h);
        pane = TkqBaseView::Create<TkqAIChatView>(host.get(), host.get());
        pane->setGeometry(0, 0, w, h);
        pane->set_delegate(&owner);
        host->show();
        return pane;
    }
    static QStringList roles_of(const TkqMessagesView *list)
    {
        QStringList out;
        for (const TkqRoundRectChatMsgView *b : list->msgviews())
            out << b->role();
        return out;
    }

    static QString shots_dir()
    {
        const QString dir = QStringLiteral(NIVRA_AI_OUT_DIR) + QStringLiteral("/chat");
        QDir().mkpath(dir);
        return dir;
    }

    int64_t now_ms = 100000;
    // Declared before host and so destroyed after it: the pane holds a plain pointer to this
    // object.
    RecordingChatOwner owner;
    std::unique_ptr<QWidget> host;
    TkqAIChatView *pane = nullptr;
};
