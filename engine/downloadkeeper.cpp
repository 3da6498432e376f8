#include "engine/downloadkeeper.h"

#include "engine/log.h"
#include "engine/md5.h"
#include "platform/apppaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace {

const QString downloadPrefix = QStringLiteral("temp_");
const QString downloadSuffix = QStringLiteral(".flv");
const QString noteSuffix = QStringLiteral(".version");

struct Entry
{
    int holders = 0;
    int downloads = 0;
    // The last one to let go asked for the download's removal: it goes once nothing uses it.
    bool removeWanted = false;
    // The download's names at earlier addresses (moveHeld), with the task that moved it.
    QHash<QString, const void*> formerNames;
};

QMutex keeperMutex;
QHash<QString, Entry> registry;
DownloadKeeper::ListUses listUses;
// How many tasks of the list may go on from each download.
QHash<QString, int> listed;

bool listedByOthers(const QString& path, const void* owner)
{
    const int count = listed.value(path);
    return count > (listUses.value(owner).contains(path) ? 1 : 0);
}

// A task of the list goes on from path: the list may use it too until it says otherwise.
void useFor(const void* owner, const QString& path)
{
    const auto it = listUses.find(owner);
    if (!owner || it == listUses.end() || it->contains(path))
        return;
    it->append(path);
    ++listed[path];
}

void removeFile(const QString& path)
{
    if ((QFileInfo::exists(path) || QFileInfo(path).isSymLink()) && !QFile::remove(path))
        Log() << "DownloadKeeper: can't remove" << path;
}

void removeWithNote(const QString& path)
{
    removeFile(path);
    removeFile(DownloadKeeper::versionFileFor(path));
}

// Removes the former names of entry at path that hold other bytes now (the transfer at
// path began the file anew: they keep the whole old version, of no use to anyone), and
// with whole (path itself going) also those still naming its bytes; each only when nothing
// else uses it.
void dropFormerNames(const QString& path, Entry& entry, bool whole)
{
    for (auto it = entry.formerNames.begin(); it != entry.formerNames.end();) {
        const QString former = it.key();
        if (!QFileInfo::exists(former)) {
            it = entry.formerNames.erase(it);
            continue;
        }
        const bool same = AppPaths::sameFile(former, path);
        if (same && !whole) {
            ++it;
            continue;
        }
        const bool used =
            registry.contains(former) || (same ? listed.contains(former) : listedByOthers(former, it.value()));
        if (!used)
            removeWithNote(former);
        it = entry.formerNames.erase(it);
    }
}

// Called with keeperMutex held: forgets the entry once nothing uses the download, and
// removes it when the last one to let go asked for that.
void settle(const QString& path)
{
    auto it = registry.find(path);
    if (it == registry.end() || it->holders > 0 || it->downloads > 0 || listed.contains(path))
        return;
    if (it->removeWanted) {
        dropFormerNames(path, *it, true);
        removeWithNote(path);
    }
    registry.erase(it);
}

// Whether name is prefix, then what middle accepts, then suffix.
bool hasShape(const QString& name, const QString& prefix, const QString& suffix, const QRegularExpression& middle)
{
    if (!name.startsWith(prefix) || !name.endsWith(suffix) || name.size() <= prefix.size() + suffix.size())
        return false;
    return middle.match(name.mid(prefix.size(), name.size() - prefix.size() - suffix.size())).hasMatch();
}

} // namespace

QString DownloadKeeper::pathFor(const QUrl& url)
{
    const QByteArray address = url.toEncoded();
    return AppPaths::tempFile(downloadPrefix + QString::fromLatin1(md5(address.toStdString()).c_str())
                              + downloadSuffix);
}

QString DownloadKeeper::versionFileFor(const QString& path)
{
    return path + noteSuffix;
}

bool DownloadKeeper::isOwnName(const QString& fileName, const QString& copyPattern)
{
    static const QRegularExpression key(QStringLiteral("\\A[0-9a-f]{32}\\z"));
    static const QRegularExpression number(QStringLiteral("\\A[0-9]+([-_][0-9]+)*\\z"));
    if (hasShape(fileName, downloadPrefix, downloadSuffix, key)
        || hasShape(fileName, downloadPrefix, downloadSuffix + noteSuffix, key))
        return true;
    const int star = copyPattern.indexOf('*');
    return star > 0 && hasShape(fileName, copyPattern.left(star), copyPattern.mid(star + 1), number);
}

bool DownloadKeeper::inUse(const QString& path)
{
    QMutexLocker lock(&keeperMutex);
    return registry.contains(path) || listed.contains(path);
}

