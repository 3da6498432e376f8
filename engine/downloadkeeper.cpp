#include "engine/downloadkeeper.h"

#include "engine/log.h"
#include "engine/md5.h"
#include "platform/apppaths.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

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

// Where a download (or its note) lies: its folder, open, and its name there.
struct Place
{
    FolderHandle folder;
    QString name;
    // The cache folder, where every name of ours may go; elsewhere only in a folder closed
    // to everyone else.
    bool ours = false;
};

// Where path lies, cache being the run's cache folder (taken before the keeper's mutex:
// AppPaths locks).
Place placeOf(const FolderHandle& cache, const QString& path)
{
    const int slash = path.lastIndexOf('/');
    Place place;
    place.name = path.mid(slash + 1);
    const QString folder = slash < 0 ? QString(".") : slash == 0 ? QString("/") : path.left(slash);
    if (cache.isOpen() && folder == cache.path()) {
        place.folder = cache;
        place.ours = true;
    } else {
        place.folder = FolderHandle::open(folder);
        place.ours = place.folder.isPrivate();
    }
    return place;
}

void removeName(const Place& place, const QString& name)
{
    if (!place.folder.exists(name))
        return;
    if (!place.ours) {
        Log() << "DownloadKeeper: leaves" << place.folder.filePath(name) << "in a folder others may write in";
        return;
    }
    if (!place.folder.remove(name)) {
        const int error = errno;
        Log() << "DownloadKeeper: can't remove" << place.folder.filePath(name) << qt_error_string(error);
    }
}

void removeWithNote(const Place& place)
{
    removeName(place, place.name);
    removeName(place, DownloadKeeper::versionFileFor(place.name));
}

// True when both places name one regular file.
bool sameFile(const Place& a, const Place& b)
{
    const FolderHandle::FileId first = a.folder.idOf(a.name);
    return first.isValid() && first == b.folder.idOf(b.name);
}

// Removes the former names of entry at path that hold other bytes now (the transfer at
// path began the file anew: they keep the whole old version, of no use to anyone), and
// with whole (path itself going) also those still naming its bytes; each only when nothing
// else uses it.
void dropFormerNames(const FolderHandle& cache, const QString& path, Entry& entry, bool whole)
{
    const Place current = placeOf(cache, path);
    for (auto it = entry.formerNames.begin(); it != entry.formerNames.end();) {
        const QString former = it.key();
        const Place place = placeOf(cache, former);
        if (!place.folder.exists(place.name)) {
            it = entry.formerNames.erase(it);
            continue;
        }
        const bool same = sameFile(place, current);
        if (same && !whole) {
            ++it;
            continue;
        }
        const bool used =
            registry.contains(former) || (same ? listed.contains(former) : listedByOthers(former, it.value()));
        if (!used)
            removeWithNote(place);
        it = entry.formerNames.erase(it);
    }
}

