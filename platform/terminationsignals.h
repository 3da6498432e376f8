#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the requests to end the program that arrive as signals (SIGTERM, SIGINT, SIGHUP)
// into a Qt signal on the thread that made this object. The handler only writes the
// signal's number into a pipe; the event loop reads it from there. One at a time.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers; false from installed() when that failed (the signals then
    // keep their default effect).
    explicit TerminationSignals(QObject* parent = nullptr);
    // Puts the default handlers back.
    ~TerminationSignals() override;

    bool installed() const;

signals:
    void received(int signalNumber);

private slots:
    void readPipe();

private:
    QSocketNotifier* notifier = nullptr;
};
