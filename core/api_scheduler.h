#pragma once
// What the lower layers ask of the sync scheduler: early passes of its jobs.
// The scheduler itself lives in the sync layer; it registers itself here
// when it starts, so the models can ask without depending on it. Until one
// is registered (and in tests that register none) the requests go nowhere.
//
// Every request returns at once and never fails; it only changes what the
// scheduler's next tick does. Callable from any thread.

#include <QtCore/QString>

#include <cstdint>

class IkqAPIScheduler
{
public:
    virtual ~IkqAPIScheduler() = default;

    // The next tick runs the sheet-content and folders-and-sheets jobs
    // without their idle wait.
    virtual void set_need_sync_single_sheet() = 0;
    // The next tick runs the folders-and-sheets job.
    virtual void set_need_sync_groups_and_sheets() = 0;
    // The Trash was emptied here: the folders-and-sheets job asks the cloud
    // to empty it too, at once, and only then forgets the erased rows. The
    // request outlives a restart.
    virtual void set_need_sync_empty_trash() = 0;
    // The next tag run begins with a full download, then uploads what waits.
    virtual void set_need_sync_tags() = 0;
    // The next tick downloads the account's settings.
    virtual void set_need_sync_settings() = 0;
    // The next tick downloads the user's information.
    virtual void set_need_sync_username() = 0;
    // The settings go up with the next housekeeping step (a no-op without
    // a scheduler).
    virtual void set_need_upload_settings() {}

    // Main thread, at shut-down: takes no new jobs, waits (processing
    // events) up to 15 s for running calls and job threads, then stops the
    // rest. Unlike the requests above it blocks. Only the real scheduler has
    // anything to stop.
    virtual void set_should_terminate() {}

    // The server refused an upload because the cloud storage is full.
    virtual bool space_full() const { return false; }

    // The local service asks before it stores new images of bytes in all;
    // the scheduler raises the service's refusal ("attachment_space_full"
    // or "attachment_upload_limited" with its retry_after) when the account
    // cannot take them now. Unlike the requests above it may raise. Without
    // a scheduler every upload is accepted.
    virtual void check_service_image_upload(int64_t bytes) { (void)bytes; }

    // A history version was restored: the pictures its text names that the
    // cloud lacks and this computer has are queued for upload.
    virtual void set_need_check_attachments_upload(const QString &content) { (void)content; }

    // Closing the main window. Main thread.
    // Something of the signed-in user waits to go up.
    virtual bool has_pending_uploads() { return false; }
    // Keeps the uploading indicator on until nothing waits for upload.
    virtual void show_uploading_until_idle() {}
    // No new jobs; the timer stops.
    virtual void prepare_to_terminate() {}

    // Sign-out and sign-in (main thread): a new sync session; the storage-
    // full and upload-limit stops lifted; the first check for unused
    // pictures after a sign-in waits its full interval again.
    virtual void reset() {}
    virtual void reset_space_full() {}
    virtual void reset_upload_limited() {}
    virtual void init_check_attachment_deletion() {}
};

// The registered scheduler, or one that ignores every request.
IkqAPIScheduler &api_scheduler();
// Registers the scheduler (null: none); the caller keeps it alive until it
// registers null again.
void set_api_scheduler(IkqAPIScheduler *scheduler);
