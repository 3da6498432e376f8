#pragma once

#include "platform/folderhandle.h"

#include <QString>

// A lock held by one process at a time and released when that process ends, also when it
// is killed or the power goes: a kernel lock on the file "<name>.lock" in an open folder
// of ours. Where the folder's file system has no locks to give (NFS without its lock
// service), the lock is taken on this machine alone, in a local private folder under a
// name made from the lock's place. What the file holds means nothing; a link in its place
// is never followed.
class InstanceLock
{
public:
    // name: the lock file's name without ".lock"; folder: where it goes.
    InstanceLock(const QString& name, const FolderHandle& folder);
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
    // The path of the folder the lock's file is in (the local stand-in aside); empty when
    // there is none.
    QString folder() const;
    // True while the file held locked still has the name it was locked under: not removed
    // or replaced since.
    bool stillInPlace() const;

private:
    // Opens the lock file fileName in dir for this user alone (made 0600, narrowed to
    // that) without following a link; a link, another user's file that no process holds,
    // or something other than a file at its name makes room for ours. -1, with error
    // set, on failure.
    int openFile(const FolderHandle& dir, const QString& fileName);
    // Opens and locks fileName in dir; true when locked, false with error empty when
    // another process holds it. noLocks tells that the file system has no locks to give.
    bool lockFile(const FolderHandle& dir, const QString& fileName, bool* noLocks = nullptr);

    QString name;
    FolderHandle dir;
    // The folder and name of the file held locked: dir's, or its stand-in on this machine.
    FolderHandle heldDir;
    QString heldName;
    int fd = -1;
    QString error;
};
