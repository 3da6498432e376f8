#pragma once

#include <QString>
#include <QTranslator>

// The process-wide settings: read from "config.cfg" at start-up (defaults when it is
// missing or damaged), written back at shutdown. Lives in the GUI thread only.
class Config
{
public:
    static void create();
    static Config* instance();
    static void destroy();

    void load();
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
    // The settings file, in app_data_dir.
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
    Config();
    ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;
};
