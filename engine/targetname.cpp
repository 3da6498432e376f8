#include "engine/targetname.h"

#include "engine/task.h"
#include "engine/texthelpers.h"
#include "platform/apppaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

// The marks, embeddings, overrides and isolates that make a name read in another order
// ("song\u202Egpj.exe" shows as "songexe.jpg"). Other format characters, such as the
// joiners of Persian, Indic and emoji spellings, the soft hyphen and flag tags, are part
// of the words they stand in.
bool isDirectionControl(uint code)
{
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E)
        || (code >= 0x2066 && code <= 0x2069);
}

// Control characters, which may hide where a name ends, and the direction controls.
bool isHidden(uint code)
{
    return QChar::category(code) == QChar::Other_Control || isDirectionControl(code);
}

// The length, in UTF-16 units, of the character at i of text (2 for a surrogate pair), and
// its code point.
int characterAt(const QString& text, int i, uint* code)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        *code = QChar::surrogateToUcs4(c, text.at(i + 1));
        return 2;
    }
    *code = c.unicode();
    return 1;
}

// text with every run of the characters blank() picks made one blank. blank() is given
// text, the position and UTF-16 length of a character, and its code point.
template <typename Pick>
QString blankedOut(const QString& text, Pick blank)
{
    QString result;
    result.reserve(text.size());
    bool inBlanks = false;
    for (int i = 0; i < text.size();) {
        uint code = 0;
        const int length = characterAt(text, i, &code);
        if (blank(text, i, length, code)) {
            if (!inBlanks)
                result += QChar(' ');
            inBlanks = true;
        } else {
            result += text.mid(i, length);
            inBlanks = false;
        }
        i += length;
    }
    return result;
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
    return blankedOut(text, [](const QString& text, int i, int length, uint code) {
        return isHidden(code) || QChar::isSpace(code) || (length == 1 && banned.contains(text.at(i)));
    });
}

QString TargetName::withoutDirectionControls(const QString& name)
{
    const QString blanked =
        blankedOut(name, [](const QString&, int, int, uint code) { return isDirectionControl(code); });
    return blanked == name ? name : normalised(blanked);
}

bool TargetName::isFit(const QString& name, int quality)
{
    const QString plain = normalised(name);
    if (plain.isEmpty() || plain == "." || plain == "..")
        return false;
    for (int i = 0; i < name.size();) {
        uint code = 0;
        i += characterAt(name, i, &code);
        if (code == '/' || isHidden(code))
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
        if (task->lockedState() != Task::Removed && normalised(task->currentName()) == plain && folder.matches(task->dir))
            return TakenByTask;
    }
    // A dangling link counts too: writing the file would follow it.
    const QFileInfo file(dir + "/" + plain + extension(quality));
    if (file.exists() || file.isSymLink())
        return TakenByFile;
    return Free;
}

QString TargetName::numbered(const QString& name, int k, int quality)
{
    if (k <= 1)
        return name;
    return cutToFit(normalised(name), " " + QString::number(k), extension(quality));
}

QString TargetName::propose(const QString& title, const QString& dir, int quality,
                            const QList<QSharedPointer<Task> >& tasks)
{
    QString decoded = title;
    const QString base = sanitize(html_unescape(decoded));
    QString candidate = cutToFit(base, QString(), extension(quality));
    for (int k = 2;; ++k) {
        const Verdict verdict = check(candidate, dir, quality, tasks);
        if ((verdict != TakenByTask && verdict != TakenByFile) || k > lastNumber)
            return candidate;
        candidate = numbered(base, k, quality);
    }
}