void DownloadKeeper::acquire(const QString& path, const void* owner)
{
    QMutexLocker lock(&keeperMutex);
    Entry& entry = registry[path];
    ++entry.holders;
    entry.removeWanted = false;
    useFor(owner, path);
}

void DownloadKeeper::release(const QString& path, bool remove)
{
    QMutexLocker lock(&keeperMutex);
    auto it = registry.find(path);
    if (it == registry.end() || it->holders == 0)
        return;
    if (--it->holders == 0)
        it->removeWanted = remove;
    settle(path);
}

void DownloadKeeper::beginDownload(const QString& path)
{
    QMutexLocker lock(&keeperMutex);
    ++registry[path].downloads;
}

void DownloadKeeper::endDownload(const QString& path)
{
    QMutexLocker lock(&keeperMutex);
    auto it = registry.find(path);
    if (it == registry.end() || it->downloads == 0)
        return;
    --it->downloads;
    // A name at an earlier address whose file the transfer began anew keeps the whole old
    // version: of no use to anyone now.
    dropFormerNames(path, *it, false);
    settle(path);
}

void DownloadKeeper::dropVersion(const QString& path)
{
    removeFile(versionFileFor(path));
}

void DownloadKeeper::detachForRestart(const QString& path)
{
    if (AppPaths::hasOtherNames(path))
        removeFile(path);
}

bool DownloadKeeper::moveHeld(const QString& from, const QString& to, const void* owner)
{
    QMutexLocker lock(&keeperMutex);
    const auto it = registry.constFind(from);
    if (it == registry.constEnd() || it->holders != 1 || it->downloads > 0 || listedByOthers(from, owner)
        || registry.contains(to) || listed.contains(to) || QFileInfo(from).size() <= 0 || QFileInfo::exists(to))
        return false;
    // A note without its file is left over from an earlier run.
    const QString note = versionFileFor(to);
    if (QFileInfo::exists(note) && !QFile::remove(note))
        return false;
    const bool linked = AppPaths::hardLink(from, to);
    if (!linked && !QFile::rename(from, to)) {
        Log() << "DownloadKeeper: can't rename" << from << "to" << to;
        return false;
    }
    // Without its note the file is of a version unknown, and compared before it is
    // continued. Each name has a note of its own: a note written for one name must not
    // change the other's.
    if (QFileInfo::exists(versionFileFor(from))) {
        if (linked ? !QFile::copy(versionFileFor(from), note) : !QFile::rename(versionFileFor(from), note))
            removeFile(linked ? note : versionFileFor(from));
    }
    Entry entry = *it;
    registry.erase(it);
    if (linked)
        entry.formerNames.insert(from, owner);
    registry.insert(to, entry);
    useFor(owner, to);
    return true;
}

void DownloadKeeper::setListUses(const ListUses& uses)
{
    QHash<QString, int> now;
    for (auto it = uses.cbegin(); it != uses.cend(); ++it) {
        for (const QString& path : QSet<QString>(it->cbegin(), it->cend())) {
            if (!path.isEmpty())
                ++now[path];
        }
    }
    QMutexLocker lock(&keeperMutex);
    const QHash<QString, int> before = listed;
    listed = now;
    listUses = uses;
    // What the list no longer uses goes, unless something holds it: the last holder decides.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (now.contains(it.key()))
            continue;
        Entry& entry = registry[it.key()];
        if (entry.holders == 0)
            entry.removeWanted = true;
        settle(it.key());
    }
}

void DownloadKeeper::endListUses()
{
    QMutexLocker lock(&keeperMutex);
    const QStringList paths = listed.keys();
    listed.clear();
    listUses.clear();
    for (const QString& path : paths) {
        auto it = registry.find(path);
        if (it != registry.end() && it->holders == 0)
            it->removeWanted = false;
        settle(path);
    }
}

void DownloadKeeper::clearLeftOvers(const QStringList& runFiles, const QString& copyPattern)
{
    const QString dir = AppPaths::privateTempDir();
    if (dir.isEmpty())
        return;
    QStringList leftOvers;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        if (isOwnName(name, copyPattern))
            leftOvers.append(dir + "/" + name);
    }
    for (const QString& path : runFiles) {
        if (QFileInfo(path).isFile())
            leftOvers.append(path);
    }
    QMutexLocker lock(&keeperMutex);
    for (const QString& path : qAsConst(leftOvers)) {
        QString download = path;
        if (download.endsWith(noteSuffix))
            download.chop(noteSuffix.size());
        if (!registry.contains(download) && !listed.contains(download))
            removeFile(path);
    }
}
