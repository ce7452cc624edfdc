#pragma once
// One transaction of the library database held for a scope: it takes the
// database lock and begins a transaction, or a savepoint inside the one
// already open on the connection (which stays its opener's to end), and ends
// it when the scope ends without commit(): with a commit or a rollback, as
// chosen. A rollback inside a caller's transaction undoes only this scope.

class TkqDB;

class TkqDBTransaction
{
public:
    // What leaving the scope without commit() does, typically through an
    // exception: keep the work done so far, or undo it.
    enum class Unfinished { Commit, Rollback };

    TkqDBTransaction(TkqDB &database, Unfinished unfinished);
    ~TkqDBTransaction();
    TkqDBTransaction(const TkqDBTransaction &) = delete;
    TkqDBTransaction &operator=(const TkqDBTransaction &) = delete;

    // Commits now; raises EkqDatabaseError when the commit fails (the
    // transaction is then rolled back).
    void commit();
    void rollback();

private:
    void finish(bool keep) noexcept;

    TkqDB &m_db;
    Unfinished m_unfinished;
    bool m_owner = false;
    bool m_nested = false;
    bool m_open = true;
};
