#include "engine/log.h"

#include "platform/apppaths.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>

namespace {
// Serialises every statement's opening and writes across threads.
QMutex logMutex;
}

QString Log::filePath()
{
    return AppPaths::appDataDir() + "/log.txt";
}

Log::Log()
{
    {
        QMutexLocker lock(&logMutex);
        file.reset(new QFile(filePath()));
        // Append never truncates; a missing folder is not created here. The log is the
        // user's own: made 0600, and narrowed to that when it was wider.
        if (!AppPaths::openPrivateFile(*file, QIODevice::Append, true))
            return;
        stream.reset(new QTextStream(file.data()));
    }
    *this << "\r\n";
}

Log::Log(const Log& other)
{
    QMutexLocker lock(&logMutex);
    file = other.file;
    stream = other.stream;
}

Log& Log::operator=(const Log& other)
{
    QMutexLocker lock(&logMutex);
    file = other.file;
    stream = other.stream;
    return *this;
}

Log::~Log()
{
    // The stream flushes into the file, so it must go first.
    stream.reset();
    file.reset();
}

void Log::write(const QString& text)
{
    QMutexLocker lock(&logMutex);
    if (stream)
        *stream << text << ' ';
}

Log& Log::operator<<(const char* text)
{
    write(QString::fromLatin1(text));
    return *this;
}

Log& Log::operator<<(const QString& text)
{
    write(text);
    return *this;
}

Log& Log::operator<<(int value)
{
    write(QString::number(value));
    return *this;
}

Log& Log::operator<<(qint64 value)
{
    write(QString::number(value));
    return *this;
}
