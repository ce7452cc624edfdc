// The picture worker: order and pauses, reloads, shutting down, pictures
// for controls that are gone, and the host's last call.

#include "editor_fixture.h"
#include "objects_host.h"
#include "sheet_pieces.h"

#include "editor/image_loader.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <atomic>
#include <thread>

// Its own namespace: the tests of a folder share translation units.
namespace image_loader_test {

using namespace sheet_pieces;

namespace {

// The worker's sleeps and its host's calls, in one ordered log.
class LoggingHost : public ObjectsHost
{
public:
    // The log function is called on the worker's thread, so whatever it writes to must do its own
    // locking.
    explicit LoggingHost(std::function<void(const QString &)> log) : m_log(std::move(log)) {}
    bool load_image(const QString &key, const QString &name, const QString &size, QImage &picture, int &status,
                    int &progress) override
    {
        // Written before the host answers, so the line marks the start of a load and not its end.
        m_log("load " + key);
        return ObjectsHost::load_image(key, name, size, picture, status, progress);
    }

private:
    std::function<void(const QString &)> m_log;
};

// Lines come from the worker while the test waits on its own thread; the mutex guards the list and
// the condition wakes the waiting side.
struct Log {
    std::mutex lock;
    std::condition_variable changed;
    QStringList lines;
    void add(const QString &line)
    {
        {
            std::lock_guard<std::mutex> g(lock);
            lines << line;
        }
        // Notified with the lock already released, so the woken thread can take it at once.
        changed.notify_all();
    }
    // Waits without a time limit, so n must not be more than the worker will write. Only the first
    // n lines are returned, because the worker may have added others by then.
    QStringList wait_for(int n)
    {
        std::unique_lock<std::mutex> g(lock);
        changed.wait(g, [&] { return int(lines.size()) >= n; });
        return lines.mid(0, n);
    }
};

// Waits on the main thread, serving queued calls, until done says so.
void serve_until(const std::function<bool()> &done)
{
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::yield();
    }
}

} // namespace

