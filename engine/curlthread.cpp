/*
 * Runs the loader's load(attempts) on this thread.
 */
#include "engine/curlthread.h"

CurlThread::CurlThread(QObject* parent) : QThread(parent)
{
}

CurlThread::~CurlThread()
{
    // Aborting first lets wait() return instead of blocking until the transfer ends.
    loader.abort();
    wait();
}

void CurlThread::run()
{
    loader.load(attempts);
}
