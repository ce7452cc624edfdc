#pragma once
// The registrations the program makes once at start-up, before the settings
// load: the parts that lower layers reach only through a seam (factories,
// runners, openers, hooks) get their real implementations here, in one
// place, so that unregistering is the exact mirror and a test can run the
// program body twice in one process. Main thread; needs the QApplication.

// Registers every part; calling it again without unregistering first does
// nothing.
void register_program_parts();

// Clears every registration register_program_parts() made, in reverse order,
// back to the stand-ins. Safe without a prior register.
void unregister_program_parts();
