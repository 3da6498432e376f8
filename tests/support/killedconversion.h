#pragma once

#include "engine/ffmpegconvert.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QString>
#include <QThread>

#include <csignal>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// What "kill -9" during a conversion leaves behind: a child process of the test converts
// source into target and is killed once it writes to its working file part, which stays
// with the note of it. FFMpegConvert must exist; source should take a while to convert
// (a minute of sound or more).
class KilledConversion
{
public:
    // True when the conversion was killed while it wrote part.
    static bool leave(const QString& source, const QString& target, const QString& part)
    {
        const pid_t child = fork();
        if (child < 0)
            return false;
        if (child == 0) {
            FFMpegConvert::instance()->convert(source, target, 2);
            _exit(0);
        }
        // The note is written before the first byte of the file.
        QElapsedTimer waited;
        waited.start();
        bool writing = false;
        while (!writing && waited.elapsed() < 30000) {
            writing = QFileInfo(part).size() > 0;
            if (!writing)
                QThread::msleep(2);
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        return writing && WIFSIGNALED(status) && QFileInfo::exists(part);
    }
};
