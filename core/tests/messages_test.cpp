/*
 * Exercises the message hub, which hands numbered messages to registered observers in two ways. A
 * message with numbers alone is queued and delivered later by the event loop, while one with a
 * dictionary or list is handled before post_message returns, also when a worker thread sends it.
 * Observers write what they see to one log shared through the fixture, and the tests compare that
 * log with the expected order and payloads. The hub is a single instance, so it is destroyed
 * around each test to keep registrations from leaking into the next one.
 */
#include "core/messages.h"

#include "core/tests/event_loop_wait.h"
#include "core/threads.h"
#include "testing/hub_recorder.h"

#include <QtCore/QSemaphore>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

// Its own namespace: the tests of a folder share translation units.
namespace messages_test {

namespace {

// What one observer saw of one delivery.
struct Seen {
    QString observer;
    int msg = 0;
    qint32 wparam = 0;
    qint32 lparam = 0;
    bool has_info = false; // the event's payload
    TkqDict info;
    // Kept apart from has_info because the event and the hub expose the payload separately, and a
    // queued message must show none in either place.
    bool hub_has_info = false; // the hub's view of the payload
    TkqDict hub_info;
    bool has_list = false;
    QVariantList list;
    bool on_main = false;
};

// Stands in for a window: logs what it receives, and how the hub shows the
// payload meanwhile, into a log shared by every observer, and may act while
// handling a message.
class Observer : public HubRecorder
{
public:
    Observer(const QString &name, QList<Seen> *log)
    {
        // The entry is appended before on_message runs. A handler that sends or runs a loop
        // therefore finds its own message already in the log, and nested deliveries come after it.
        set_on_message([this, name, log](const TkqMessageEvent &m) {
            Seen seen;
            seen.observer = name;
            seen.msg = m.msg();
            seen.wparam = m.wparam();
            seen.lparam = m.lparam();
            seen.has_info = m.userinfo() != nullptr;
            if (seen.has_info)
                seen.info = *m.userinfo();
            seen.hub_has_info = messages().userinfo() != nullptr;
            if (seen.hub_has_info)
                seen.hub_info = *messages().userinfo();
            // True only if the event and the hub point at the very same list, so a single flag
            // covers both views.
            seen.has_list = messages().userlist() != nullptr && m.userlist() == messages().userlist();
            if (seen.has_list)
                seen.list = *m.userlist();
            seen.on_main = TkqThread::is_in_main_thread();
            log->append(seen);
            if (on_message)
                on_message(m);
        });
    }

    // Set by a test to act inside a delivery; left empty, the observer just logs.
    std::function<void(const TkqMessageEvent &)> on_message;
};

class MessagesTest : public ::testing::Test
{
protected:
    // Whatever ran earlier in the process may have left observers registered, so the test begins
    // with a new hub.
    void SetUp() override { TkqMessages::destroy_instance(); }
    void TearDown() override
    {
        // Deliveries still queued would reach this test's observers.
        run_queued_calls();
        TkqMessages::destroy_instance();
    }

    // The fixture owns the observer. The returned pointer stays valid when the vector grows,
    // because the vector moves the unique_ptr and not the observer.
    Observer *observer(const QString &name)
    {
        m_observers.push_back(std::make_unique<Observer>(name, &log));
        return m_observers.back().get();
    }

    QStringList receivers() const
    {
        QStringList names;
        for (const Seen &s : log)
            names << s.observer;
        return names;
    }

    // Declared before m_observers so that it is destroyed after them; the observers hold a pointer
    // to it.
    QList<Seen> log;
    std::vector<std::unique_ptr<Observer>> m_observers;
};

TEST_F(MessagesTest, PostedMessageArrivesLaterWithItsNumbersAndNoPayload)
{
    Observer *a = observer("a");
    messages().add_observer(a);
    messages().post_message(MSG_SHEET_SAVED);
    messages().post_message(MSG_GROUPS_CHANGED, 1, -7);
    // Nothing may arrive inside post_message itself; the queued calls have to run first.
    EXPECT_TRUE(log.isEmpty());
    ASSERT_TRUE(run_queued_calls());

    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].msg, MSG_SHEET_SAVED);
    EXPECT_EQ(log[0].wparam, 0);
    EXPECT_EQ(log[0].lparam, 0);
    EXPECT_EQ(log[1].msg, MSG_GROUPS_CHANGED);
    EXPECT_EQ(log[1].wparam, 1);
    EXPECT_EQ(log[1].lparam, -7);
    for (const Seen &s : log) {
        EXPECT_FALSE(s.has_info);
        EXPECT_FALSE(s.hub_has_info);
        EXPECT_FALSE(s.has_list);
        EXPECT_TRUE(s.on_main);
    }
}

