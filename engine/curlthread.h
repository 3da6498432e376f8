#pragma once

#include "engine/curlloader.h"

#include <QThread>

// Runs one loader's load(attempts) in a thread of its own. The user sets the loader's
// fields, starts the thread and reads the loader once the thread has finished.
class CurlThread : public QThread
{
    Q_OBJECT
public:
    explicit CurlThread(QObject* parent = nullptr);
    // Ends a transfer still under way and waits for the thread.
    ~CurlThread() override;

    CurlLoader loader;
    int attempts = 1;

protected:
    void run() override;
};
