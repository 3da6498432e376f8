#include "engine/config.h"

#include "engine/curlloader.h"
#include "engine/hosts.h"
#include "engine/log.h"
#include "engine/singletoncheck.h"
#include "engine/task.h"
#include "platform/apppaths.h"
#include "platform/terminationsignals.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegExp>

#include <cerrno>
#include <unistd.h>

namespace {
Config* instancePtr = nullptr;

// The settings file's name in the data folder.
const QString fileName = QStringLiteral("config.cfg");

// Asks the maker's site for page, waiting timeoutSeconds at the most; a request to end the
// program ends the wait too. What load() gives; loader holds the answer.
int askSite(CurlLoader& loader, const char* page, int timeoutSeconds)
{
    loader.url = QUrl(Hosts::siteUrl(page));
    loader.referer = "Quillmoor";
    loader.timeout_s = timeoutSeconds;
    loader.max_kept_size = Config::maxReplySize;
    loader.setStopFlag(TerminationSignals::requestFlag());
    return loader.load(1);
}
}

const char* const Config::version = "1.01";

void Config::create()
{
    QUILLMOOR_CHECK(!instancePtr);
    Config* config = new Config();
    instancePtr = config;
}

Config* Config::instance()
{
    QUILLMOOR_CHECK(instancePtr);
    return instancePtr;
}

void Config::destroy()
{
    QUILLMOOR_CHECK(instancePtr);
    delete instancePtr;
    instancePtr = nullptr;
}

Config::Config()
{
    app_data_dir = AppPaths::appDataDir();
    load();
    checkVersion();
}

Config::~Config()
{
    if (QCoreApplication::instance()) {
        QCoreApplication::removeTranslator(&translator);
        QCoreApplication::removeTranslator(&qtTranslator);
    }
}

QString Config::filePath() const
{
    return app_data_dir + "/config.cfg";
}

void Config::load()
{
    writable = false;
    const FolderHandle folder = AppPaths::dataFolder();
    if (!folder.isOpen()) {
        // The folder may be on a disk that is not there yet: the file in it is the user's
        // all the same, and this run leaves it as it is.
        Log() << "Config: no data folder in this run (" + AppPaths::dataFolderError() + "); the defaults are used and"
              << filePath() << "is not written";
        setDefaults();
        return;
    }
    // What a save cut short by the program's end left.
    folder.removeUnfinished(fileName);
    QFile file;
    int fd = folder.openFile(fileName, FolderHandle::Access::Read);
    // A file of another user's (the data folder may be a link to one a group shares) is
    // no settings of this user's.
    if (fd >= 0 && !FolderHandle::isOwn(fd)) {
        ::close(fd);
        fd = -1;
        errno = EPERM;
    }
    if (!FolderHandle::adopt(file, fd, QIODevice::ReadOnly)) {
        const int error = errno;
        if (error == ENOENT) {
            writable = true;
            // First run: tell the maker's site, whatever it answers.
            CurlLoader loader;
            askSite(loader, "/customer/install.php", 20);
        } else if (error == ELOOP || error == EISDIR || error == ENXIO || error == EPERM) {
            // A link (it may lead to any file of the user's), a folder, a file of another
            // user's or anything else that is no file of the user's: kept aside like a
            // damaged file, and a fresh file is written. It is no first run.
            const QString aside = folder.moveAside(fileName, ".bad");
            writable = !aside.isEmpty();
            if (writable) {
                folder.sync();
                Log() << "Config:" << filePath() << "is no file; moved to" << folder.filePath(aside)
                      << "- the defaults are used";
            } else {
                const int error = errno;
                Log() << "Config: can't move" << filePath() << "aside:" << qt_error_string(error)
                      << "- the defaults are used, and the file is not written in this run";
            }
        } else {
            // No permission, a disk error: the file may well be read at the next start.
            Log() << "Config: can't read" << filePath() << qt_error_string(error)
                  << "- the defaults are used, and the file is not written in this run";
        }
        setDefaults();
        return;
    }

    writable = true;
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_4_6);
    qint32 first = 0;
    qint32 last = 0;
    in >> first >> download_dir >> mp3_quality >> close_ignore >> remove_ignore >> tray_ignore
       >> auto_find_ignore;
    // The stream goes on reading after a damaged value, from a place that means nothing:
    // flags read after the damage are not the user's.
    if (in.status() != QDataStream::Ok)
        close_ignore = remove_ignore = tray_ignore = auto_find_ignore = false;
    in >> language >> last;
    if (file.error() != QFileDevice::NoError) {
        // A disk error while reading: the file may well be read at the next start.
        writable = false;
        Log() << "Config: can't read" << filePath() << file.errorString()
              << "- the defaults are used, and the file is not written in this run";
        setDefaults();
        return;
    }
    if (in.status() != QDataStream::Ok)
        Log() << "Config: damaged value in" << filePath() << "- the defaults are used from there on";
    if (first != magic || last != magic || in.status() != QDataStream::Ok) {
        // Folder, quality and language fall back; the flags stay as read.
        setDefaults();
        return;
    }
    if (!isKnownQuality(mp3_quality)) {
        Log() << "Config: unknown quality" << mp3_quality << "in" << filePath() << "- the default is used";
        mp3_quality = Task::High;
    }
    if (download_dir.isEmpty()) {
        Log() << "Config: no download folder in" << filePath() << "- the default is used";
        download_dir = defaultDownloadDir();
    }
    // The code becomes part of a file name: nothing that could lead out of the folder.
    if (!QRegExp("[A-Za-z0-9_-]*").exactMatch(language)) {
        Log() << "Config: bad language code in" << filePath() << "- the default is used";
        language = defaultLanguage();
    }
    setLanguage(language);
}

