#pragma once
// The registrations the program makes once at start-up, before the settings
// load: the parts that lower layers reach only through a seam (factories,
// runners, openers, hooks) get their real implementations here, in one
// place, so that unregistering is the exact mirror and a test can run the
// program body twice in one process. Main thread; needs the QApplication
// and the open database.
//
// Registering makes three singletons early because their seams hang on
// them: the AI catalogue, the what's-new record and the sync scheduler (its
// job slots and housekeeping are filled here).

// Registers every part; calling it again without unregistering first does
// nothing.
void register_program_parts();

// Withdraws every registration register_program_parts() made, in reverse
// order, back to the stand-ins; safe without a prior register. Call it
// after the shut-down's waits (navigation manager, update check, workers)
// and before the singletons are freed: the sync jobs detach from the
// scheduler and must not go while a worker may still run one of them. When
// the scheduler is already gone or a worker still runs, the jobs are left
// in memory (named on stderr) rather than freed under it.
void unregister_program_parts();

class TkqLocalService;

// Makes the local service, the program's last object after the main window,
// and hands it the document tools and the search that its requests run
// through. free_local_service() takes it down again: waiting requests are
// answered and the search ends before the tools go.
TkqLocalService &start_local_service();
