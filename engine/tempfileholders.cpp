#include "engine/tempfileholders.h"

#include "engine/log.h"
#include "platform/apppaths.h"

#include <QFile>
#include <QFileInfo>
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

bool TempFileHolders::moveHeld(const QString& from, const QString& to, bool* linked)
{
    QMutexLocker lock(&registryMutex);
    const auto it = registry.constFind(from);
    if (it == registry.constEnd() || it->holders != 1 || it->downloads > 0 || registry.contains(to)
        || QFileInfo(from).size() <= 0 || QFileInfo::exists(to))
        return false;
    // A note without its file is left over from an earlier run.
    const QString note = versionFileFor(to);
    if (QFileInfo::exists(note) && !QFile::remove(note))
        return false;
    *linked = AppPaths::hardLink(from, to);
    if (!*linked && !QFile::rename(from, to)) {
        Log() << "Can't rename temporary file" << from << "to" << to;
        return false;
    }
    // Without its note the file is of a version unknown, and compared before it is
    // continued. Each name has a note of its own: a note written for one name must not
    // change the other's.
    if (QFileInfo::exists(versionFileFor(from))) {
        if (*linked ? !QFile::copy(versionFileFor(from), note) : !QFile::rename(versionFileFor(from), note))
            QFile::remove(*linked ? note : versionFileFor(from));
    }
    const Entry entry = *it;
    registry.erase(it);
    registry.insert(to, entry);
    return true;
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
