#pragma once

#include "engine/log.h"
#include "tests/support/testfiles.h"

#include <QString>
#include <QStringList>

#include <algorithm>

// The statements in the program's log, one string each: a blank, the values and a blank,
// without the CR LF that starts each. With ffmpeg false, the FFmpeg libraries' own
// messages are left out.
inline QStringList logLines(bool ffmpeg = true)
{
    QStringList lines = QString::fromUtf8(TestFiles::read(Log::filePath())).split("\r\n");
    lines.removeFirst();   // before the first statement
    if (!ffmpeg) {
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const QString& line) { return line.startsWith(" FFmpeg: "); }),
                    lines.end());
    }
    return lines;
}
