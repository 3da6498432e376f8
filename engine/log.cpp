#include "engine/log.h"

#include "platform/apppaths.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Serialises every statement's opening and writes across threads.
QMutex logMutex;
}

namespace {

// The log's file, opened for appending in the data folder, made when missing. The log is
// the user's own: made 0600, and narrowed to that when it was wider. A link or anything
// else that is no file of the user's at its name is moved aside ("log.txt.bad", then
// ".bad.2"...), never followed nor written to, and a fresh log made. -1 when there is no
// log to write.
int openLog()
{
    const int fd = AppPaths::dataFolder().openOwnFile(QStringLiteral("log.txt"), FolderHandle::Access::Append, true,
                                                       QStringLiteral(".bad"));
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && (st.st_mode & 0777) != 0600)
        fchmod(fd, 0600);
    return fd;
}

} // namespace

QString Log::filePath()
{
    return AppPaths::appDataDir() + "/log.txt";
}

Log::Log()
{
    {
        QMutexLocker lock(&logMutex);
        // Through the data folder of the run: none when it can't be reached. Append never
        // empties the file, and a link or anything else that is no file at its name is
        // never written through (see openLog()).
        file.reset(new QFile);
        if (!FolderHandle::adopt(*file, openLog(), QIODevice::Append))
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
