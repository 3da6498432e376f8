#include "engine/targetname.h"

#include "engine/task.h"
#include "engine/texthelpers.h"
#include "platform/apppaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

const int lastSuffix = 99;

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

int encodedLength(const QString& fileName)
{
    return QFile::encodeName(fileName).size();
}

// name cut at its end (whole characters, trailing blanks dropped) so that name + suffix
// + extension is at most the longest file name.
QString cutToFit(const QString& name, const QString& suffix, const QString& extension)
{
    if (encodedLength(name + suffix + extension) <= AppPaths::maxFileNameBytes)
        return name + suffix;
    // No character takes less than a byte: nothing past this length can fit.
    QString cut = name.left(AppPaths::maxFileNameBytes);
    while (!cut.isEmpty() && encodedLength(cut + suffix + extension) > AppPaths::maxFileNameBytes) {
        cut.chop(1);
        if (!cut.isEmpty() && cut.at(cut.size() - 1).isHighSurrogate())
            cut.chop(1);
    }
    return TargetName::normalised(cut) + suffix;
}

// The folder's real path, looked up once per folder text for one check.
class FolderMatcher
{
public:
    explicit FolderMatcher(const QString& dir) : clean(QDir::cleanPath(dir)), real(canonical(dir)) {}

    bool matches(const QString& other)
    {
        if (QDir::cleanPath(other) == clean)
            return true;
        if (real.isEmpty())
            return false;
        auto it = known.find(other);
        if (it == known.end())
            it = known.insert(other, canonical(other));
        return *it == real;
    }

private:
    static QString canonical(const QString& dir) { return QFileInfo(dir).canonicalFilePath(); }

    QString clean;
    QString real;
    QHash<QString, QString> known;
};

} // namespace

QString TargetName::extension(int quality)
{
    return quality == Task::Video ? QStringLiteral(".mp4") : QStringLiteral(".mp3");
}

QString TargetName::normalised(const QString& name)
{
    return name.trimmed();
}

QString TargetName::folderPath(const QString& text)
{
    QString dir = text.trimmed();
    if (dir.size() > 1 && dir.endsWith('/'))
        dir.chop(1);
    return dir;
}

QString TargetName::sanitize(const QString& text)
{
    static const QString banned = QStringLiteral("><|?*/,\\\"'&@:");
    QString result;
    result.reserve(text.size());
    bool inBlanks = false;
    for (const QChar c : text) {
        const QChar mapped = (banned.contains(c) || isControl(c)) ? QChar(' ') : c;
        if (mapped.isSpace()) {
            if (!inBlanks)
                result += QChar(' ');
            inBlanks = true;
        } else {
            result += mapped;
            inBlanks = false;
        }
    }
    return result;
}

bool TargetName::isFit(const QString& name, int quality)
{
    const QString plain = normalised(name);
    if (plain.isEmpty() || plain == "." || plain == "..")
        return false;
    for (const QChar c : name) {
        if (c == '/' || isControl(c))
            return false;
    }
    return encodedLength(name + extension(quality)) <= AppPaths::maxFileNameBytes;
}

bool TargetName::isUsableFolder(const QString& dir)
{
    if (dir.isEmpty() || dir.contains(QChar(0)) || !QDir::isAbsolutePath(dir))
        return false;
    const QFileInfo info(dir);
    return info.isDir() && info.isWritable() && info.isExecutable();
}

bool TargetName::sameFolder(const QString& a, const QString& b)
{
    return FolderMatcher(a).matches(b);
}

TargetName::Verdict TargetName::check(const QString& name, const QString& dir, int quality,
                                      const QList<QSharedPointer<Task> >& tasks)
{
    const QString plain = normalised(name);
    if (plain.isEmpty())
        return Empty;
    if (!isFit(plain, quality))
        return Unfit;
    FolderMatcher folder(dir);
    for (const QSharedPointer<Task>& task : tasks) {
        if (task->lockedState() != Task::Removed && normalised(task->name) == plain && folder.matches(task->dir))
            return TakenByTask;
    }
    // A dangling link counts too: writing the file would follow it.
    const QFileInfo file(dir + "/" + plain + extension(quality));
    if (file.exists() || file.isSymLink())
        return TakenByFile;
    return Free;
}

QString TargetName::propose(const QString& title, const QString& dir, int quality,
                            const QList<QSharedPointer<Task> >& tasks)
{
    QString decoded = title;
    const QString base = sanitize(html_unescape(decoded));
    const QString ext = extension(quality);
    QString candidate = cutToFit(base, QString(), ext);
    for (int k = 2;; ++k) {
        const Verdict verdict = check(candidate, dir, quality, tasks);
        if ((verdict != TakenByTask && verdict != TakenByFile) || k > lastSuffix)
            return candidate;
        candidate = cutToFit(normalised(base), " " + QString::number(k), ext);
    }
}
