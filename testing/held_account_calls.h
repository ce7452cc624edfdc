#pragma once
// Stand-ins for the cloud account in tests of the password dialogs: account
// calls that record their arguments and hold their worker until the test
// answers, and a user whose folder-lock password the test sets.

#include "core/account_calls.h"
#include "core/user_mgr.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <condition_variable>
#include <deque>
#include <mutex>

class HeldAccountCalls final : public IkqAccountCalls
{
public:
    struct Answer {
        bool ok = false;
        // change_password: invalid_old_password; update_lock_password: the
        // 400 flag.
        bool flag_a = false;
        // update_lock_password: the 405 flag.
        bool flag_b = false;
    };

    bool change_password(const QString &old_password, const QString &new_password, bool &invalid_old_password) override
    {
        const Answer a = hold(QStringList{QStringLiteral("change_password"), old_password, new_password});
        invalid_old_password = a.flag_a;
        return a.ok;
    }
    bool update_lock_password(const QString &new_password, bool &flag_400, bool &flag_405) override
    {
        const Answer a = hold(QStringList{QStringLiteral("update_lock_password"), new_password});
        flag_400 = a.flag_a;
        flag_405 = a.flag_b;
        return a.ok;
    }
    bool batch_update_directory(const TkqDictArray &, TkqDictArray &, bool &) override { return false; }
    bool refresh_user_record(QString &) override { return false; }

    // Ends the oldest held call (or the next one) with this answer.
    void answer(Answer a)
    {
        std::lock_guard guard(m_lock);
        m_answers.push_back(a);
        m_cv.notify_all();
    }
    // Ends every held call with a failure, and every later one at once.
    void release_all()
    {
        std::lock_guard guard(m_lock);
        m_released = true;
        m_cv.notify_all();
    }
    // Each call made: its name, then its arguments.
    QList<QStringList> calls() const
    {
        std::lock_guard guard(m_lock);
        return m_calls;
    }
    // Calls being held now.
    int running() const
    {
        std::lock_guard guard(m_lock);
        return m_running;
    }

private:
    Answer hold(const QStringList &call)
    {
        std::unique_lock lock(m_lock);
        m_calls.append(call);
        ++m_running;
        m_cv.wait(lock, [this] { return !m_answers.empty() || m_released; });
        Answer a;
        if (!m_answers.empty()) {
            a = m_answers.front();
            m_answers.pop_front();
        }
        --m_running;
        return a;
    }

    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    QList<QStringList> m_calls;
    std::deque<Answer> m_answers;
    int m_running = 0;
    bool m_released = false;
};

// Signed in, with the lock-password hash the test sets; keeps every
// password it was asked to save.
class LockPasswordUser final : public IkqUserMgr
{
public:
    bool signed_in() const override { return true; }
    QString lock_password_md5() const override { return md5; }
    void save_lock_password(const QString &lock_password) override { saved.append(lock_password); }

    QString md5;
    QStringList saved;
};
