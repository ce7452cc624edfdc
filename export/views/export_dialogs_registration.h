#pragma once
// Makes the publishing account chooser, the blog post options and the
// picture export window (for sheets and for folders) the dialogs
// export/export_dialogs.h opens; called once at start-up.

void register_export_dialogs();
// Removes them again (tests).
void unregister_export_dialogs();