bool Config::isKnownQuality(qint32 quality)
{
    return quality == Task::Low || quality == Task::Normal || quality == Task::High;
}

QString Config::defaultDownloadDir()
{
    return QDir::homePath();
}

QString Config::defaultLanguage()
{
    return languageOfLocale(QLocale::system().name());
}

void Config::save()
{
    if (!writable) {
        Log() << "Config::save:" << filePath() << "is not written in this run";
        return;
    }
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_6);
    out << magic << download_dir << mp3_quality << close_ignore << remove_ignore << tray_ignore
        << auto_find_ignore << language << magic;
    // For this user only, whatever the mode of the file it replaces; an unfinished write
    // keeps the old file, and a link at the name is replaced, never written through.
    if (!AppPaths::dataFolder().replaceContents(fileName, bytes)) {
        const int error = errno;
        Log() << "Config::save: can't write" << filePath() << qt_error_string(error);
    }
}

QString Config::languageOfLocale(const QString& localeName)
{
    return localeName.split('_', Qt::KeepEmptyParts, Qt::CaseSensitive).first();
}

void Config::setDefaults()
{
    download_dir = defaultDownloadDir();
    mp3_quality = Task::High;
    setLanguage(defaultLanguage());
}

void Config::setLanguage(const QString& code)
{
    language = code;
    const QString fileName = "qlmr_" + language + ".qm";
    qDebug() << "Loc:" << fileName;
    QCoreApplication* app = QCoreApplication::instance();
    if (app) {
        QCoreApplication::removeTranslator(&translator);
        QCoreApplication::removeTranslator(&qtTranslator);
    }
    if (!translator.load(fileName, "./translations/")) {
        if (code != "en")
            setLanguage("en");
        return;
    }
    // Qt's texts where Qt's translations are installed; without them Qt's dialogs stay
    // English. Ours go in last, so that they win where both translate a text.
    const bool qtLoaded =
        qtTranslator.load("qtbase_" + language, QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    if (!app)
        return;
    if (qtLoaded)
        QCoreApplication::installTranslator(&qtTranslator);
    QCoreApplication::installTranslator(&translator);
}

bool Config::replyNamesNewerVersion(const QString& reply)
{
    QRegExp pattern("(\\d+.\\d+)\\s+(\\d+)\\s+#");
    if (pattern.indexIn(reply, 0) < 0)
        return false;
    const double remote = pattern.cap(1).toDouble();
    const double ours = QString::fromLatin1(version).toDouble();
    return remote > ours + 1e-8;
}

void Config::checkVersion()
{
    CurlLoader loader;
    update_available = false;
    if (askSite(loader, "/customer/version.php", 10) != 0)
        return;
    update_available = replyNamesNewerVersion(loader.bodyText());
}
