#pragma once
// Named locks that tell whether another instance runs: an exclusive flock on
// a per-user lock file, released by the kernel when the holder dies.

#include <QtCore/QString>

// Takes the lock of that name and holds it for the rest of the process.
// False when another process holds it, this process took it before, or the
// lock cannot be taken at all.
bool take_instance_lock(const QString &name);
// Whether some process holds the lock of that name. Never holds it itself:
// a program started right after the test finds it free. A lock folder that
// is not ours alone counts as held.
bool instance_lock_exists(const QString &name);
// The private folder that holds the lock files: nivra-locks in the user's
// runtime folder, else nivra-locks-<uid> in the temporary folder.
QString instance_lock_folder();