// Called with keeperMutex held: forgets the entry once nothing uses the download, and
// removes it when the last one to let go asked for that.
void settle(const FolderHandle& cache, const QString& path)
{
    auto it = registry.find(path);
    if (it == registry.end() || it->holders > 0 || it->downloads > 0 || listed.contains(path))
        return;
    if (it->removeWanted) {
        dropFormerNames(cache, path, *it, true);
        removeWithNote(placeOf(cache, path));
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

// The download a name of ours belongs to: the name itself, or the download a note (or a
// note's new text) is of.
QString downloadNamed(const QString& name)
{
    const int note = name.indexOf(noteSuffix);
    if (note < 0)
        return name;
    return name.startsWith('.') ? name.mid(1, note - 1) : name.left(note);
}

} // namespace

QString DownloadKeeper::nameFor(const QUrl& url)
{
    const QByteArray address = url.toEncoded();
    return downloadPrefix + QString::fromLatin1(md5(address.toStdString()).c_str()) + downloadSuffix;
}

QString DownloadKeeper::pathFor(const QUrl& url)
{
    return AppPaths::tempFile(nameFor(url));
}

FolderHandle DownloadKeeper::folderOf(const QString& path)
{
    return placeOf(AppPaths::cacheFolder(), path).folder;
}

QString DownloadKeeper::versionFileFor(const QString& path)
{
    return path + noteSuffix;
}

bool DownloadKeeper::isOwnName(const QString& fileName, const QString& copyPattern)
{
    static const QRegularExpression key(QStringLiteral("\\A[0-9a-f]{32}\\z"));
    static const QRegularExpression number(QStringLiteral("\\A[0-9]+([-_][0-9]+)*\\z"));
    static const QRegularExpression newText(QStringLiteral("\\A[0-9a-f]{32}\\.flv\\.version\\.new-[0-9a-z]+\\z"));
    if (hasShape(fileName, downloadPrefix, downloadSuffix, key)
        || hasShape(fileName, downloadPrefix, downloadSuffix + noteSuffix, key)
        || hasShape(fileName, "." + downloadPrefix, QString(), newText))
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
    const FolderHandle cache = AppPaths::cacheFolder();
    QMutexLocker lock(&keeperMutex);
    auto it = registry.find(path);
    if (it == registry.end() || it->holders == 0)
        return;
    if (--it->holders == 0)
        it->removeWanted = remove;
    settle(cache, path);
}

void DownloadKeeper::beginDownload(const QString& path)
{
    QMutexLocker lock(&keeperMutex);
    ++registry[path].downloads;
}

void DownloadKeeper::endDownload(const QString& path)
{
    const FolderHandle cache = AppPaths::cacheFolder();
    QMutexLocker lock(&keeperMutex);
    auto it = registry.find(path);
    if (it == registry.end() || it->downloads == 0)
        return;
    --it->downloads;
    // A name at an earlier address whose file the transfer began anew keeps the whole old
    // version: of no use to anyone now.
    dropFormerNames(cache, path, *it, false);
    settle(cache, path);
}

void DownloadKeeper::dropVersion(const QString& path)
{
    const Place place = placeOf(AppPaths::cacheFolder(), path);
    QMutexLocker lock(&keeperMutex);
    removeName(place, versionFileFor(place.name));
}

bool DownloadKeeper::beginAgain(const QString& path, int& fd)
{
    const Place place = placeOf(AppPaths::cacheFolder(), path);
    QMutexLocker lock(&keeperMutex);
    // Bytes without their note are of a version unknown: a stop between the two leaves
    // them compared before they are continued.
    removeName(place, versionFileFor(place.name));
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const FolderHandle::FileId id = FolderHandle::idOf(fd);
    const bool named = place.folder.idOf(place.name) == id;
    if (named && st.st_nlink <= 1)
        return ftruncate(fd, 0) == 0;
    // The other names keep the bytes: this one gives the file up for a new one.
    if (named && !(place.ours && place.folder.removeIfSame(place.name, id)))
        return false;
    const int fresh = place.folder.createFile(place.name);
    if (fresh < 0)
        return false;
    ::close(fd);
    fd = fresh;
    return true;
}

bool DownloadKeeper::moveHeld(const QString& from, const QString& to, const void* owner)
{
    const FolderHandle cache = AppPaths::cacheFolder();
    QMutexLocker lock(&keeperMutex);
    const auto it = registry.constFind(from);
    if (it == registry.constEnd() || it->holders != 1 || it->downloads > 0 || listedByOthers(from, owner)
        || registry.contains(to) || listed.contains(to))
        return false;
    const Place source = placeOf(cache, from);
    const Place target = placeOf(cache, to);
    struct stat st;
    if (!source.ours || !target.ours || !source.folder.statusOf(source.name, &st) || !S_ISREG(st.st_mode)
        || st.st_size <= 0 || target.folder.exists(target.name))
        return false;
    // A note without its file is left over from an earlier run.
    const QString note = versionFileFor(target.name);
    if (target.folder.exists(note) && !target.folder.remove(note))
        return false;
    const bool linked = source.folder.link(source.name, target.folder, target.name);
    if (!linked && (errno == EEXIST || !source.folder.moveNoReplace(source.name, target.folder, target.name))) {
        const int error = errno;
        Log() << "DownloadKeeper: can't move" << from << "to" << to << qt_error_string(error);
        return false;
    }
    // Without its note the file is of a version unknown, and compared before it is
    // continued. Each name has a note of its own: a note written for one name must not
    // change the other's. Anything but a file at the note's name is no note.
    const QString formerNote = versionFileFor(source.name);
    if (source.folder.isFile(formerNote)) {
        QByteArray text;
        // Not waited for on the disk: the keeper's lock is held, and a note lost to a power
        // cut only has the bytes compared.
        const bool carried = linked ? source.folder.readContents(formerNote, &text, DownloadKeeper::noteBytes)
                                          && target.folder.replaceContents(note, text, false)
                                    : source.folder.moveNoReplace(formerNote, target.folder, note);
        if (!carried)
            removeName(linked ? target : source, linked ? note : formerNote);
    } else if (!linked) {
        removeName(source, formerNote);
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
    const FolderHandle cache = AppPaths::cacheFolder();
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
        settle(cache, it.key());
    }
}

void DownloadKeeper::endListUses()
{
    const FolderHandle cache = AppPaths::cacheFolder();
    QMutexLocker lock(&keeperMutex);
    const QStringList paths = listed.keys();
    listed.clear();
    listUses.clear();
    for (const QString& path : paths) {
        auto it = registry.find(path);
        if (it != registry.end() && it->holders == 0)
            it->removeWanted = false;
        settle(cache, path);
    }
}

void DownloadKeeper::clearLeftOvers(const QStringList& runFiles, const QString& copyPattern)
{
    const FolderHandle cache = AppPaths::cacheFolder();
    if (!cache.isOpen())
        return;
    QList<Place> leftOvers;
    for (const QString& name : cache.entries()) {
        struct stat st;
        if (isOwnName(name, copyPattern) && cache.statusOf(name, &st) && !S_ISDIR(st.st_mode))
            leftOvers.append(placeOf(cache, cache.filePath(name)));
    }
    for (const QString& path : runFiles) {
        const Place place = placeOf(cache, path);
        if (place.folder.isFile(place.name))
            leftOvers.append(place);
    }
    QMutexLocker lock(&keeperMutex);
    for (const Place& place : qAsConst(leftOvers)) {
        const QString download = place.folder.filePath(downloadNamed(place.name));
        if (!registry.contains(download) && !listed.contains(download))
            removeName(place, place.name);
    }
}
