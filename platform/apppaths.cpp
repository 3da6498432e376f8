#include "platform/apppaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

QString AppPaths::appDataDir()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/share";
    return base + "/Quillmoor";
}

bool AppPaths::ensureAppDataDir()
{
    const QString dir = appDataDir();
    QFileInfo info(dir);
    if (info.isDir())
        return true;
    return QDir().mkpath(dir);
}

namespace {

// True when path is a real folder (not a link) owned by us and closed to everybody else.
bool isPrivateDir(const QByteArray& path)
{
    struct stat st;
    if (lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

QString makePrivateTempDir()
{
    const QString base = QDir::tempPath();
    const QByteArray wanted = QFile::encodeName(base + "/quillmoor-" + QString::number(getuid()));
    if (mkdir(wanted.constData(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateDir(wanted))
            return QFile::decodeName(wanted);
    }
    // The fixed name is taken by someone else (or is not safe): use a fresh unique folder.
    QByteArray templ = QFile::encodeName(base + "/quillmoor-" + QString::number(getuid()) + "-XXXXXX");
    if (mkdtemp(templ.data()))
        return QFile::decodeName(templ);
    return base;
}

} // namespace

QString AppPaths::privateTempDir()
{
    static const QString dir = makePrivateTempDir();
    if (!QFileInfo(dir).isDir()) {
        // Someone cleaned the temporary folder while we ran: make it again.
        mkdir(QFile::encodeName(dir).constData(), 0700);
    }
    return dir;
}

QString AppPaths::tempFile(const QString& name)
{
    return privateTempDir() + "/" + name;
}
