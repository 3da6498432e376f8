#pragma once

#include "platform/instancelock.h"

#include <QSharedMemory>
#include <QString>

// One running instance per user. The first start holds the instance lock and a small
// shared segment whose first four bytes are the show request (a qint32: 0 nothing asked,
// 1 a later start asked the running instance to show itself); a later start sets the
// request and ends. The request is read and written only under the segment's lock.
class SingleInstance
{
public:
    enum Outcome {
        // This process is the running instance: it holds the lock and the segment.
        First,
        // Another instance runs and was asked to show itself.
        Notified,
        // Neither: the segment could be neither created nor attached (see errorString()).
        Failed,
    };

    // name: the program's name; the segment's key adds the user to it.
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
    static bool writeRequest(QSharedMemory* segment, qint32 value);
    // With the lock held, a segment that is there already belongs to an instance that
    // ended without letting go of it: removes it and creates ours.
    bool replaceStaleSegment();

    InstanceLock lock;
    QSharedMemory memory;
    QString error;
};
