#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

class MediaProbe;

// What every fuzz target shares: a private home to run in, the input written as a file,
// and the check that turns a broken expectation into a finding.
class FuzzEnvironment
{
public:
    // Points HOME, the XDG folders and the temporary folder into a fresh private folder
    // (removed at a normal exit), the maker's site at a closed port and Qt at the
    // offscreen platform. Call once, from LLVMFuzzerInitialize, before anything asks Qt
    // for a path: the engine then finds its files (config.cfg, tasks.dat, the private
    // temporary folder) in there, one input after another.
    static void setUp();

    // setUp() for targets that open media: FFmpeg's messages are left out too.
    static void setUpForMedia();

    // Writes bytes as the whole file at path, making its folder when missing.
    static void writeFile(const QString& path, const uint8_t* data, size_t size);
    static void writeFile(const QString& path, const QByteArray& bytes);

    // Zeros behind bytes up to size, when they are shorter: the rest of a download's start
    // that has arrived so far.
    static void padTo(QByteArray& bytes, qint64 size);
    // The thumbnail of probe's file, which must be of the thumbnail size when there is one.
    static void grabThumbnail(const MediaProbe& probe);

    // Removes the program's log, which would otherwise grow with every input.
    static void dropLog();

    // When condition is false: prints what was expected and aborts, so that libFuzzer
    // keeps the input as a finding.
    static void expect(bool condition, const char* what);
};
