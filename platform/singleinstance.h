#pragma once

#include "platform/instancelock.h"

#include <QSharedMemory>
#include <QString>

// One running instance per user's data. The first start holds the instance lock and a
// small shared segment whose first four bytes are the show request (a qint32: 0 nothing
// asked, 1 a later start asked the running instance to show itself); a later start sets
// the request and ends. Lock and segment are found through files in the application-data
// folder, so starts from any session find each other. The request is read and written
// with atomic operations: a segment named by its key file has no lock of its own.
class SingleInstance
{
public:
    enum Outcome {
        // This process is the running instance: it holds the lock and the segment.
        First,
        // Another instance runs and was asked to show itself.
        Notified,
        // Neither: the lock could not be taken for another reason than a running instance,
        // or the segment could be neither created nor attached (see errorString()).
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
    // With the lock held, a segment that is there already belongs to an instance that
    // ended without letting go of it: removes it and creates ours.
    bool replaceStaleSegment();

    InstanceLock lock;
    QSharedMemory memory;
    QString error;
};
