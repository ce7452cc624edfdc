#pragma once
// The AI request job: at every tick it sends one request waiting in the
// library's ai table, or else polls the server for the answers of requests
// sent at least 4 s ago, or else deletes on the server one request whose
// answer was used. Answers are stored by the library and announced by the
// AI catalogue; this job only moves them. Request keys are checked before
// they reach the server: only the program's own form passes.

class TkqAPIScheduler;
struct TkqSyncJobStart;

class TkqAISyncJob
{
public:
    // Fills the scheduler's AI slot; must outlive the scheduler's workers.
    explicit TkqAISyncJob(TkqAPIScheduler &scheduler);
    ~TkqAISyncJob();
    TkqAISyncJob(const TkqAISyncJob &) = delete;
    TkqAISyncJob &operator=(const TkqAISyncJob &) = delete;

    // Main thread: the job runs at every tick while idle.
    bool check_ai_sync();
    void do_check_ai_sync(const TkqSyncJobStart &start);

private:
    TkqAPIScheduler &m_scheduler;
};
