/*
 * Turns SIGTERM, SIGINT and SIGHUP into a lock-free flag plus one byte per signal in a
 * non-blocking pipe. A QSocketNotifier on the pipe's read end lets readPipe() emit received() on
 * the owning object's thread.
 */
#include "platform/terminationsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int handled[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe between the handler and the event loop: [0] read, [1] write.
int pipeEnds[2] = {-1, -1};

// Written by the handler: it must need no lock.
std::atomic<bool> endRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets this flag");

void onSignal(int number)
{
    // write() may change errno, which the interrupted code may be reading, so it is restored.
    const int savedErrno = errno;
    endRequested.store(true);
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full pipe loses nothing: the loop has a request to read already.
    const ssize_t written = write(pipeEnds[1], &byte, 1);
    (void)written;
    errno = savedErrno;
}

} // namespace

bool TerminationSignals::install()
{
    if (pipeEnds[0] >= 0)
        return true;
    // Non-blocking: a full pipe makes the handler's write fail instead of hang, and readPipe()'s
    // loop stops once the pipe is empty.
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipeEnds[0] = pipeEnds[1] = -1;
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int number : handled)
        sigaction(number, &action, nullptr);
    return true;
}

bool TerminationSignals::requested()
{
    return endRequested.load();
}

const std::atomic<bool>* TerminationSignals::requestFlag()
{
    return &endRequested;
}

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    if (!install())
        return;
    notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
}

TerminationSignals::~TerminationSignals()
{
    delete notifier;
}

bool TerminationSignals::installed() const
{
    return notifier != nullptr;
}

void TerminationSignals::readPipe()
{
    unsigned char byte = 0;
    while (read(pipeEnds[0], &byte, 1) == 1)
        emit received(byte);
}
