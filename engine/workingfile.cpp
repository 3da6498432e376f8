#include "engine/workingfile.h"

#include "engine/log.h"
#include "engine/md5.h"
#include "platform/apppaths.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <unistd.h>

namespace {

// The start of the short hidden names beside target that stand for it:
// "<folder>/." and the MD5 digest of target's file name.
QString hiddenStemFor(const QFileInfo& target)
{
    const QByteArray name = QFile::encodeName(target.fileName());
    return target.path() + "/." + QString::fromLatin1(md5(name.toStdString()).c_str());
}

// Where the result is written before it replaces target: beside it, so that the rename
// stays on one file system: "<target>.part", or a short hidden name when the suffix would
// push the name past the longest one a file system takes.
QString partPathFor(const QString& target)
{
    const QFileInfo info(target);
    if (QFile::encodeName(info.fileName()).size() + 5 <= AppPaths::maxFileNameBytes)
        return target + ".part";
    return hiddenStemFor(info) + ".part";
}

// The notes of the working files, in the cache folder: "part_<MD5 digest of the
// target>.note".
const QString notePrefix = QStringLiteral("part_");
const QString noteSuffix = QStringLiteral(".note");

// The name, in the cache folder, of the note of the working file of a conversion into
// target. The note holds the file's identity (FolderHandle::identityOf), a line break,
// its path, a zero byte and target.
QString partNoteFor(const QString& target)
{
    const QByteArray name = QFile::encodeName(target);
    return notePrefix + QString::fromLatin1(md5(name.toStdString()).c_str()) + noteSuffix;
}

// True when part is a name a conversion into target writes to (see WorkingFile()).
bool isPartNameOf(const QString& part, const QString& target)
{
    if (part == partPathFor(target))
        return true;
    const QString stem = hiddenStemFor(QFileInfo(target)) + "-";
    return part.startsWith(stem) && part.endsWith(".part") && !part.mid(stem.size()).contains('/');
}

// Removes name from folder while it is the file id (its path, for the log); true when the
// file no longer has the name: removed now, gone already, or something else in its place
// (which stays, being no file of ours).
bool removeOwn(const FolderHandle& folder, const QString& name, const FolderHandle::FileId& id, const QString& path)
{
    if (folder.removeIfSame(name, id))
        return true;
    const int error = folder.isOpen() ? errno : folder.error();
    if (error == ENOENT || error == ESTALE || error == EISDIR)
        return true;
    Log() << "ERROR: can't remove the working file" << path + ":" << qt_error_string(error);
    return false;
}

// The targets conversions of this process write to right now, with the number of those
// conversions: what a killed conversion left for one of them is not looked at meanwhile.
QMutex activeMutex;
QHash<QString, int> activeTargets;

// What a note holds: the file's identity, its path and the target.
struct Noted
{
    QByteArray identity;
    QString part;
    QString target;
};

// The longest note read: paths take far less.
const qint64 noteBytes = 16384;

// Reads the note of that name in cache; false when it is not there or can't be opened. A
// note that does not hold all three parts reads with no identity.
bool readNote(const FolderHandle& cache, const QString& note, Noted* noted)
{
    QByteArray bytes;
    if (!cache.readContents(note, &bytes, noteBytes) && errno != EFBIG)
        return false;
    const int end = bytes.indexOf('\n');
    const int split = bytes.indexOf('\0', end + 1);
    if (end <= 0 || split < 0) {
        noted->identity.clear();
        return true;
    }
    noted->identity = bytes.left(end);
    noted->part = QFile::decodeName(bytes.mid(end + 1, split - end - 1));
    noted->target = QFile::decodeName(bytes.mid(split + 1));
    return true;
}

// Removes the working file at part while it is the file of identity, which is told from
// one opening of it. True when nothing of that identity has the name any more.
bool removeNotedFile(const FolderHandle& folder, const QString& part, const QByteArray& identity)
{
    const QString name = QFileInfo(part).fileName();
    const int fd = folder.openFile(name, FolderHandle::Access::Read);
    if (fd < 0)
        return true;
    const bool same = FolderHandle::identityOf(fd) == identity;
    const FolderHandle::FileId id = FolderHandle::idOf(fd);
    ::close(fd);
    return !same || removeOwn(folder, name, id, part);
}

// Removes the file an earlier conversion noted in note (a name in cache), and then the
// note. The file goes only when everything matches: the note is the one for its target
// (and for target, when given), the path is a name a conversion into that target writes
// to, and the file there is still the very file the conversion made. A note that can't
// be read in full, or one of an older form without the birth time, only goes: the file
// stays. The note stays when the file is there but can't be removed. folder, when open,
// is the target's folder.
void removeNotedPart(const FolderHandle& cache, const QString& note, const QString& target,
                     const FolderHandle& folder = FolderHandle())
{
    Noted noted;
    if (!readNote(cache, note, &noted))
        return;
    if (!noted.identity.isEmpty() && (target.isEmpty() || noted.target == target)
        && partNoteFor(noted.target) == note && isPartNameOf(noted.part, noted.target)
        && !removeNotedFile(FolderHandle::of(noted.part, folder), noted.part, noted.identity))
        return;
    cache.remove(note);
}

} // namespace

