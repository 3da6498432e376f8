#pragma once

#include "tests/support/mediafixtures.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>

// A long 1280x720 H.264/AAC clip (MediaFixtures::longVideo) of minutes, made at its first
// use and kept under the build folder for later runs; empty when it can't be made.
inline QString longClip(int minutes)
{
    const QString dir = QStringLiteral(QUILLMOOR_BENCH_MEDIA_DIR);
    const QString path = QString("%1/testsrc-1280x720-%2min.mp4").arg(dir).arg(minutes);
    if (QFile::exists(path))
        return path;
    std::printf("making a %d-minute 1280x720 clip (kept as %s)...\n", minutes, qPrintable(path));
    std::fflush(stdout);
    // Made under another name: an interrupted run leaves no half clip to be taken as whole.
    const QString part = path + ".part.mp4";
    if (!QDir().mkpath(dir) || !MediaFixtures::longVideo(part, minutes) || !QFile::rename(part, path)) {
        QFile::remove(part);
        return QString();
    }
    return path;
}
