#pragma once

#include <QString>
#include <QTranslator>

// The process-wide settings: read from "config.cfg" in the data folder at start-up
// (defaults when it is missing or damaged), written back at shutdown. Lives in the GUI
// thread only.
//
// The file is reached through the run's data folder alone (AppPaths::dataFolder()) and
// saved by an atomic replace, for this user only. A link or anything else that is no file
// at its name is moved aside ("config.cfg.bad", then ".bad.2"...), never followed, and the
// defaults are taken. Only a missing file is a first run. In a run without its data folder,
// or one whose file can't be read now (no permission, a disk error), the defaults are
// taken and the file is never written: what it holds is read again at the next start.
class Config
{
public:
    static void create();
    static Config* instance();
    static void destroy();

    // Reads the file (see above); decides whether save() may write it.
    void load();
    // Writes the settings as the whole file, when load() let it.
    void save();
    void setDefaults();
    void setLanguage(const QString& code);
    void checkVersion();

    bool useShadowEffects() const { return false; }

    // The program's own version, shown in the title and compared by the update check.
    static const char* const version;
    // The language code of a locale name: "de_DE" gives "de".
    static QString languageOfLocale(const QString& localeName);
    // True when a reply of the update-check page names a version newer than ours.
    static bool replyNamesNewerVersion(const QString& reply);
    // The quality codes the setting may hold, those the download page offers: 0 Low,
    // 1 Normal, 2 High. A task may be "Video" (4); the setting never is.
    static bool isKnownQuality(qint32 quality);
    static QString defaultDownloadDir();
    // The language of the system's locale.
    static QString defaultLanguage();
    // The settings file, in app_data_dir: for messages; it is reached through the data
    // folder alone.
    QString filePath() const;

    QString language;
    QString download_dir;
    qint32 mp3_quality = 2;
    bool close_ignore = false;
    bool remove_ignore = false;
    bool tray_ignore = false;
    bool auto_find_ignore = false;
    QString app_data_dir;
    bool update_available = false;
    // The program's own texts, and Qt's (its dialogs and buttons) in the same language:
    // installed and switched together.
    QTranslator translator;
    QTranslator qtTranslator;

    static const qint32 magic = qint32(0xFA639A7A);
    // The most bytes of the site's answer to the version check and to the first run that
    // are read; a longer answer counts as no answer.
    static constexpr qint64 maxReplySize = 8 * 1024;

private:
    // True when save() may write the file: load() reached it, or found it missing, or
    // moved aside what was in its place.
    bool writable = false;

    Config();
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;
};