WorkingFile::WorkingFile(const FolderHandle& folder, const QString& target)
    : folder(folder), cache(AppPaths::cacheFolder()), target(target), note(partNoteFor(target))
{
    {
        QMutexLocker lock(&activeMutex);
        ++activeTargets[target];
    }
    removeNotedPart(cache, note, target, folder);
    // Made without a name where the file system allows, noted, and only then named: a
    // conversion killed at any moment leaves beside the target nothing, or a noted file.
    const int nameless = folder.createNameless(FolderHandle::Readers::AsDocument);
    if (nameless >= 0)
        nameNoted(nameless);
    else if (errno == EOPNOTSUPP)
        makeAndNote();
    else
        logCantMake(folder.isOpen() ? errno : folder.error());
}

void WorkingFile::logCantMake(int error) const
{
    Log() << "ERROR: Could not open file:" << target << "- can't make its working file:" << qt_error_string(error);
}

QString WorkingFile::candidate(int attempt) const
{
    // The usual name, else a fresh hidden one beside it.
    if (attempt == 0)
        return partPathFor(target);
    return hiddenStemFor(QFileInfo(target)) + "-" + QString::number(QRandomGenerator::global()->generate64(), 36)
        + ".part";
}

bool WorkingFile::writeNote(const QByteArray& identity, const QString& part)
{
    if (cache.replaceContents(note, identity + '\n' + QFile::encodeName(part) + '\0' + QFile::encodeName(target)))
        return true;
    const QString why = cache.isOpen() ? qt_error_string(errno) : QStringLiteral("there is no cache folder");
    Log() << "ERROR: Could not write file:" << target << "- can't note the working file" << part + ":" << why;
    return false;
}

void WorkingFile::take(int made, const QString& part, const QByteArray& identity)
{
    fd = made;
    fileName = QFileInfo(part).fileName();
    fileId = FolderHandle::idOf(made);
    fileIdentity = identity;
    // Noted only where the file system tells what identifies the file for good: else a
    // killed conversion's file stays, as nothing could tell it from a user's file of that
    // name later.
    noted = !identity.isEmpty();
}

void WorkingFile::nameNoted(int made)
{
    const QByteArray identity = FolderHandle::identityOf(made);
    QString part;
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        part = candidate(attempt);
        // A file that can't be noted is never named: it goes with its descriptor.
        if (!identity.isEmpty() && !writeNote(identity, part)) {
            ::close(made);
            return;
        }
        if (folder.giveName(made, QFileInfo(part).fileName())) {
            take(made, part, identity);
            return;
        }
        error = errno;
        if (error != EEXIST)
            break;
    }
    ::close(made);
    // The note names a file that never came.
    if (!identity.isEmpty())
        cache.remove(note);
    Log() << "ERROR: Could not open file:" << target << "- can't make" << part + ":" << qt_error_string(error);
}

