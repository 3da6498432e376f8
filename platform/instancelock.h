#pragma once

#include <QString>

// A lock held by one process at a time and released when that process ends, also when it
// is killed or the power goes: a kernel lock on the file "<name>.lock" in a folder of ours.
// By default that folder is the application-data folder, beside the task list the lock
// guards, where every start finds it whatever its session's runtime and temporary
// folders; when that folder can't be made (a home folder that can't be written), the
// private folder for temporary files, which every start finds the same way. Where the
// folder's file system has no locks to give (NFS without its lock service), the lock is
// taken on this machine alone, in a local private folder under a name made from the
// lock's place. What the file holds means nothing; a link in its place is never followed.
class InstanceLock
{
public:
    // name: the lock file's name without ".lock"; folder: where it goes (see above when
    // empty).
    explicit InstanceLock(const QString& name, const QString& folder = QString());
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock when no other process holds it; true when this object holds it.
    bool tryLock();
    bool isLocked() const;
    // Why the last tryLock() failed, when it was not for another process of ours holding
    // the lock; empty otherwise. A lock file of another user's that one of their processes
    // holds is such a reason.
    QString errorString() const;
    // The folder the lock's file is in (the local stand-in aside); empty when there is
    // none.
    QString folder() const;
    // True while the file held locked still has the name it was locked under: not removed
    // or replaced since.
    bool stillInPlace() const;

    // The folder a lock of the user's data goes to: the application-data folder, made when
    // missing, or the private folder for temporary files when it can't be made.
    static QString dataFolder();

private:
    // Opens the lock file at name for this user alone (made 0600, narrowed to that)
    // without following a link; a link, another user's file that no process holds, or
    // something other than a file at its name makes room for ours. -1, with error set, on
    // failure.
    int openFile(const QString& file);
    // Opens and locks file; true when locked, false with error empty when another process
    // holds it. noLocks tells that the file system has no locks to give.
    bool lockFile(const QString& file, bool* noLocks = nullptr);

    QString name;
    QString dir;
    // The file held locked: path, or its stand-in on this machine.
    QString heldPath;
    int fd = -1;
    QString error;
};
