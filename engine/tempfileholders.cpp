#include "engine/tempfileholders.h"

#include "engine/log.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {

struct Entry
{
    int holders = 0;
    int downloads = 0;
    // The last holder let go asking for the file's removal: it goes once no download
    // writes it.
    bool orphaned = false;
};

QMutex registryMutex;
QHash<QString, Entry> registry;

// Called with registryMutex held: forgets the entry once nobody uses the file, and removes
// the file when its holders asked for that.
void settle(const QString& path)
{
    auto it = registry.find(path);
    if (it == registry.end() || it->holders > 0 || it->downloads > 0)
        return;
    const bool remove = it->orphaned;
    registry.erase(it);
    if (!remove)
        return;
    for (const QString& file : {path, TempFileHolders::versionFileFor(path)}) {
        if (QFile::exists(file) && !QFile::remove(file))
            Log() << "Can't remove temporary file" << file;
    }
}

} // namespace

QString TempFileHolders::versionFileFor(const QString& path)
{
    return path + ".version";
}

bool TempFileHolders::inUse(const QString& path)
{
    QMutexLocker lock(&registryMutex);
    return registry.contains(path);
}

void TempFileHolders::acquire(const QString& path)
{
    QMutexLocker lock(&registryMutex);
    Entry& entry = registry[path];
    ++entry.holders;
    entry.orphaned = false;
}

void TempFileHolders::release(const QString& path, bool remove)
{
    QMutexLocker lock(&registryMutex);
    auto it = registry.find(path);
    if (it == registry.end() || it->holders == 0)
        return;
    if (--it->holders == 0)
        it->orphaned = remove;
    settle(path);
}

void TempFileHolders::beginDownload(const QString& path)
{
    QMutexLocker lock(&registryMutex);
    ++registry[path].downloads;
}

void TempFileHolders::endDownload(const QString& path)
{
    QMutexLocker lock(&registryMutex);
    auto it = registry.find(path);
    if (it == registry.end() || it->downloads == 0)
        return;
    --it->downloads;
    settle(path);
}
