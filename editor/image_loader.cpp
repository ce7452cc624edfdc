/*
 * Runs one worker thread that takes picture requests from a bounded queue, asks the delegate for
 * each and posts the answer to the main thread. m_lock guards the queue, the delegate and the two
 * flags, but is not held during load_image, so requests can be added meanwhile. Nothing is loaded
 * until start has been called and a delegate is set.
 */
#include "editor/image_loader.h"

#include "editor/image_item.h"

#include <QtCore/QMetaObject>

#include <chrono>

TkqImageLoadingThread::TkqImageLoadingThread(Sleep sleep, Deliver deliver, int pop_timeout_ms)
    : m_sleep(std::move(sleep)), m_deliver(std::move(deliver)), m_pop_timeout_ms(pop_timeout_ms),
      m_receiver(std::make_unique<QObject>())
{
    if (!m_deliver)
        m_deliver = [](const TkqImageLoadingRequest &r, const QImage &picture, int status) {
            TkqImageItem::deliver_loaded(r.control, picture, status);
        };
}

TkqImageLoadingThread::~TkqImageLoadingThread()
{
    {
        // The flag is set under the lock so that a worker about to wait can't miss it. The join
        // waits out a load_image in flight, and m_receiver outlives the worker.
        std::lock_guard<std::mutex> guard(m_lock);
        m_terminated = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TkqImageLoadingThread::start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { execute(); });
}

bool TkqImageLoadingThread::add_request(const QString &key, const QString &original_name, const QString &size,
                                        const QPointer<TkqImageItem> &control)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_queue.size() >= QUEUE_DEPTH)
            return false;
        m_queue.push_back({key, original_name, size, control});
    }
    m_wake.notify_all();
    return true;
}

void TkqImageLoadingThread::clear_requests()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.clear();
}

size_t TkqImageLoadingThread::waiting() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_queue.size();
}

void TkqImageLoadingThread::set_delegate(std::shared_ptr<IkqEditorDelegate> delegate)
{
    std::shared_ptr<IkqEditorDelegate> old;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        old = std::move(m_delegate);
        m_delegate = std::move(delegate);
        // The delegate is swapped before waiting, so no new call can begin on the former one.
        // Calling this from inside load_image would wait for itself forever.
        m_call_done.wait(guard, [this] { return !m_in_call; });
    }
    m_wake.notify_all();
    // The former host goes outside the lock.
}

void TkqImageLoadingThread::sleep_ms(int ms)
{
    if (m_sleep) {
        m_sleep(ms);
        return;
    }
    std::unique_lock<std::mutex> guard(m_lock);
    // New requests also signal m_wake; the predicate lets termination alone cut the sleep short.
    m_wake.wait_for(guard, std::chrono::milliseconds(ms), [this] { return m_terminated; });
}

void TkqImageLoadingThread::execute()
{
    int answered = 0;
    for (;;) {
        std::shared_ptr<IkqEditorDelegate> delegate;
        TkqImageLoadingRequest request;
        {
            std::unique_lock<std::mutex> guard(m_lock);
            if (m_terminated)
                return;
            if (!m_delegate) {
                // sleep_ms may take m_lock itself, and std::mutex is not recursive.
                guard.unlock();
                sleep_ms(IDLE_SLEEP_MS);
                continue;
            }
            if (!m_wake.wait_for(guard,
                                 std::chrono::milliseconds(m_pop_timeout_ms),
                                 [this] { return m_terminated || !m_queue.empty() || !m_delegate; }) ||
                m_queue.empty() || !m_delegate) {
                const bool stop = m_terminated;
                guard.unlock();
                if (!stop)
                    sleep_ms(IDLE_SLEEP_MS);
                continue;
            }
            if (m_terminated)
                return;
            request = std::move(m_queue.front());
            m_queue.pop_front();
            delegate = m_delegate;
            // Set under the same lock as the copy of the delegate, so set_delegate can't slip in
            // between and miss the call.
            m_in_call = true;
        }
        QImage picture;
        int status = IMAGE_STATUS_READY;
        int progress = 0;
        const bool ok =
            delegate->load_image(request.key, request.original_name, request.size, picture, status, progress);
        // Released before m_in_call clears, so the worker holds no reference to the former host
        // once set_delegate returns.
        delegate.reset();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_in_call = false;
        }
        m_call_done.notify_all();
        if (!ok)
            picture = QImage();
        // The answer is applied on the main thread; posted calls for the
        // receiver die with it, and one whose control is gone drops the
        // picture.
        QMetaObject::invokeMethod(
            m_receiver.get(),
            [deliver = m_deliver, request, picture, status] { deliver(request, picture, status); },
            Qt::QueuedConnection);
        // Pauses after every second success; failures neither count nor reset, so success,
        // failure, success pauses after the third request.
        if (ok && ++answered == 2) {
            sleep_ms(PAUSE_MS);
            answered = 0;
        }
    }
}