TEST(ImageLoadingThread, TwoPicturesBackToBackThenAPause)
{
    // Declared before the thread and so destroyed after it: the worker may write lines until it
    // has ended.
    Log log;
    auto host = std::make_shared<LoggingHost>([&](const QString &s) { log.add(s); });
    for (const char *k : {"a", "b", "c"})
        host->answers[k] = {true, IMAGE_STATUS_READY, QSize(4, 4)};
    // The sleep passed in records the length asked for but takes only a millisecond, so pauses
    // show in the log without slowing the test.
    TkqImageLoadingThread thread(
        [&](int ms) {
            log.add(QStringLiteral("sleep %1").arg(ms));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [](const TkqImageLoadingRequest &, const QImage &, int) {},
        5);
    thread.set_delegate(host);
    // All three are queued before the worker starts, so it finds them together and the pause
    // cannot come from an empty queue.
    for (const char *k : {"a", "b", "c"})
        ASSERT_TRUE(thread.add_request(k, "n", "small", nullptr));
    thread.start();
    EXPECT_EQ(log.wait_for(4), QStringList({"load a", "load b", "sleep 75", "load c"}));
}

TEST(ImageLoadingThread, FailedLoadsNeitherCountForThePauseNorGoUnanswered)
{
    Log log;
    auto host = std::make_shared<LoggingHost>([&](const QString &s) { log.add(s); });
    // Only "b" has an answer. One loaded picture is not enough for the pause that follows two, so
    // no sleep line may stand between the loads.
    host->answers["b"] = {true, IMAGE_STATUS_READY, QSize(4, 4)};
    std::atomic<int> answers{0};
    std::atomic<int> missing{0};
    TkqImageLoadingThread thread(
        [&](int ms) {
            log.add(QStringLiteral("sleep %1").arg(ms));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&](const TkqImageLoadingRequest &, const QImage &picture, int status) {
            ++answers;
            if (picture.isNull() && status == IMAGE_STATUS_MISSING)
                ++missing;
        },
        5);
    thread.set_delegate(host);
    for (const char *k : {"a", "b", "c"})
        thread.add_request(k, "n", "small", nullptr);
    thread.start();
    EXPECT_EQ(log.wait_for(3), QStringList({"load a", "load b", "load c"}));
    serve_until([&] { return answers == 3; });
    // "a" and "c" are answered too, with a null picture and the missing status.
    EXPECT_EQ(missing, 2);
}

TEST(ImageLoadingThread, ClearedRequestsAreNeverLoaded)
{
    auto host = std::make_shared<ObjectsHost>();
    host->answers["keep"] = {true, IMAGE_STATUS_READY, QSize(4, 4)};
    std::atomic<int> answers{0};
    TkqImageLoadingThread thread(
        {}, [&](const TkqImageLoadingRequest &, const QImage &, int) { ++answers; }, 5);
    // There is no host and no running worker yet, so these requests are sure to be still waiting
    // when they are cleared.
    for (const char *k : {"a", "b", "c"})
        thread.add_request(k, "n", "small", nullptr);
    thread.clear_requests();
    EXPECT_EQ(thread.waiting(), 0u);
    thread.add_request("keep", "n", "small", nullptr);
    thread.set_delegate(host);
    thread.start();
    serve_until([&] { return answers == 1; });
    // Requests are served in order, so a surviving "a", "b" or "c" would have been asked for
    // before "keep".
    EXPECT_EQ(host->calls(), QStringList({"keep small"}));
}

TEST(ImageLoadingThread, AFullQueueDropsRequestsWithoutWaiting)
{
    // Never started, so nothing takes requests out and the queue fills to exactly QUEUE_DEPTH.
    TkqImageLoadingThread thread;
    for (size_t i = 0; i < TkqImageLoadingThread::QUEUE_DEPTH; ++i)
        ASSERT_TRUE(thread.add_request(QString::number(i), "n", "small", nullptr));
    EXPECT_FALSE(thread.add_request("one too many", "n", "small", nullptr));
    // The refused request has not pushed out an earlier one.
    EXPECT_EQ(thread.waiting(), TkqImageLoadingThread::QUEUE_DEPTH);
}

TEST(ImageLoadingThread, AnIdleWorkerEndsAtOnce)
{
    // The waits are far longer than the test may take: ending must cut
    // them short, with and without a host.
    for (bool with_host : {false, true}) {
        QElapsedTimer timer;
        timer.start();
        {
            // The inner block makes the destructor, which ends the worker, part of the measured
            // time.
            TkqImageLoadingThread thread({}, {}, 600000);
            if (with_host)
                thread.set_delegate(std::make_shared<ObjectsHost>());
            thread.start();
            // Gives the worker time to settle into its wait, which is what ending it has to
            // interrupt.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // A single wait of 600000 ms left to run out would go ten times over this limit.
        EXPECT_LT(timer.elapsed(), 60000) << with_host;
    }
}

TEST(ImageLoadingThread, ClearingTheHostWaitsForItsCallInFlight)
{
    auto host = std::make_shared<ObjectsHost>();
    host->hold();
    TkqImageLoadingThread thread(
        {}, [](const TkqImageLoadingRequest &, const QImage &, int) {}, 5);
    thread.set_delegate(host);
    thread.add_request("a", "n", "small", nullptr);
    thread.start();
    // Makes sure the worker is inside the host's call; otherwise clearing the host would have
    // nothing to wait for.
    host->wait_for_calls(1);
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Set before the release, so the flag is sure to be true once the held call can end.
        released = true;
        host->release();
    });
    thread.set_delegate(nullptr);
    // set_delegate could only return once the call had ended.
    EXPECT_TRUE(released);
    releaser.join();
    thread.add_request("b", "n", "small", nullptr);
    // Several of the worker's 5 ms waits go by, enough for it to pick up "b" if it still had a
    // host to ask.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(host->calls(), QStringList({"a small"}));
}

