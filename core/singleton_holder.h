#pragma once
// Holds one program-wide object: made on first use under a lock, freed at
// shut-down in the order the program chooses, and reset by tests.

#include <memory>
#include <mutex>

template <class T>
class TkqSingletonHolder
{
public:
    // make() returns a std::shared_ptr<T>; it runs only when no object exists.
    template <class Make>
    T &get(Make make)
    {
        std::lock_guard lock(m_lock);
        if (!m_instance)
            m_instance = make();
        return *m_instance;
    }

    // The object is freed outside the lock, so its destructor may use the
    // accessor again.
    void reset()
    {
        std::shared_ptr<T> old;
        {
            std::lock_guard lock(m_lock);
            old.swap(m_instance);
        }
    }

private:
    std::mutex m_lock;
    std::shared_ptr<T> m_instance;
};