TEST_F(MessagesTest, SentDictionaryIsHandledByEveryObserverBeforeReturning)
{
    Observer *a = observer("a");
    Observer *b = observer("b");
    messages().add_observer(a);
    messages().add_observer(b);
    const TkqDict info{{"guid", "g-1"}, {"refresh_editor", "0"}};
    messages().post_message(MSG_SHEET_CHANGED, info);

    // No queued calls are run before this check, so both deliveries must have happened inside
    // post_message.
    EXPECT_EQ(receivers(), (QStringList{"a", "b"}));
    for (const Seen &s : log) {
        EXPECT_EQ(s.msg, MSG_SHEET_CHANGED);
        EXPECT_EQ(s.info, info);
        EXPECT_EQ(s.hub_info, info);
        EXPECT_FALSE(s.has_list);
    }
    // Readable only during the call.
    EXPECT_EQ(messages().userinfo(), nullptr);
}

TEST_F(MessagesTest, SentListIsReadableDuringTheCall)
{
    Observer *a = observer("a");
    messages().add_observer(a);
    const QVariantList list{QString("x"), 2};
    messages().post_message(MSG_SHEETS_RELOAD, list);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].has_list);
    EXPECT_EQ(log[0].list, list);
    EXPECT_FALSE(log[0].has_info);
    EXPECT_FALSE(log[0].hub_has_info);
    EXPECT_EQ(messages().userlist(), nullptr);
}

TEST_F(MessagesTest, ObserversReceiveInRegistrationOrderOncePerRegistration)
{
    Observer *a = observer("a");
    Observer *b = observer("b");
    messages().add_observer(a);
    messages().add_observer(b);
    // A second registration of the same observer is kept, not ignored, and earns it a second
    // delivery at its own place in the order.
    messages().add_observer(a);

    messages().post_message(MSG_THEME_CHANGED);
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(receivers(), (QStringList{"a", "b", "a"}));

    log.clear();
    // Removal takes away one registration, the earliest: a, b, a becomes b, a. A second removal
    // then leaves b.
    messages().remove_observer(a);
    messages().post_message(MSG_ATTACHMENT_READY, TkqDict{{"key", "k"}});
    EXPECT_EQ(receivers(), (QStringList{"b", "a"}));

    log.clear();
    messages().remove_observer(a);
    messages().post_message(MSG_THEME_CHANGED);
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(receivers(), QStringList{"b"});
}

TEST_F(MessagesTest, ChangesToObserversDuringADeliveryAffectOnlyLaterMessages)
{
    struct Case {
        const char *name;
        std::function<void()> deliver;
    };
    // Both delivery ways must keep the same rule, so the same scenario runs once for each.
    const Case cases[] = {
        {"send",
         [] {
             messages().post_message(MSG_SHEET_REFRESH, TkqDict{{"guid", "g"}});
         }},
        {"post", [] { messages().post_message(MSG_SHEET_SAVED); }},
    };
    for (const Case &round : cases) {
        SCOPED_TRACE(round.name);
        // SetUp ran once for the whole test, so the second round needs its own new hub. Observers
        // of the first round stay alive but are not registered there.
        TkqMessages::destroy_instance();
        log.clear();
        Observer *a = observer("a");
        Observer *b = observer("b");
        Observer *c = observer("c");
        Observer *late = observer("late");
        messages().add_observer(a);
        messages().add_observer(b);
        messages().add_observer(c);
        // On its first message a drops itself and b, and registers late.
        bool acted = false;
        a->on_message = [&](const TkqMessageEvent &) {
            if (acted)
                return;
            acted = true;
            messages().remove_observer(a);
            messages().remove_observer(b);
            messages().add_observer(late);
        };

        round.deliver();
        ASSERT_TRUE(run_queued_calls());
        // b still gets this message although a removed it before its turn, and late gets nothing:
        // the receivers are settled before the first handler runs.
        EXPECT_EQ(receivers(), (QStringList{"a", "b", "c"}));

        log.clear();
        // acted is still true, so the list no longer changes and the second message goes to the
        // registrations left: c, then late.
        round.deliver();
        ASSERT_TRUE(run_queued_calls());
        EXPECT_EQ(receivers(), (QStringList{"c", "late"}));
    }
}