TEST(ImageLoadingThread, APictureForAControlThatIsGoneIsDropped)
{
    auto host = std::make_shared<ObjectsHost>();
    host->answers[KEY] = {true, IMAGE_STATUS_UPLOADING, QSize(8, 6)};
    auto *gone = new TkqImageItem(TkqAttachmentItemStyle());
    TkqImageItem alive(TkqAttachmentItemStyle{});
    TkqImageLoadingThread thread({}, {}, 5);
    thread.set_delegate(host);
    // Queued before the picture for the living control, so once that one has arrived the request
    // for the deleted control has already had its turn.
    thread.add_request(KEY, "n", "small", gone);
    thread.add_request(KEY, "n", "small", &alive);
    // Deleted while its request is still queued and before the worker starts, so the worker meets
    // only the request and never the control.
    delete gone;
    thread.start();
    serve_until([&] { return !alive.empty_image(); });
    EXPECT_EQ(alive.status(), IMAGE_STATUS_UPLOADING);
    EXPECT_EQ(alive.image().size(), QSize(8, 6));
}

TEST_F(EditorTest, LoadingASheetDoesNotWaitForSizedPictures)
{
    auto host = std::make_shared<ObjectsHost>();
    host->answers[KEY] = {true, IMAGE_STATUS_READY, QSize(64, 48)};
    // Held before the editor gets the host, so that not even the first picture can slip through.
    host->hold();
    editor->set_delegate(host);
    const QString text =
        image("?a.png?64x48?small") + "\n" + image("?b.png?64x48?small") + "\n" + image("?c.png?64x48?small");
    // If loading waited for pictures it would never return, because the release comes only further
    // down.
    editor->load_content(text);
    // Back here while the worker is still held in its first call.
    const auto images = controls_of<TkqImageItem>(editor->document());
    ASSERT_EQ(images.size(), 3u);
    for (TkqImageItem *img : images)
        EXPECT_TRUE(img->empty_image());
    host->wait_for_calls(1);
    host->release();
    serve_until([&] {
        // The controls are looked up anew on each pass, not kept from before the pictures came.
        for (TkqImageItem *img : controls_of<TkqImageItem>(editor->document()))
            if (img->empty_image())
                return false;
        return true;
    });
    // The arriving pictures must not alter the sheet's text, sizes included.
    EXPECT_EQ(editor->get_content(), text);
    editor->set_delegate(nullptr);
}

TEST_F(EditorTest, PicturesLoadedBeforeTheHostComeWithIt)
{
    // No host is set yet, so the request has to last until one is.
    editor->load_content(image("?a.png?64x48?small"));
    auto host = std::make_shared<ObjectsHost>();
    host->answers[KEY] = {true, IMAGE_STATUS_READY, QSize(64, 48)};
    editor->set_delegate(host);
    TkqImageItem *img = controls_of<TkqImageItem>(editor->document()).at(0);
    serve_until([&] { return !img->empty_image(); });
    EXPECT_EQ(img->status(), IMAGE_STATUS_READY);
    editor->set_delegate(nullptr);
}

TEST_F(EditorTest, AReloadDropsThePicturesStillWaiting)
{
    auto host = std::make_shared<ObjectsHost>();
    host->answers[KEY] = {true, IMAGE_STATUS_READY, QSize(64, 48)};
    host->hold();
    editor->set_delegate(host);
    editor->load_content(image("?a.png?64x48?small") + image("?b.png?64x48?small") + image("?c.png?64x48?small"));
    host->wait_for_calls(1);
    // The first is being loaded; the other two wait and are dropped.
    editor->load_content("plain");
    // The picture being loaded no longer counts as waiting, so zero is right even though its call
    // is still held.
    EXPECT_EQ(editor->image_loading_thread()->waiting(), 0u);
    // Must come before the host is cleared: clearing waits for the held call, and this same thread
    // is the one that lets it go.
    host->release();
    editor->set_delegate(nullptr); // waits for the call in flight
    // Delivers anything the finished load may have queued for a control that the reload has
    // removed.
    QCoreApplication::processEvents();
    EXPECT_EQ(host->calls().size(), 1);
    EXPECT_EQ(editor->get_content(), "plain");
}

} // namespace image_loader_test
