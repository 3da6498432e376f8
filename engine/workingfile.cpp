#include "engine/workingfile.h"

#include "engine/log.h"
#include "engine/md5.h"
#include "platform/apppaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>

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

// The notes of the working files, in the private folder: "part_<MD5 digest of the
// target>.note".
const QString notePrefix = QStringLiteral("part_");
const QString noteSuffix = QStringLiteral(".note");

// The note, in the private folder, of the working file of a conversion into target: the
// file's identity (AppPaths::fileIdentity), a line break, its path, a zero byte and
// target.
QString partNoteFor(const QString& target)
{
    const QByteArray name = QFile::encodeName(target);
    return AppPaths::tempFile(notePrefix + QString::fromLatin1(md5(name.toStdString()).c_str()) + noteSuffix);
}

// True when part is a name a conversion into target writes to (see WorkingFile()).
bool isPartNameOf(const QString& part, const QString& target)
{
    if (part == partPathFor(target))
        return true;
    const QString stem = hiddenStemFor(QFileInfo(target)) + "-";
    return part.startsWith(stem) && part.endsWith(".part") && !part.mid(stem.size()).contains('/');
}

// Removes path; true when it is gone, also when it was gone already.
bool removeFile(const QString& path)
{
    QFile file(path);
    if (file.remove())
        return true;
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    Log() << "ERROR: can't remove the working file" << path + ":" << file.errorString();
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

// Reads note; false when it is not there or can't be opened. A note that does not hold
// all three parts reads with no identity.
bool readNote(const QString& note, Noted* noted)
{
    QFile file(note);
    if (note.isEmpty() || !AppPaths::openPrivateFile(file, QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.read(16384);
    file.close();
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

// Removes the file an earlier conversion noted in note, and then the note. The file goes
// only when everything matches: the note is the one for its target (and for target, when
// given), the path is a name a conversion into that target writes to, and the file there
// is still the very file the conversion made. A note that can't be read in full, or one
// of an older form without the birth time, only goes: the file stays. The note stays
// when the file is there but can't be removed.
void removeNotedPart(const QString& note, const QString& target)
{
    Noted noted;
    if (!readNote(note, &noted))
        return;
    if (!noted.identity.isEmpty() && (target.isEmpty() || noted.target == target)
        && partNoteFor(noted.target) == note && isPartNameOf(noted.part, noted.target)
        && AppPaths::fileIdentity(noted.part) == noted.identity && !removeFile(noted.part))
        return;
    QFile::remove(note);
}

} // namespace

WorkingFile::WorkingFile(const QString& target) : target(target), note(partNoteFor(target))
{
    {
        QMutexLocker lock(&activeMutex);
        ++activeTargets[target];
    }
    removeNotedPart(note, target);
    // The usual name, else a fresh hidden one beside it.
    QString part = partPathFor(target);
    const QString stem = hiddenStemFor(QFileInfo(target)) + "-";
    bool made = false;
    int error = 0;
    for (int attempt = 0; attempt < 100 && !made; ++attempt) {
        if (attempt > 0)
            part = stem + QString::number(QRandomGenerator::global()->generate64(), 36) + ".part";
        made = AppPaths::createNew(part);
        error = errno;
        if (!made && error != EEXIST)
            break;
    }
    if (!made) {
        Log() << "ERROR: Could not open file:" << target << "- can't make" << part + ":" << qt_error_string(error);
        return;
    }
    file = part;
    // Noted only where the file system tells what identifies the file for good: else a
    // killed conversion's file stays, as nothing could tell it from a user's file of that
    // name later.
    const QByteArray identity = AppPaths::fileIdentity(part);
    QFile noteFile(note);
    if (!identity.isEmpty() && !note.isEmpty()
        && AppPaths::openPrivateFile(noteFile, QIODevice::WriteOnly | QIODevice::Truncate)) {
        noteFile.write(identity + '\n' + QFile::encodeName(part) + '\0' + QFile::encodeName(target));
        noteFile.close();
        noted = true;
    }
}

WorkingFile::~WorkingFile()
{
    // A claim that failed leaves the note alone: it may be that of a killed conversion's
    // file that could not be removed.
    const bool gone = file.isEmpty() || removeFile(file);
    if (gone && noted && !moved)
        QFile::remove(note);
    QMutexLocker lock(&activeMutex);
    if (--activeTargets[target] == 0)
        activeTargets.remove(target);
}

void WorkingFile::removeLeftOver(const QString& target)
{
    // Held through the removal: a conversion into target that begins meanwhile notes a
    // working file of its own, which must not be taken for the old one.
    QMutexLocker lock(&activeMutex);
    if (activeTargets.contains(target))
        return;
    removeNotedPart(partNoteFor(target), target);
}

void WorkingFile::removeLeftOversExcept(const QStringList& keptTargets)
{
    const QString dir = AppPaths::privateTempDir();
    if (dir.isEmpty())
        return;
    QSet<QString> kept;
    for (const QString& target : keptTargets)
        kept.insert(partNoteFor(target));
    QMutexLocker lock(&activeMutex);
    for (auto active = activeTargets.cbegin(); active != activeTargets.cend(); ++active)
        kept.insert(partNoteFor(active.key()));
    // Only names a note can have: a file of the user's in a linked folder may look alike.
    static const QRegularExpression noteName("^" + notePrefix + "[0-9a-f]{32}" + QRegularExpression::escape(noteSuffix) + "$");
    const QStringList notes = QDir(dir).entryList({notePrefix + "*" + noteSuffix}, QDir::Files | QDir::System);
    for (const QString& name : notes) {
        const QString note = dir + "/" + name;
        if (noteName.match(name).hasMatch() && !kept.contains(note))
            removeNotedPart(note, QString());
    }
}

QString WorkingFile::movedTo(const QString& target, const QStringList& names, QByteArray* identity)
{
    QMutexLocker lock(&activeMutex);
    if (activeTargets.contains(target))
        return QString();
    Noted noted;
    const QString note = partNoteFor(target);
    if (!readNote(note, &noted) || noted.identity.isEmpty() || noted.target != target)
        return QString();
    for (const QString& name : names) {
        if (AppPaths::fileIdentity(name) == noted.identity) {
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
    const QString note = partNoteFor(target);
    Noted noted;
    if (readNote(note, &noted) && noted.identity == identity && noted.target == target)
        QFile::remove(note);
}
