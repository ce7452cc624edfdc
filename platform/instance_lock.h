#pragma once
// Named locks that tell whether another instance runs: an exclusive flock on
// a per-user lock file, released by the kernel when the holder dies.

#include <QtCore/QString>

// Takes the lock of that name and holds it for the rest of the process.
// False when another process holds it, this process took it before, or the
// lock cannot be taken at all.
bool take_instance_lock(const QString &name);
// The descriptor of the lock of that name this process holds; -1 when it
// holds none. For a program that hands its lock on to the program it
// executes in its place.
int held_instance_lock_fd(const QString &name);
// Takes over the lock of that name through a descriptor inherited across
// an exec: true, and held for the rest of the process, only when fd is the
// lock file of that name and this process holds its lock.
bool adopt_instance_lock(const QString &name, int fd);
// Whether some process holds the lock of that name. Never holds it itself:
// a program started right after the test finds it free. A lock folder that
// is not ours alone counts as held.
bool instance_lock_exists(const QString &name);
// The private folder that holds the lock files: nivra-locks in the user's
// runtime folder, else nivra-locks-<uid> in the temporary folder.
QString instance_lock_folder();
// Whether something not ours alone stands where the lock folder belongs
// (another user's folder, a link, a file): no lock can ever be taken there.
// A folder of ours whose mode is too wide is narrowed, not refused.
bool instance_lock_folder_refused();
