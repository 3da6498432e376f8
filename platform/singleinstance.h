#pragma once

#include "platform/instancelock.h"

#include <QSharedMemory>
#include <QString>

#include <memory>

// One running instance per user's data. The first start holds the instance lock and a
// small shared segment whose first four bytes are the show request (a qint32: 0 nothing
// asked, 1 a later start asked the running instance to show itself); a later start sets
// the request and ends. Lock and segment are found through files in the cache folder of
// the task list (AppPaths::listCacheDir()), which every start of the list finds the same
// way whatever its session, and whether the data folder can be reached or not. Where the
// data folder can be reached, a lock beside the task list is held too: a run of the same
// data from a session whose cache folder is another is found there (it can't be asked to
// show itself, though). The request is read and written with atomic operations: a
// segment named by its key file has no lock of its own.
class SingleInstance
{
public:
    enum Outcome {
        // This process is the running instance: it holds the lock, and the segment unless
        // none could be made (a cache folder that can't be written): then segment() is null,
        // errorString() says why, and later starts can't ask this one to show itself.
        First,
        // Another instance runs and was asked to show itself.
        Notified,
        // Another instance runs, but its segment can't be reached to ask it (see
        // errorString()), or it holds only the lock beside the task list.
        Unreachable,
        // The lock could not be taken for another reason than a running instance of ours
        // (see errorString()): its file can't be made, or another user's process holds it.
        Failed,
    };

    // name: the program's name, which the lock's and the segment's key file's names start with.
    explicit SingleInstance(const QString& name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Outcome start();
    QString errorString() const;
    // The segment the first instance holds (null on the other outcomes).
    QSharedMemory* segment();

    // Reads the show request and resets it; true when one was there.
    static bool takeShowRequest(QSharedMemory* segment);

    static const int segmentSize = 16;

private:
    static void writeRequest(QSharedMemory* segment, qint32 value);
    // With the lock held: creates our segment, out of the way of whatever an instance that
    // ended without letting go of its own left. False when none can be had.
    bool makeSegment();
    // Removes a segment under our key that nobody is attached to.
    void removeStaleSegment();
    // Creates our segment; memory tells what failed.
    bool createSegment();
    // Creates our segment under a new key, for one that can't be used or removed.
    bool renewKey();
    // A new handle on our key: one that has created a segment fails every later call.
    void renewHandle();

    QString keyFile;
    FolderHandle lockFolder;
    InstanceLock lock;
    // The lock beside the task list.
    InstanceLock dataLock;
    std::unique_ptr<QSharedMemory> memory;
    QString error;
};
