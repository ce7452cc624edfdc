#pragma once
// A host for the embedded-object tests: pictures it hands out by key, the
// dialogs' answers, and a record of what the editor asked. load_image may be
// called from the picture worker, so its record is locked, and it can be
// held until a test lets it go.

#include "editor_fixture.h"
#include "event_host.h"

#include "editor/ai_block_items.h"
#include "editor/image_item.h"
#include "library/ai_objects.h"

#include <QtGui/QPainter>

#include <condition_variable>
#include <mutex>

// A picture of a given size with something on it.
inline QImage test_picture(int w, int h, QColor a = QColor(0x3a, 0x7b, 0xd5), QColor b = QColor(0xf2, 0xa1, 0x3c))
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, a);
    g.setColorAt(1, b);
    p.fillRect(image.rect(), g);
    p.setBrush(QColor(255, 255, 255, 180));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(w * 0.7, h * 0.35), h * 0.18, h * 0.18);
    return image;
}

class ObjectsHost : public EditorHostStub
{
public:
    struct Answer {
        bool ok = false;
        int status = IMAGE_STATUS_MISSING;
        QSize size;
    };

    // By key; an unknown key answers false with status -1.
    QHash<QString, Answer> answers;
    QStringList opened;
    int refreshed = 0;
    QString link_text, link_url, link_title;
    bool edit_link_answer = false;
    QString footnote_text;
    bool edit_footnote_answer = false;
    QString table_answer;
    bool edit_table_answer = false;
    // The cells the table dialog was opened at, "row,col".
    QStringList tables_opened;
    int key_holds = 0;
    QStringList menus;

    // Held: load_image waits until release.
    void hold()
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_held = true;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_held = false;
        }
        m_cv.notify_all();
    }
    // Waits until load_image was entered that many times in all.
    void wait_for_calls(int n)
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_cv.wait(g, [&] { return int(m_calls.size()) >= n; });
    }
    QStringList calls() const
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_calls;
    }

    bool load_image(const QString &key, const QString &, const QString &size, QImage &picture, int &status,
                    int &progress) override
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_calls << key + QLatin1Char(' ') + size;
        m_cv.notify_all();
        m_cv.wait(g, [&] { return !m_held; });
        progress = 0;
        const Answer a = answers.value(key);
        status = a.status;
        if (!a.ok)
            return false;
        picture = test_picture(a.size.width(), a.size.height());
        return true;
    }
    void open_attachment(const QString &key) override { opened << key; }
    void do_content_refreshed() override { ++refreshed; }
    bool edit_link(TkqAttachmentItem *, QString &text, QString &url, QString &title) override
    {
        text = link_text;
        url = link_url;
        title = link_title;
        return edit_link_answer;
    }
    bool edit_footnote(TkqAttachmentItem *, QString &text) override
    {
        text = footnote_text;
        return edit_footnote_answer;
    }
    bool edit_table(const QString &, int row, int col, QString &new_table_text) override
    {
        new_table_text = table_answer;
        tables_opened << QString::number(row) + "," + QString::number(col);
        return edit_table_answer;
    }
    bool hold_keys_for_dialog() override
    {
        ++key_holds;
        return true;
    }
    void popup_image_menu(TkqAttachmentItem *, const QString &size, int, int) override { menus << "image " + size; }
    void popup_link_menu(TkqAttachmentItem *, int, int) override { menus << "link"; }
    void popup_footnote_menu(TkqAttachmentItem *, int, int) override { menus << "footnote"; }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    QStringList m_calls;
    bool m_held = false;
};

// The controls of a document in order.
template <class T = TkqAttachmentItem>
std::vector<T *> controls_of(const RtDocument &doc)
{
    std::vector<T *> out;
    for (int i = 0; i < doc.item_count(); ++i)
        if (auto *c = qobject_cast<T *>(doc.item_control(i)))
            out.push_back(c);
    return out;
}

// An editor whose host is an ObjectsHost.
class ObjectsEditorTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        host = std::make_shared<ObjectsHost>();
        editor->set_delegate(host);
    }
    void TearDown() override
    {
        editor->set_delegate(nullptr);
        EditorTest::TearDown();
    }

    std::shared_ptr<ObjectsHost> host;
};

// An AI object's context: a user message and, unless null, an answer.
inline TkqDictArray ai_test_messages(const QString &user, const QString &assistant)
{
    TkqDictArray out;
    auto add = [&](const char *role, const QString &content) {
        auto d = std::make_shared<TkqDict>();
        d->insert(QStringLiteral("role"), QString::fromLatin1(role));
        d->insert(QStringLiteral("content"), content);
        out.append(d);
    };
    add("user", user);
    if (!assistant.isNull())
        add("assistant", assistant);
    return out;
}

// The parsed fields of such an AI object.
inline TkqAttachmentItemStyle ai_test_style(int kind, const QString &user, const QString &assistant)
{
    return parse_object_payload(
        kind,
        ai_object_markup(kind, QStringLiteral("0123456789abcdef0123456789abcdef"), ai_test_messages(user, assistant)));
}
