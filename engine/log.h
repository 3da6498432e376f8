#pragma once

#include <QSharedPointer>
#include <QString>

class QFile;
class QTextStream;

// One statement of the program's log ("log.txt" in the application-data folder):
//     Log() << "quality: " << 2;
// starts a new line and writes each value followed by a blank. The text reaches the
// file when the statement ends. No levels, no time stamps; the file only grows.
class Log
{
public:
    Log();
    Log(const Log& other);
    Log& operator=(const Log& other);
    ~Log();

    Log& operator<<(const char* text);
    Log& operator<<(const QString& text);
    Log& operator<<(int value);
    Log& operator<<(qint64 value);

    // The file every statement appends to.
    static QString filePath();

private:
    void write(const QString& text);

    QSharedPointer<QFile> file;
    QSharedPointer<QTextStream> stream;
};