void WorkingFile::makeAndNote()
{
    QString part;
    int made = -1;
    int error = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        part = candidate(attempt);
        made = folder.createFile(QFileInfo(part).fileName(), FolderHandle::Readers::AsDocument);
        error = folder.isOpen() ? errno : folder.error();
        if (made >= 0 || error != EEXIST)
            break;
    }
    if (made < 0) {
        Log() << "ERROR: Could not open file:" << target << "- can't make" << part + ":" << qt_error_string(error);
        return;
    }
    const QByteArray identity = FolderHandle::identityOf(made);
    if (identity.isEmpty() || writeNote(identity, part)) {
        take(made, part, identity);
        return;
    }
    // A file that can't be noted would stay for good once the program is killed: it goes
    // now, and nothing is written.
    removeOwn(folder, QFileInfo(part).fileName(), FolderHandle::idOf(made), part);
    ::close(made);
}

WorkingFile::~WorkingFile()
{
    // A claim that failed leaves the note alone: it may be that of a killed conversion's
    // file that could not be removed.
    const bool gone = fileName.isEmpty() || removeOwn(folder, fileName, fileId, path());
    if (fd >= 0)
        ::close(fd);
    if (gone && noted && !moved)
        cache.remove(note);
    QMutexLocker lock(&activeMutex);
    if (--activeTargets[target] == 0)
        activeTargets.remove(target);
}

QString WorkingFile::path() const
{
    return fileName.isEmpty() ? QString() : QFileInfo(target).path() + "/" + fileName;
}

void WorkingFile::removeLeftOver(const QString& target)
{
    // Held through the removal: a conversion into target that begins meanwhile notes a
    // working file of its own, which must not be taken for the old one.
    QMutexLocker lock(&activeMutex);
    if (activeTargets.contains(target))
        return;
    removeNotedPart(AppPaths::cacheFolder(), partNoteFor(target), target);
}

void WorkingFile::removeLeftOversExcept(const QStringList& keptTargets)
{
    const FolderHandle cache = AppPaths::cacheFolder();
    if (!cache.isOpen())
        return;
    QSet<QString> kept;
    for (const QString& target : keptTargets)
        kept.insert(partNoteFor(target));
    QMutexLocker lock(&activeMutex);
    for (auto active = activeTargets.cbegin(); active != activeTargets.cend(); ++active)
        kept.insert(partNoteFor(active.key()));
    // Only names a note can have: a file of the user's in a linked folder may look alike.
    // A note that a killed run was still writing (see FolderHandle::replaceContents()) has
    // noted nothing yet: it only goes.
    const QString note = notePrefix + "[0-9a-f]{32}" + QRegularExpression::escape(noteSuffix);
    static const QRegularExpression noteName("^" + note + "$");
    static const QRegularExpression unfinishedNote("^\\.(" + note + ")\\.new-[0-9a-z]+$");
    for (const QString& name : cache.entries()) {
        const QRegularExpressionMatch unfinished = unfinishedNote.match(name);
        if (noteName.match(name).hasMatch() && !kept.contains(name))
            removeNotedPart(cache, name, QString());
        else if (unfinished.hasMatch() && !kept.contains(unfinished.captured(1)))
            cache.remove(name);
    }
}

QString WorkingFile::movedTo(const QString& target, const QStringList& names, QByteArray* identity)
{
    QMutexLocker lock(&activeMutex);
    if (activeTargets.contains(target))
        return QString();
    Noted noted;
    if (!readNote(AppPaths::cacheFolder(), partNoteFor(target), &noted) || noted.identity.isEmpty()
        || noted.target != target)
        return QString();
    const FolderHandle folder = FolderHandle::of(target);
    for (const QString& name : names) {
        if (FolderHandle::of(name, folder).identityOf(QFileInfo(name).fileName()) == noted.identity) {
            *identity = noted.identity;
            return name;
        }
    }
    return QString();
}

void WorkingFile::releaseNote(const QString& target, const QByteArray& identity)
{
    if (target.isEmpty() || identity.isEmpty())
        return;
    QMutexLocker lock(&activeMutex);
    if (activeTargets.contains(target))
        return;
    const FolderHandle cache = AppPaths::cacheFolder();
    const QString note = partNoteFor(target);
    Noted noted;
    if (readNote(cache, note, &noted) && noted.identity == identity && noted.target == target)
        cache.remove(note);
}
