#pragma once

#include <QObject>

#include <atomic>

class QSocketNotifier;

// The requests to end the program that arrive as signals (SIGTERM, SIGINT, SIGHUP).
// install() sets the handlers for the rest of the process, as early as the program can:
// from then on a signal only raises the flag that requested() reads, which work under
// way (a transfer, a step of the start-up) looks at, and writes its number into a pipe.
// An object of this class turns what the pipe holds into a Qt signal on the thread that
// made it, including the signals that arrived before it was made. One object at a time.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers once; false when that failed (the signals then keep their
    // default effect). Called again, it only tells whether they are in place.
    static bool install();
    // True from the first signal on; it never goes back.
    static bool requested();
    // The same flag, for work that stops on it (CurlLoader::setStopFlag).
    static const std::atomic<bool>* requestFlag();

    // Installs the handlers when that has yet to be done, and watches the pipe.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool installed() const;

signals:
    void received(int signalNumber);

private slots:
    void readPipe();

private:
    QSocketNotifier* notifier = nullptr;
};