TEST_F(MessagesTest, PostedMessageNeverSeesThePayloadOfASendUnderWay)
{
    Observer *a = observer("a");
    messages().add_observer(a);
    const TkqDict info{{"key", "image-1"}};
    bool payload_kept = false;
    a->on_message = [&](const TkqMessageEvent &m) {
        if (m.msg() != MSG_ATTACHMENT_UPLOADED)
            return;
        // A post from this handler, and one from a worker meanwhile.
        messages().post_message(MSG_SPACE_FULL);
        // Waiting for the worker makes sure its post is queued while the send is still being
        // handled.
        QSemaphore posted;
        TkqThread::execute_in_thread([&] {
            messages().post_message(MSG_UPLOAD_LIMITED);
            posted.release();
        });
        posted.acquire();
        // A modal loop inside the handler delivers both posts right here.
        run_events_until([&] { return log.size() == 3; });
        // Compared after the nested deliveries, to show that hiding the payload from them did not
        // lose it for the rest of this handler.
        payload_kept = messages().userinfo() && *messages().userinfo() == info;
    };
    messages().post_message(MSG_ATTACHMENT_UPLOADED, info);

    EXPECT_TRUE(payload_kept);
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].hub_info, info);
    for (int i : {1, 2}) {
        EXPECT_FALSE(log[i].has_info);
        EXPECT_FALSE(log[i].hub_has_info);
    }
}

TEST_F(MessagesTest, NestedSendShowsItsOwnPayloadThenRestoresTheOuterOne)
{
    Observer *a = observer("a");
    messages().add_observer(a);
    const TkqDict outer{{"old_guid", "1"}, {"new_guid", "2"}};
    const TkqDict inner{{"guid", "2"}};
    TkqDict after_inner;
    a->on_message = [&](const TkqMessageEvent &m) {
        // The inner send comes back to this same handler; without this check it would send again
        // without end.
        if (m.msg() != MSG_SHEET_GUID_CHANGED)
            return;
        messages().post_message(MSG_SHEET_REFRESH, inner);
        // Read after the inner send has returned, so it shows what the hub put back.
        after_inner = *messages().userinfo();
    };
    messages().post_message(MSG_SHEET_GUID_CHANGED, outer);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].hub_info, outer);
    EXPECT_EQ(log[1].hub_info, inner);
    EXPECT_EQ(after_inner, outer);
}

TEST_F(MessagesTest, SendFromWorkersBlocksEachUntilHandledOnTheMainThread)
{
    Observer *a = observer("a");
    Observer *b = observer("b");
    messages().add_observer(a);
    messages().add_observer(b);
    constexpr int kWorkers = 8;
    std::atomic<int> returned = 0;
    for (int i = 0; i < kWorkers; ++i) {
        // i is captured by value because the loop changes it while the workers run; the counter is
        // shared by reference and is atomic.
        TkqThread::execute_in_thread([&, i] {
            const TkqDict info{{"key", QString::number(i)}, {"progress", QString::number(i * 10)}};
            messages().post_message(MSG_ATTACHMENT_UPLOADING, info);
            ++returned;
        });
    }
    // The main thread has to run events here: each worker is blocked until its message is handled
    // on this thread, so a plain wait would never end.
    ASSERT_TRUE(run_events_until([&] { return returned == kWorkers; }));
    ASSERT_EQ(log.size(), 2 * kWorkers);
    // Eight sends to two observers give 16 entries, read in pairs. The workers may come in any
    // order, so a pair is checked against itself: key 3 must go with progress 30.
    for (int i = 0; i < log.size(); i += 2) {
        // Each send reaches a then b before the next one starts, with its
        // own payload both in the event and in the hub.
        EXPECT_EQ(log[i].observer, "a");
        EXPECT_EQ(log[i + 1].observer, "b");
        EXPECT_EQ(log[i].info, log[i + 1].info);
        for (const Seen &s : {log[i], log[i + 1]}) {
            EXPECT_TRUE(s.on_main);
            EXPECT_EQ(s.hub_info, s.info);
            EXPECT_EQ(s.info.value("progress"), QString::number(s.info.value("key").toInt() * 10));
        }
    }
}

TEST_F(MessagesTest, MessageToADeletedObserverIsLost)
{
    // Owned by the test and not by the fixture, so that it can be deleted while still registered.
    auto *gone = new Observer("gone", &log);
    Observer *a = observer("a");
    messages().add_observer(gone);
    messages().add_observer(a);
    messages().post_message(MSG_SYNC_OK);
    // The first message is already queued for this observer, and the second is sent after it is
    // gone. Neither may touch it, and a must still receive both.
    delete gone;
    messages().post_message(MSG_SHEET_TOO_BIG, {{"guid", "g"}});
    ASSERT_TRUE(run_queued_calls());
    EXPECT_EQ(receivers(), (QStringList{"a", "a"}));
}

} // namespace

} // namespace messages_test
