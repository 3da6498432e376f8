#include "engine/curlloader.h"
#include "engine/curlthreadfile.h"
#include "engine/ffmpegconvert.h"
#include "engine/log.h"
#include "engine/targetname.h"
#include "engine/task.h"
#include "engine/downloadkeeper.h"
#include "platform/apppaths.h"
#include "tests/support/desktoprecorder.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/taskfixtures.h"
#include "tests/support/testfiles.h"
#include "tests/support/testpages.h"
#include "tests/support/testserver.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>
#include <optional>
#include <thread>

extern "C" {
#include <libavutil/error.h>
}

class TestTask : public QObject
{
    Q_OBJECT

    TestServer server;
    QTemporaryDir outDir;

    // A page of the server that links one media path.
    QString addPage(const QString& name, const QString& mediaPath)
    {
        server.addFile(name, TestPages::withVideo("Tone", server.url(mediaPath)));
        return server.url("/" + name);
    }

    static bool read(const QByteArray& bytes, Task& task)
    {
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_4_6);
        return in >> task;
    }

private slots:
    void initTestCase()
    {
        CurlLoader::globalInit();
        QVERIFY(AppPaths::ensureAppDataDir());
        QVERIFY(outDir.isValid());
        QVERIFY(server.start());
        QVERIFY(MediaFixtures::toneVideoFlv(server.root() + "/tone.flv", 10.0));
        // Twenty seconds of video with its index first, of which the server has the first half.
        const QString whole = server.root() + "/whole.mp4";
        QVERIFY(MediaFixtures::toneVideoMp4(whole, 20.0));
        const QByteArray bytes = TestFiles::read(whole);
        QVERIFY(TestFiles::write(server.root() + "/cut.mp4", bytes.left(bytes.size() / 2)));
        FFMpegConvert::create();
    }

    void cleanupTestCase() { FFMpegConvert::destroy(); }

    void recordLayout()
    {
        Task task(FormatInfo(), "ab", "/d", Task::Normal);
        task.attempts = 3;
        task.setState(Task::Finished);
        const QByteArray expected = QByteArray::fromHex(
            "EB2720D1"                  // magic
            "00000004" "00610062"       // name
            "00000001"                  // quality
            "00000004" "002F0064"       // folder
            "00000003"                  // attempts
            "00000004"                  // state
            "EB2730D1" "00000000"       // format: magic, empty title
            "000000000000000000000000000000000000000000000000"
            "FFFFFFFF" "FFFFFFFFFFFFFFFFFFFFFFFF" "EB2730D1"
            "EB2720D1");                // magic
        QCOMPARE(TaskFixtures::record(task).toHex(), expected.toHex());
    }

    void readRecord_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("good");
        QTest::addColumn<int>("state");

        FormatInfo format;
        format.width = 640;
        format.url = QUrl("http://videos.example/v.mp4");
        Task running(format, "song", "/music", Task::High);
        running.attempts = 2;
        running.setState(Task::Running);
        const QByteArray bytes = TaskFixtures::record(running);
        QByteArray otherMagic = bytes;
        otherMagic.replace(0, 4, QByteArray::fromHex("12345678"));
        otherMagic.replace(otherMagic.size() - 4, 4, QByteArray::fromHex("12345678"));
        QByteArray closingDiffers = bytes;
        closingDiffers[closingDiffers.size() - 1] = 0;

        QTest::newRow("running comes back waiting") << bytes << true << int(Task::Waiting);
        QTest::newRow("equal magics of another value") << otherMagic << true << int(Task::Waiting);
        QTest::newRow("closing magic differs") << closingDiffers << false << 0;
        QTest::newRow("cut short") << bytes.left(bytes.size() - 6) << false << 0;
        QTest::newRow("cut inside the format") << bytes.left(40) << false << 0;
    }

    void readRecord()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, good);
        Task task;
        QCOMPARE(read(bytes, task), good);
        if (!good)
            return;
        QTEST(task.lockedState(), "state");
        QCOMPARE(task.name, QString("song"));
        QCOMPARE(task.dir, QString("/music"));
        QCOMPARE(task.quality, qint32(Task::High));
        QCOMPARE(task.attempts, 2);
        QCOMPARE(task.formatInfo().width, 640);
        QCOMPARE(task.formatInfo().url, QUrl("http://videos.example/v.mp4"));
    }

    void texts_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("stateText");
        QTest::addColumn<QString>("qualityText");
        QTest::addColumn<QString>("filePath");
        QTest::newRow("waiting, high") << 1 << 2 << "D:/Music" << "Wait" << "High" << "D:/Music/song.mp3";
        QTest::newRow("running without a download yet, video")
            << 2 << 4 << "/music" << "0%" << "Video" << "/music/song.mp4";
        QTest::newRow("failed, low, trailing slash") << 3 << 0 << "/music/" << "Error " << "Low" << "/music//song.mp3";
        QTest::newRow("finished, normal") << 4 << 1 << "/music" << "Downloaded" << "Normal" << "/music/song.mp3";
        QTest::newRow("removed, quality 3") << 0 << 3 << "/music" << "Undefined Type" << "Undefined" << "/music/song.mp3";
        QTest::newRow("unknown state") << 7 << 5 << "/music" << "Undefined Type" << "Undefined" << "/music/song.mp3";
    }

    void texts()
    {
        QFETCH(int, state);
        QFETCH(int, quality);
        QFETCH(QString, dir);
        Task task(FormatInfo(), "song", dir, quality);
        task.setState(state);
        QTEST(task.stateText(), "stateText");
        QTEST(task.qualityText(), "qualityText");
        QTEST(task.filePath(), "filePath");
    }

    void progress_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("progress");
        QTest::newRow("half") << 50 << true << 45;
        QTest::newRow("complete, still converting") << 100 << true << 90;
        QTest::newRow("complete, ended") << 100 << false << 100;
        QTest::newRow("99, running") << 99 << true << 89;
        QTest::newRow("99, ended") << 99 << false << 89;
    }

    void progress()
    {
        QFETCH(int, percent);
        QFETCH(bool, running);
        QTEST(Task::progressFor(percent, running), "progress");
    }

    void safeFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("safe");
        const QString e = QString::fromUtf8("\xc3\xa9");  // two bytes in UTF-8
        QTest::newRow("plain") << "My song" << "/music" << 1 << true;
        QTest::newRow("leading dots") << "..song" << "/music" << 1 << true;
        QTest::newRow("empty") << "" << "/music" << 1 << false;
        QTest::newRow("slash") << "../escape" << "/music" << 1 << false;
        QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << "/music" << 1 << false;
        QTest::newRow("dot") << "." << "/music" << 1 << false;
        QTest::newRow("dot dot") << ".." << "/music" << 4 << false;
        QTest::newRow("255 bytes") << QString(251, 'a') << "/music" << 1 << true;
        QTest::newRow("256 bytes") << QString(252, 'a') << "/music" << 4 << false;
        QTest::newRow("254 bytes, multibyte") << e.repeated(125) << "/music" << 1 << true;
        QTest::newRow("256 bytes, multibyte") << e.repeated(126) << "/music" << 1 << false;
        QTest::newRow("no folder") << "song" << "" << 1 << false;
        QTest::newRow("relative folder") << "song" << "music" << 1 << false;
        QTest::newRow("NUL in the folder") << "song" << QString("/mu") + QChar(0) + "sic" << 1 << false;
    }

    void safeFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, dir);
        QFETCH(int, quality);
        QTEST(Task(FormatInfo(), name, dir, quality).hasSafeFileName(), "safe");
    }

    void openFolderShowsTheTarget()
    {
        DesktopRecorder desktop;
        Task(FormatInfo(), "song", "/music", Task::Video).openFolder();
        QCOMPARE(desktop.calls, QStringList{"showInFolder /music/song.mp4"});
    }

    // Runs that must end failed and write nothing; what was downloaded stays for a reload.
    void runFails_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("contacted");
        QTest::addColumn<int>("lastResult");
        QTest::addColumn<QString>("kept"); // the media whose download stays; empty: none
        // Every body ends cleanly but short, from the start again each time: the loader
        // gives up with no error code.
        const QString shortMedia = "/tone.flv?cut=8192&norange=1";
        QTest::newRow("download ends short") << addPage("short.html", shortMedia) << "short" << true << 0
                                             << shortMedia;
        QTest::newRow("page missing") << server.url("/missing.html") << "missing" << true << -1 << "";
        QTest::newRow("unsafe name") << addPage("tone.html", "/tone.flv") << "../escape" << false << -1 << "";
        // Whole by the server's length, yet its sound ends halfway through what it states.
        QTest::newRow("media cut short") << addPage("cut.html", "/cut.mp4") << "cut" << true << -1 << "/cut.mp4";
    }

    void runFails()
    {
        QFETCH(QString, page);
        QFETCH(QString, name);
        QFETCH(bool, contacted);
        QFETCH(int, lastResult);
        QFETCH(QString, kept);
        server.clearRequests();
        QTemporaryDir target;
        Task task(TaskFixtures::format(page), name, target.path(), Task::Normal);
        task.startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 60000);
        QCOMPARE(task.lockedState(), int(Task::Failed));
        QCOMPARE(QDir(target.path()).entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(target.path() + "/..").entryList({"escape*"}, QDir::Files), QStringList());
        QCOMPARE(!server.requests().isEmpty(), contacted);
        if (lastResult >= 0) {
            QVERIFY(task.currentLoader()->failed);
            QCOMPARE(task.currentLoader()->loader.result, lastResult);
        }
        if (!kept.isEmpty())
            QVERIFY(QFileInfo(CurlThreadFile::tempFilePathFor(QUrl(server.url(kept)))).size() > 0);
    }

    // A link that breaks every 8 KiB, slowly: far more transfers than the attempts a
    // download has, taking many times the stall time, and the task ends done.
    void slowLinkWithManyBreaks()
    {
        QVERIFY(MediaFixtures::toneVideoFlv(server.root() + "/breaks.flv", 3.0));
        const int stallMs = Task::downloadStallMs;
        const auto restore = qScopeGuard([stallMs] { Task::downloadStallMs = stallMs; });
        Task::downloadStallMs = 700;
        server.clearRequests();
        Task task(TaskFixtures::format(addPage("breaks.html", "/breaks.flv?drop=8192&rate=65536")), "breaks",
                  outDir.path(), Task::Normal);
        task.startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 120000);
        QCOMPARE(task.lockedState(), int(Task::Finished));
        QVERIFY(QFile::exists(task.filePath()));
        // The task's own download begins with the whole resource, after the page check's.
        const QStringList ranges = server.getRanges("/breaks.flv");
        QVERIFY2(ranges.size() - ranges.lastIndexOf(QString()) > 15, qPrintable(ranges.join(' ')));
    }

    // A download that fails keeps what it got: the task fails, and its reload, once the
    // server has recovered, goes on from those bytes instead of from the start.
    void reloadResumesAFailedDownload()
    {
        server.addFile("outage", QByteArray());
        const QString media = "/tone.flv?case=reload&whilefile=outage&norange=1&drop=65536";
        Task task(TaskFixtures::format(addPage("reload.html", media)), "reload", outDir.path(), Task::Normal);
        task.startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 60000);
        QCOMPARE(task.lockedState(), int(Task::Failed));
        const QString download = CurlThreadFile::tempFilePathFor(QUrl(server.url(media)));
        QCOMPARE(QFileInfo(download).size(), qint64(65536));

        QVERIFY(QFile::remove(server.root() + "/outage"));
        server.clearRequests();
        task.reload();
        task.startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 60000);
        QCOMPARE(task.lockedState(), int(Task::Finished));
        // Every transfer of the address after the reload goes on from the kept bytes.
        const QStringList ranges = server.getRanges(media);
        QVERIFY(!ranges.isEmpty());
        for (const QString& range : ranges)
            QVERIFY2(TestServer::continues(range), qPrintable(ranges.join(' ')));
        QVERIFY(qAbs(MediaFixtures::duration(MediaFixtures::probe(task.filePath())) - 10.0) < 0.2);
        QVERIFY(!QFile::exists(download));
    }

    void freshAddress_data()
    {
        QTest::addColumn<bool>("heldElsewhere");
        QTest::newRow("the task's own") << false;
        // The download dialog's preview, say: its file stays as it is.
        QTest::newRow("held elsewhere too") << true;
    }

    // Sites sign a media address anew on every visit. The reload of a task whose download
    // failed part way goes on with the kept bytes at the fresh address, once compared
    // (the server names no version), and the download ends as the server's file.
    void freshAddress()
    {
        QFETCH(bool, heldElsewhere);
        const QString media = QString("/tone.flv?case=signed%1&validator=none&whilefile=outage&norange=1&drop=262144")
                                  .arg(heldElsewhere);
        const QByteArray tone = TestFiles::read(server.root() + "/tone.flv");
        QVERIFY(tone.size() > 262144);
        server.addFile("outage", QByteArray());
        Task task(TaskFixtures::format(addPage("signed.html", media + "&sig=OLD")), "signed", outDir.path(),
                  Task::Normal);
        task.startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 60000);
        QCOMPARE(task.lockedState(), int(Task::Failed));
        const QString old = CurlThreadFile::tempFilePathFor(QUrl(server.url(media + "&sig=OLD")));
        QCOMPARE(QFileInfo(old).size(), qint64(262144));
        // A name of the test's own for the download's bytes, as a conversion reading them
        // has: what the task adds to them shows under it too.
        QTemporaryDir names;
        const QString witness = names.filePath("witness");
        QVERIFY(AppPaths::hardLink(old, witness));
        CurlThreadFile elsewhere;
        if (heldElsewhere)
            elsewhere.setOutputFile(old, 1, true);

        QVERIFY(QFile::remove(server.root() + "/outage"));
        addPage("signed.html", media + "&sig=NEW");
        server.clearRequests();
        task.reload();
        task.startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 60000);
        QCOMPARE(task.lockedState(), int(Task::Finished));
        QVERIFY(qAbs(MediaFixtures::duration(MediaFixtures::probe(task.filePath())) - 10.0) < 0.2);
        // The task's own transfers, after the page check's.
        const QStringList ranges = server.getRanges(media + "&sig=NEW").mid(1);
        if (heldElsewhere) {
            QCOMPARE(ranges, QStringList{QString()});
            QCOMPARE(TestFiles::read(old), tone.left(262144));
        } else {
            QCOMPARE(ranges, (QStringList{"bytes=0-65535", QString("bytes=%1-%2").arg(262144 - 65536).arg(tone.size())}));
            QVERIFY(TestFiles::read(witness) == tone);
            QVERIFY(!QFile::exists(old));
        }
        QVERIFY(!QFile::exists(CurlThreadFile::tempFilePathFor(QUrl(server.url(media + "&sig=NEW")))));
    }

    // Until the list names the fresh address (the GUI's next look at it writes it), the
    // kept bytes stay under the name of the address it stores too: a start after an
    // abrupt end in between finds them there.
    void freshAddressKeepsTheStoredName()
    {
        // Every resume is answered from the wrong byte: the download fails at once.
        const QString media = "/tone.flv?case=window&validator=none&shift=100";
        const QByteArray kept = TestFiles::read(server.root() + "/tone.flv").left(262144);
        const QString old = CurlThreadFile::tempFilePathFor(QUrl(server.url(media + "&sig=OLD")));
        const QString fresh = CurlThreadFile::tempFilePathFor(QUrl(server.url(media + "&sig=NEW")));
        QVERIFY(TestFiles::write(old, kept));
        FormatInfo format = TaskFixtures::format(addPage("window.html", media + "&sig=NEW"));
        format.url = QUrl(server.url(media + "&sig=OLD"));
        {
            Task task(format, "window", outDir.path(), Task::Normal);
            task.startDownload();
            QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 60000);
            QCOMPARE(task.lockedState(), int(Task::Failed));
            QCOMPARE(task.formatInfo().url, QUrl(server.url(media + "&sig=NEW")));
            QCOMPARE(TestFiles::read(old), kept);
            QCOMPARE(TestFiles::read(fresh), kept);
            QCOMPARE(TestFiles::inode(old), TestFiles::inode(fresh));
        }
        QFile::remove(old);
        QFile::remove(fresh);
        QFile::remove(DownloadKeeper::versionFileFor(fresh));
    }

    // A download taken to a fresh address whose transfer there begins anew (the server has
    // another version now): its name at the old address, which keeps the whole old version,
    // goes once the transfer has ended.
    void freshAddressBegunAnewDropsTheOldName()
    {
        const QString media = "/tone.flv?case=anew";
        const QString old = CurlThreadFile::tempFilePathFor(QUrl(server.url(media + "&sig=OLD")));
        const QString fresh = CurlThreadFile::tempFilePathFor(QUrl(server.url(media + "&sig=NEW")));
        QVERIFY(TestFiles::write(old, QByteArray(262144, 'o')));
        QVERIFY(TestFiles::write(DownloadKeeper::versionFileFor(old), "\"an older version\""));
        FormatInfo format = TaskFixtures::format(addPage("anew.html", media + "&sig=NEW"));
        format.url = QUrl(server.url(media + "&sig=OLD"));
        {
            // No folder to write the result to: the task fails, and keeps its download.
            Task task(format, "anew", outDir.filePath("missing"), Task::Normal);
            task.startDownload();
            QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 60000);
            QCOMPARE(task.lockedState(), int(Task::Failed));
            QCOMPARE(task.formatInfo().url, QUrl(server.url(media + "&sig=NEW")));
            QCOMPARE(TestFiles::read(fresh), TestFiles::read(server.root() + "/tone.flv"));
            QVERIFY(!QFile::exists(old));
            QVERIFY(!QFile::exists(DownloadKeeper::versionFileFor(old)));
        }
        QVERIFY(QFile::remove(fresh));
        QFile::remove(DownloadKeeper::versionFileFor(fresh));
    }

    // A download that finds its file complete already transfers nothing; the progress
    // follows the file all the same: 90 while converting, 100 once done.
    void progressOfAFileCompleteAtStart()
    {
        const QString media = server.url("/tone.flv?case=complete");
        const QString file = CurlThreadFile::tempFilePathFor(QUrl(media));
        QVERIFY(QFile::copy(server.root() + "/tone.flv", file));
        // Stands for the download dialog's preview, which holds the file it completed.
        CurlThreadFile preview;
        preview.setOutputFile(file, 1, true);
        Task task(TaskFixtures::format(addPage("complete.html", "/tone.flv?case=complete")), "complete", outDir.path(),
                  Task::Normal);
        task.startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 60000);
        QCOMPARE(task.lockedState(), int(Task::Finished));
        // Nothing was transferred: the loader's own count never moved.
        QCOMPARE(task.currentLoader()->percent.load(), 0);
        QCOMPARE(task.progress(), 100);
    }

    // A file that takes the task's name while it waits stays as it is: the task writes
    // under the next free name and keeps that name, in its record too. The download goes
    // once the task has finished, the conversion's file with it.
    void nameTakenWhileWaiting()
    {
        QTemporaryDir target;
        const QString media = "/tone.flv?case=taken";
        Task task(TaskFixtures::format(addPage("taken.html", media)), "song", target.path(), Task::Normal);
        QVERIFY(TestFiles::write(target.filePath("song.mp3"), "theirs"));
        task.startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 60000);

        QCOMPARE(task.lockedState(), int(Task::Finished));
        QCOMPARE(task.currentName(), QString("song 2"));
        QCOMPARE(task.filePath(), target.filePath("song 2.mp3"));
        QCOMPARE(TestFiles::read(target.filePath("song.mp3")), QByteArray("theirs"));
        QCOMPARE(MediaFixtures::audioStream(MediaFixtures::probe(task.filePath()))["codec_name"].toString(),
                 QString("mp3"));
        Task stored;
        QVERIFY(read(TaskFixtures::record(task), stored));
        QCOMPARE(stored.name, QString("song 2"));
        QVERIFY(!QFile::exists(CurlThreadFile::tempFilePathFor(QUrl(server.url(media)))));
        QCOMPARE(QDir(AppPaths::cacheFolder().path()).entryList({"convert_md_*"}, QDir::Files), QStringList());

        // The address, kept while the conversion took its file, is free again: a later
        // download of it (a preview) gets on.
        CurlThreadFile again;
        again.setOutputFile(QString(), 1, true);
        again.loader.url = QUrl(server.url(media));
        again.loader.timeout_s = 10;
        again.start();
        QVERIFY(again.wait(30000));
        QVERIFY(!again.failed);
    }

    // A task stored with a name that holds a direction control (from before titles lost
    // them) runs and writes under the name without it, which it keeps; any other
    // character of a stored name stays.
    void storedNameIsCleaned_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("written");
        QTest::newRow("right-to-left override") << QString("song") + QChar(0x202E) + "gpj.exe" << "song gpj.exe";
        const QString persian = QString::fromUtf8("می‌خواهم");
        QTest::newRow("zero-width non-joiner") << persian << persian;
    }

    void storedNameIsCleaned()
    {
        QFETCH(QString, name);
        QFETCH(QString, written);
        QTemporaryDir target;
        const Task made(TaskFixtures::format(addPage("stored.html", "/tone.flv?case=stored")), name, target.path(),
                        Task::Normal);
        Task task;
        QVERIFY(read(TaskFixtures::record(made), task));
        QCOMPARE(task.name, name);
        task.startDownload();
        QCOMPARE(task.currentName(), written);
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 60000);

        QCOMPARE(task.lockedState(), int(Task::Finished));
        QCOMPARE(task.stateText(), QString("Downloaded"));
        QCOMPARE(QDir(target.path()).entryList(QDir::Files), QStringList{written + ".mp3"});
        QCOMPARE(task.filePath(), target.filePath(written + ".mp3"));
        Task stored;
        QVERIFY(read(TaskFixtures::record(task), stored));
        QCOMPARE(stored.name, written);
    }

    // A result that can't be written, or a conversion the system fails, is no fault of
    // the download: the task fails and keeps it, and a reload once there is room converts
    // it without fetching it again.
    void unwritableResultKeepsDownload_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<int>("systemFault"); // a FFMpegConvert::SystemStep that fails, or -1
        QTest::addColumn<QByteArray>("cause");
        QTest::newRow("all 99 names taken") << int(Task::Normal) << false << -1 << QByteArray("ERROR: no free name for");
        QTest::newRow("all 99 names taken, video") << int(Task::Video) << false << -1
                                                   << QByteArray("ERROR: no free name for");
        // A limit on the size of the files this process writes stands for the full disk.
        QTest::newRow("target folder full") << int(Task::High) << true << -1 << QByteArray("File too large");
        QTest::newRow("no MP3 encoder") << int(Task::Normal) << false << int(FFMpegConvert::SystemStep::FindEncoder)
                                        << QByteArray("ERROR: Not found codec.");
        QTest::newRow("read error while decoding") << int(Task::Normal) << false
                                                   << int(FFMpegConvert::SystemStep::DecodeRead)
                                                   << QByteArray("ERROR: Could not read the media:");
    }

    void unwritableResultKeepsDownload()
    {
        QFETCH(int, quality);
        QFETCH(bool, diskFull);
        QFETCH(int, systemFault);
        QFETCH(QByteArray, cause);
        const bool namesTaken = !diskFull && systemFault < 0;
        // Ten seconds of sound at a low rate behind a tiny picture.
        const QString mediaFile = server.root() + "/small.flv";
        if (!QFile::exists(mediaFile))
            QVERIFY(MediaFixtures::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=1:duration=10", "-f", "lavfi",
                                           "-i", "sine=frequency=440:sample_rate=22050:duration=10", "-ac", "1",
                                           "-c:v", "flv1", "-c:a", "libmp3lame", "-b:a", "32k", "-shortest",
                                           mediaFile}));
        const qint64 mediaSize = QFileInfo(mediaFile).size();
        QVERIFY2(mediaSize < 80000, qPrintable(QString::number(mediaSize)));
        const QString media = "/small.flv?case=" + QString(QTest::currentDataTag()).replace(' ', '_');
        const QString download = CurlThreadFile::tempFilePathFor(QUrl(server.url(media)));
        QTemporaryDir target;
        const QString extension = TargetName::extension(quality);
        if (namesTaken) {
            QVERIFY(TestFiles::write(target.filePath("Song" + extension), "theirs"));
            for (int k = 2; k <= 99; ++k)
                QVERIFY(TestFiles::write(target.filePath(QString("Song %1").arg(k) + extension), "theirs"));
        }
        QFile::remove(Log::filePath());
        server.clearRequests();
        Task task(TaskFixtures::format(addPage("unwritable.html", media)), "Song", target.path(), quality);

        // The download fits under the limit, the MP3 does not.
        std::optional<FileSizeLimit> limit;
        if (diskFull)
            limit.emplace(100000);
        if (systemFault >= 0)
            FFMpegConvert::systemFault = [systemFault](FFMpegConvert::SystemStep step) {
                return int(step) == systemFault ? AVERROR(EIO) : 0;
            };
        task.startDownload();
        const bool ended = QTest::qWaitFor([&] { return task.isFinished(); }, 60000);
        limit.reset();
        FFMpegConvert::systemFault = nullptr;
        QVERIFY(ended);

        QCOMPARE(task.lockedState(), int(Task::Failed));
        QCOMPARE(QFileInfo(download).size(), mediaSize);
        QVERIFY(QFile::exists(DownloadKeeper::versionFileFor(download)));
        QVERIFY(server.getRanges(media).contains(QString()));
        const QByteArray log = TestFiles::read(Log::filePath());
        QVERIFY2(log.contains(cause), log.constData());
        QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), namesTaken ? 99 : 0);

        // Room again: the name is freed, the disk no longer full.
        QFile::remove(target.filePath("Song" + extension));
        server.clearRequests();
        task.reload();
        task.startDownload();
        QTRY_VERIFY_WITH_TIMEOUT(task.isFinished(), 60000);
        QCOMPARE(task.lockedState(), int(Task::Finished));
        QCOMPARE(task.filePath(), target.filePath("Song" + extension));
        QCOMPARE(MediaFixtures::audioStream(MediaFixtures::probe(task.filePath()))["codec_name"].toString(),
                 QString("mp3"));
        // No body of the media was fetched again: the page check only asks for its headers.
        QCOMPARE(server.getRanges(media), QStringList());
        QVERIFY(!QFile::exists(download));
    }

    // A task reloaded and started again while its last run is still returning: the
    // start waits for that run and runs the job again. The first run is held at its
    // start here, standing for one that has set its final state and not yet returned.
    void restartWhileReturning()
    {
        server.clearRequests();
        Task task(TaskFixtures::format(server.url("/missing.html")), "song", outDir.path(), Task::Normal);
        QSemaphore held;
        std::thread holder([&] {
            QMutexLocker lock(&task.runMutex);
            held.release();
            QThread::msleep(300);
        });
        held.acquire();
        task.startDownload();
        task.setState(Task::Failed);
        task.reload();
        task.startDownload();
        holder.join();
        QTRY_COMPARE_WITH_TIMEOUT(task.lockedState(), int(Task::Failed), 20000);
        QCOMPARE(server.requests().size(), 2);
    }

    void destroyWhileRunning()
    {
        server.addFile("stalled.html", QByteArray(50000, ' '));
        server.clearRequests();
        std::unique_ptr<Task> task(new Task(TaskFixtures::format(server.url("/stalled.html?stall=100")), "song",
                                            outDir.path(), Task::Normal));
        task->startDownload();
        QTRY_VERIFY(!server.requests().isEmpty());
        QVERIFY(task->isRunning());
        QElapsedTimer timer;
        timer.start();
        task.reset();
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestTask)
#include "tst_task.moc"
