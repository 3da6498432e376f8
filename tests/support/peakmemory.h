#pragma once

#include <QByteArray>
#include <QFile>

#include <functional>

// How much a job raises this process's peak of resident memory, in bytes: the peak is
// reset first where the system allows it.
class PeakMemory
{
public:
    static qint64 growth(const std::function<void()>& job)
    {
        QFile reset("/proc/self/clear_refs");
        if (reset.open(QIODevice::WriteOnly))
            reset.write("5");
        reset.close();
        const qint64 before = peak();
        job();
        return peak() - before;
    }

    static qint64 peak()
    {
        QFile status("/proc/self/status");
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return -1;
    }
};
