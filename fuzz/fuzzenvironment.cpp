/*
 * Gives every fuzz target a throwaway home: setUp() makes one scratch folder, points the user's
 * standard folders into it and removes it at exit. The helpers then write inputs as files there,
 * pad them and check results, and expect() aborts so that libFuzzer keeps the input.
 */
#include "fuzz/fuzzenvironment.h"

#include "engine/log.h"
#include "engine/mediaprobe.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <cstdlib>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// Stays empty until mkdtemp succeeds, so removeScratch() removes nothing before setUp() has run.
QByteArray scratch;

void removeScratch()
{
    if (!scratch.isEmpty())
        QDir(QFile::decodeName(scratch)).removeRecursively();
}

} // namespace

void FuzzEnvironment::setUp()
{
    const char* base = getenv("TMPDIR");
    // TMPDIR is read before the loop below overwrites it; when it is unset or empty, /tmp is used.
    // mkdtemp replaces the six X's in place.
    scratch = QByteArray(base && *base ? base : "/tmp") + "/quillmoor-fuzz.XXXXXX";
    if (!mkdtemp(scratch.data())) {
        perror("fuzz: can't make a private folder");
        abort();
    }
    // Runs only at a normal exit, so a run ended by expect()'s abort leaves its folder behind.
    atexit(removeScratch);
    static const char* const folders[][2] = {
        {"HOME", "/home"},           {"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", "/config"},
        {"XDG_CACHE_HOME", "/cache"}, {"XDG_RUNTIME_DIR", "/runtime"}, {"TMPDIR", "/tmp"},
    };
    for (const auto& folder : folders) {
        const QByteArray path = scratch + folder[1];
        QDir().mkpath(QFile::decodeName(path));
        setenv(folder[0], path.constData(), 1);
    }
    // AppPaths::localPrivateDir() takes the runtime folder only when it has exactly mode 0700.
    QFile::setPermissions(QFile::decodeName(scratch + "/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setenv("QUILLMOOR_SITE_URL", "http://127.0.0.1:9", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

void FuzzEnvironment::setUpForMedia()
{
    setUp();
    av_log_set_level(AV_LOG_QUIET);
}

void FuzzEnvironment::padTo(QByteArray& bytes, qint64 size)
{
    // Only lengthens: 3 bytes padded to 8 gain 5 zeros, and longer input stays as it is.
    if (bytes.size() < size)
        bytes.append(QByteArray(int(size - bytes.size()), '\0'));
}

void FuzzEnvironment::grabThumbnail(const MediaProbe& probe)
{
    QImage picture;
    // A frame that can't be grabbed is no finding; only a grabbed picture's size is checked.
    if (probe.grabFrame(picture))
        expect(picture.width() == MediaProbe::thumbnailWidth && picture.height() == MediaProbe::thumbnailHeight,
               "a thumbnail of the thumbnail size");
}

void FuzzEnvironment::writeFile(const QString& path, const uint8_t* data, size_t size)
{
    writeFile(path, QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
}

void FuzzEnvironment::writeFile(const QString& path, const QByteArray& bytes)
{
    expect(TestFiles::write(path, bytes), "the input can be written as a file");
}

void FuzzEnvironment::dropLog()
{
    QFile::remove(Log::filePath());
}

void FuzzEnvironment::expect(bool condition, const char* what)
{
    if (condition)
        return;
    fprintf(stderr, "fuzz: expected: %s\n", what);
    abort();
}
