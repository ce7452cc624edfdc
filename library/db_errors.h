#pragma once
// The one rule for database failures in the models: no exception reaches
// the event loop. Work that fails is left undone (its transaction rolls
// back, the model keeps what it showed) and the error text goes to the user
// as MSG_DATABASE_ERROR, delivered later on the main thread whichever thread
// failed. A load keeps what it had read; an operation still reloads so that
// the views show what was stored.

#include <exception>

// Queues MSG_DATABASE_ERROR with the error's text; any thread.
void report_db_error(const std::exception &error);

// Runs work; false when it raised, after reporting why.
template <class Work>
bool reporting_db_errors(Work work)
{
    try {
        work();
        return true;
    } catch (const std::exception &error) {
        report_db_error(error);
        return false;
    }
}
