#pragma once
// Runs database work whose failure the caller rides over: a load keeps what
// it had read, an operation still reloads so that the views show what was
// stored.

#include <exception>

template <class Work>
void ignoring_db_errors(Work work)
{
    try {
        work();
    } catch (const std::exception &) {
    }
}
