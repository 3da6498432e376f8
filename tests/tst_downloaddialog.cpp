#include "engine/config.h"
#include "engine/curlloader.h"
#include "engine/curlthreadfile.h"
#include "engine/log.h"
#include "engine/mediaprobe.h"
#include "engine/mp4index.h"
#include "engine/taskmanager.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/namedchild.h"
#include "tests/support/slotwarnings.h"
#include "tests/support/testfiles.h"
#include "tests/support/testmanagers.h"
#include "tests/support/testpages.h"
#include "tests/support/testserver.h"
#include "tests/support/testtranslator.h"
#include "ui/connectionwidget.h"
#include "ui/downloaddialog.h"
#include "ui/loadingwidget.h"
#include "ui/wrongurlwidget.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Records how late a 10 ms timer fires at worst: how long the GUI thread was busy.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        connect(&timer, &QTimer::timeout, this, [this] {
            worst = qMax(worst, clock.restart() - timer.interval());
        });
        timer.start(10);
        clock.start();
    }
    qint64 worstMs() const { return worst; }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 worst = 0;
};

FormatInfo format(const QString& title, const QString& url, int height = 240)
{
    FormatInfo made;
    made.title = title;
    made.url = QUrl(url);
    made.duration = 65;
    made.width = 320;
    made.height = height;
    made.sample_rate = 44100;
    made.bit_rate = 128000;
    made.channels = 2;
    return made;
}

SmartParser parserWith(const QList<FormatInfo>& formats)
{
    SmartParser parser(new Parser(QUrl(), QString()));
    parser->formats = formats;
    return parser;
}

// How often a thumbnail was tried on a file that the libraries could open.
int grabAttempts()
{
    return TestFiles::read(Log::filePath()).count("FFMpegPlay::run1:");
}

} // namespace

class TestDownloadDialog : public QObject
{
    Q_OBJECT

    TestServer server;
    QTemporaryDir scratch;
    std::unique_ptr<TestManagers> managers;
    // The page lies in a layout, as on the main window's home page.
    std::unique_ptr<QWidget> holder;
    DownloadDialog* dialog = nullptr;

    template <typename T>
    T* child(const char* name) const
    {
        return namedChild<T>(dialog, name);
    }
    QPushButton* okButton() const { return child<QPushButton>("ok_btn"); }
    QLineEdit* nameEdit() const { return child<QLineEdit>("file_name"); }
    QLineEdit* folderEdit() const { return child<QLineEdit>("down_dir"); }

    // Which panel covers the page: "loading", "connection", "wrong" or "" for none.
    QString overlay() const
    {
        QStringList shown;
        if (!dialog->findChild<LoadingWidget*>()->isHidden())
            shown << "loading";
        if (!dialog->findChild<ConnectionWidget*>()->isHidden())
            shown << "connection";
        if (!dialog->findChild<WrongUrlWidget*>()->isHidden())
            shown << "wrong";
        return shown.join('+');
    }

    // The colour in the middle of the thumbnail; invalid while there is none.
    QColor thumbnailCentre() const
    {
        const QImage picture = child<QLabel>("label_pixmap")->pixmap(Qt::ReturnByValue).toImage();
        return picture.isNull() ? QColor() : QColor(picture.pixel(picture.width() / 2, picture.height() / 2));
    }

    static void begin() { emit ParsersFactory::instance()->signal_check_begin(); }
    static void end(const SmartParser& parser, Parser::ParseResult result)
    {
        emit ParsersFactory::instance()->signal_check_end(parser, result);
    }

    static QString tempFileOf(const QString& url) { return CurlThreadFile::tempFilePathFor(QUrl(url)); }

private slots:
    void initTestCase()
    {
        CurlLoader::globalInit();
        QVERIFY(scratch.isValid());
        QVERIFY(server.start());
    }

    void init()
    {
        QFile::remove(TaskManager::filePath());
        managers.reset(new TestManagers());
        holder.reset(new QWidget());
        dialog = new DownloadDialog(holder.get());
        // As the main window has it: the page's own minimum width is not set.
        dialog->setMinimumSize(0, 200);
        (new QVBoxLayout(holder.get()))->addWidget(dialog);
        holder->resize(730, 371);
        holder->show();
        server.clearRequests();
    }

    void cleanup()
    {
        holder.reset();
        managers.reset();
    }

    // The panels after each outcome of a check; nothing under a panel takes input, and
    // "Download" works only while it adds what the page shows.
    void overlaysFollowTheChecks()
    {
        QSignalSpy ends(dialog, &DownloadDialog::signal_end);
        QSignalSpy downloads(dialog, &DownloadDialog::signal_download);
        QCOMPARE(overlay(), QString());

        begin();
        QCOMPARE(overlay(), QString("loading"));
        // Nothing to check yet: no error line shows through the panel.
        QVERIFY(child<QLabel>("label_dir_error")->isHidden() && child<QLabel>("label_file_error")->isHidden());
        end(SmartParser(), Parser::ConnectionError);
        QCOMPARE(overlay(), QString("connection"));
        begin();
        QCOMPARE(overlay(), QString("loading"));
        end(SmartParser(), Parser::NothingFound);
        QCOMPARE(overlay(), QString("wrong"));
        QVERIFY(!okButton()->isEnabled());

        // A title with markup shows as it is. No picture: no preview download.
        const QString title = "<b>x</b><img src=\"http://127.0.0.1:9/a.png\">";
        begin();
        end(parserWith({format(title, server.url("/none.mp4"), 0)}), Parser::Success);
        QCOMPARE(overlay(), QString());
        QLabel* titleLabel = child<QLabel>("label_title");
        QCOMPARE(titleLabel->textFormat(), Qt::PlainText);
        QCOMPARE(titleLabel->text(), title);
        QCOMPARE(child<QLabel>("label_time")->text(), QString("1:05"));
        QCOMPARE(folderEdit()->text(), Config::instance()->download_dir);
        QVERIFY(okButton()->isEnabled() && nameEdit()->isEnabled());

        // A second search covers the result; a failure leaves it under its panel.
        begin();
        QCOMPARE(overlay(), QString("loading"));
        QVERIFY(!okButton()->isEnabled());
        QVERIFY(!nameEdit()->isEnabled() && !folderEdit()->isEnabled());
        end(SmartParser(), Parser::NothingFound);
        QCOMPARE(overlay(), QString("wrong"));
        QCOMPARE(titleLabel->text(), title);
        QVERIFY(!okButton()->isEnabled());
        QVERIFY(!nameEdit()->isEnabled() && !folderEdit()->isEnabled());
        QMetaObject::invokeMethod(dialog, "on_ok_btn_clicked");
        QVERIFY(!dialog->isHidden());

        // Success without formats: nothing to download.
        begin();
        end(parserWith({}), Parser::Success);
        QCOMPARE(overlay(), QString());
        QCOMPARE(titleLabel->text(), QString());
        QVERIFY(!okButton()->isEnabled());
        QTest::keyClick(okButton(), Qt::Key_Space);
        QMetaObject::invokeMethod(dialog, "on_ok_btn_clicked");

        QCOMPARE(ends.count(), 5);
        QCOMPARE(downloads.count(), 0);
        QVERIFY(TaskManager::instance()->tasks(-1).isEmpty());
        QVERIFY(!dialog->isHidden());
        QVERIFY(server.requests().isEmpty());
    }

    // A title too long for its label is shortened there and shown whole, as it is, in the
    // tool tip; it is shortened anew when the page narrows. The name proposed from it
    // shows from its beginning.
    void longTitle()
    {
        holder->resize(1200, holder->height());
        const QString title = "<b>Loud</b> " + QString("word ").repeated(100);
        end(parserWith({format(title, server.url("/none.mp4"), 0)}), Parser::Success);
        QLabel* label = child<QLabel>("label_title");
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(title.startsWith(label->text().chopped(1)));
        QTextDocument tip;
        tip.setHtml(label->toolTip());
        QCOMPARE(tip.toPlainText().simplified(), title.simplified());
        QCOMPARE(child<QLineEdit>("file_name")->cursorPosition(), 0);

        const int wide = label->width();
        QTest::qWait(50);
        holder->resize(800, holder->height());
        QTest::qWait(50);
        QCOMPARE(holder->width(), 800);
        QTRY_VERIFY(label->width() < wide);
        QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
    }

    // The hidden list of formats says what each one holds; a bit rate the media did not
    // tell stays 0.
    void formatListText_data()
    {
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("audio");
        QTest::newRow("unknown") << 0 << 2 << "  0 kbps 16 bit stereo  44100 Hz";
        QTest::newRow("just under 100") << 98999 << 1 << "  99 kbps 16 bit mono  44100 Hz";
        QTest::newRow("100 and up") << 99000 << 2 << "100 kbps 16 bit stereo  44100 Hz";
    }

    void formatListText()
    {
        QFETCH(int, bitRate);
        QFETCH(int, channels);
        FormatInfo made = format("Song", server.url("/none.mp4"), 0);
        made.bit_rate = bitRate;
        made.channels = channels;
        end(parserWith({made}), Parser::Success);
        QFETCH(QString, audio);
        QCOMPARE(child<QComboBox>("combo_videos")->itemText(0), "Video: 320x0\t Audio: " + audio);
    }

    void validation_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("nameError");
        // The folder's message; empty while none shows.
        QTest::addColumn<QString>("folderError");
        const QString d = scratch.path();
        const QString missing = " No such directory can be found. Please click on (...) to choose another one.";
        const QString closed = " Files can't be saved in this directory. Please click on (...) to choose another one.";
        QTest::newRow("free") << d << "song" << "song" << true << false << "";
        QTest::newRow("blank") << d << "   " << " " << false << false << "";
        QTest::newRow("dot") << d << "." << "." << false << false << "";
        QTest::newRow("slash and control characters") << d << QString("a/b") + QChar(7) + "c" << "a b c" << true
                                                      << false << "";
        QTest::newRow("a task's name") << d << "queued" << "queued" << false << true << "";
        QTest::newRow("a task's name, blanks around") << d << " queued " << " queued " << false << true << "";
        QTest::newRow("a task's name, folder with a slash") << d + "/" << "queued" << "queued" << false << true
                                                            << "";
        QTest::newRow("a file on disk") << d << "done" << "done" << false << true << "";
        QTest::newRow("missing folder") << d + "/missing" << "queued" << "queued" << false << false << missing;
        QTest::newRow("a file for a folder") << d + "/done.mp3" << "song" << "song" << false << false << missing;
        QTest::newRow("relative folder") << "music" << "song" << "song" << false << false << missing;
        QTest::newRow("read-only folder") << TestFiles::readOnlyFolder(d) << "song" << "song" << false << false
                                          << closed;
    }

    void validation()
    {
        QFETCH(QString, folder);
        QFETCH(QString, typed);
        const QString d = scratch.path();
        QVERIFY(TestFiles::write(d + "/done.mp3", "mp3"));
        if (QByteArray(QTest::currentDataTag()) == "read-only folder" && folder.isEmpty())
            QSKIP("no folder here is closed to this user");
        TaskManager::instance()->addTask(FormatInfo(), "queued", d, Task::High);
        end(parserWith({format("Title", server.url("/none.mp4"), 0)}), Parser::Success);

        folderEdit()->setText(folder);
        nameEdit()->setText(typed);
        QTEST(nameEdit()->text(), "shown");
        QTEST(okButton()->isEnabled(), "ok");
        QTEST(!child<QLabel>("label_file_error")->isHidden(), "nameError");
        const QLabel* folderError = child<QLabel>("label_dir_error");
        QTEST(folderError->isHidden() ? QString() : folderError->text(), "folderError");
    }

    // A language switch keeps the folder's own message, now in the new language; the
    // form's retranslation alone would put the missing folder's message in its place.
    void folderMessageFollowsTheLanguage()
    {
        const QString closed = TestFiles::readOnlyFolder(scratch.path());
        if (closed.isEmpty())
            QSKIP("no folder here is closed to this user");
        end(parserWith({format("Title", server.url("/none.mp4"), 0)}), Parser::Success);
        folderEdit()->setText(closed);
        TestTranslator german;
        german.add("DownloadDialog",
                   " Files can't be saved in this directory. Please click on (...) to choose another one.",
                   " Geschlossen.");
        german.add("DownloadDialog",
                   " No such directory can be found. Please click on (...) to choose another one.", " Fehlt.");
        german.install();
        QCoreApplication::processEvents();
        const QString shown = child<QLabel>("label_dir_error")->text();
        german.uninstall();
        QCOMPARE(shown, QString(" Geschlossen."));
        QVERIFY(!okButton()->isEnabled());
    }

    // The result leaves the keyboard on "Download": Return confirms it.
    void returnConfirms()
    {
        end(parserWith({format("Keyed", server.url("/none.mp4"), 0)}), Parser::Success);
        folderEdit()->setText(scratch.path());
        QSignalSpy downloads(dialog, &DownloadDialog::signal_download);
        QTest::keyClick(okButton(), Qt::Key_Return);
        QCOMPARE(downloads.count(), 1);
        QCOMPARE(TaskManager::instance()->tasks(-1).size(), 1);
    }

    // "Download" looks at the disk again: a file that appeared since is not overwritten.
    void downloadLooksAgain()
    {
        end(parserWith({format("Late", server.url("/none.mp4"), 0)}), Parser::Success);
        folderEdit()->setText(scratch.path());
        QVERIFY(okButton()->isEnabled());
        QVERIFY(TestFiles::write(scratch.path() + "/Late.mp3", "mp3"));
        QSignalSpy downloads(dialog, &DownloadDialog::signal_download);
        QTest::mouseClick(okButton(), Qt::LeftButton);
        QCOMPARE(downloads.count(), 0);
        QVERIFY(TaskManager::instance()->tasks(-1).isEmpty());
        QVERIFY(!child<QLabel>("label_file_error")->isHidden());
    }

    // A stored quality the page doesn't offer checks no button: nothing is added until
    // the user picks one.
    void qualityMustBeChosen()
    {
        holder.reset();
        Config::instance()->mp3_quality = Task::Video;
        holder.reset(new QWidget());
        dialog = new DownloadDialog(holder.get());
        end(parserWith({format("Tone", server.url("/none.mp4"), 0)}), Parser::Success);
        QCOMPARE(dialog->quality(), 3);
        QVERIFY(!okButton()->isEnabled());
        QTest::mouseClick(child<QRadioButton>("q_normal"), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(Config::instance()->mp3_quality, 1);
        QVERIFY(okButton()->isEnabled());
    }

    // The form connects every slot named after one of its objects: none is left over.
    void everySlotConnects()
    {
        const QStringList warnings = slotWarnings([] { DownloadDialog another; });
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    void proposalSkipsTakenNames()
    {
        const QString home = Config::instance()->download_dir;
        TaskManager::instance()->addTask(FormatInfo(), "Tone", home, Task::High);
        TaskManager::instance()->addTask(FormatInfo(), "Tone 2", home + "/", Task::High);
        TaskManager::instance()->addTask(FormatInfo(), "Tone 3", home + "/elsewhere", Task::High);
        end(parserWith({format("Tone", server.url("/none.mp4"), 0)}), Parser::Success);
        QCOMPARE(nameEdit()->text(), QString("Tone 3"));
        QVERIFY(okButton()->isEnabled());
    }

    void editingKeepsTheCursor()
    {
        folderEdit()->setText("/tmp/ab");
        folderEdit()->setCursorPosition(5);
        QTest::keyClicks(folderEdit(), "x/");
        QCOMPARE(folderEdit()->text(), QString("/tmp/x/ab"));
        QCOMPARE(folderEdit()->cursorPosition(), 7);

        nameEdit()->setText("abc");
        nameEdit()->setCursorPosition(1);
        QTest::keyClicks(nameEdit(), "/");
        QCOMPARE(nameEdit()->text(), QString("a bc"));
        QCOMPARE(nameEdit()->cursorPosition(), 2);
    }

    // From the search to the finished file, with the start of the preview reused.
    void pageToFinishedTask()
    {
        QVERIFY(MediaFixtures::colourVideo(server.root() + "/clip.mp4", "green", 12));
        const qint64 whole = QFileInfo(server.root() + "/clip.mp4").size();
        const QString media = server.url("/clip.mp4?rate=60000");
        server.addFile("page.html", TestPages::withVideo("&lt;b&gt;x&lt;/b&gt;", media));
        StallMeter meter;
        QSignalSpy ends(dialog, &DownloadDialog::signal_end);
        QVERIFY(ParsersFactory::instance()->check(server.url("/page.html")));
        QCOMPARE(overlay(), QString("loading"));
        QVERIFY(ends.wait(60000));
        QCOMPARE(overlay(), QString());
        QCOMPARE(child<QLabel>("label_title")->text(), QString("<b>x</b>"));

        QLabel* thumbnail = child<QLabel>("label_pixmap");
        QTRY_VERIFY_WITH_TIMEOUT(thumbnailCentre().green() > 100 && thumbnailCentre().red() < 60
                                     && thumbnailCentre().blue() < 60,
                                 30000);
        QCOMPARE(thumbnail->pixmap(Qt::ReturnByValue).size(), QSize(120, 70));

        // The preview stops at its thumbnail and its file stays for the task.
        const QString temp = tempFileOf(media);
        QTest::qWait(1000);
        const qint64 previewed = QFileInfo(temp).size();
        QTest::qWait(1000);
        QCOMPARE(QFileInfo(temp).size(), previewed);
        QVERIFY2(previewed >= 150000 && previewed < whole, qPrintable(QString::number(previewed)));

        QSignalSpy downloads(dialog, &DownloadDialog::signal_download);
        QTest::mouseClick(okButton(), Qt::LeftButton);
        QCOMPARE(downloads.count(), 1);
        QVERIFY(dialog->isHidden());
        const QList<QSharedPointer<Task> > tasks = TaskManager::instance()->tasks(-1);
        QCOMPARE(tasks.size(), 1);
        const QSharedPointer<Task> task = tasks.first();
        QCOMPARE(task->name, QString("b x b"));
        QCOMPARE(task->dir, Config::instance()->download_dir);

        // As the main window's start tick does.
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [] {
            if (const QSharedPointer<Task> next = TaskManager::instance()->nextTask())
                next->startDownload();
        });
        tick.start(300);
        QTRY_COMPARE_WITH_TIMEOUT(task->lockedState(), int(Task::Finished), 60000);
        QVERIFY(QFileInfo(task->filePath()).size() > 0);
        // The page is still there and no other search came: the finished task's download
        // goes all the same.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(temp), 5000);
        bool resumed = false;
        for (const QJsonValue& request : server.requests()) {
            const QString range = request.toObject().value("range").toString();
            resumed = resumed || range.startsWith(QString("bytes=%1-").arg(previewed));
        }
        QVERIFY(resumed);
        qInfo("the GUI thread was busy for %lld ms at most", meter.worstMs());
    }

    // "Download" ends the preview at once, thumbnail or not: the task goes on from the
    // preview's file, which stays.
    void downloadStopsThePreview()
    {
        server.addFile("slow.flv", QByteArray(3000000, 's'));
        const QString media = server.url("/slow.flv?rate=100000");
        end(parserWith({format("Slow", media)}), Parser::Success);
        const QString temp = tempFileOf(media);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(temp).size() > 0, 10000);
        QVERIFY(okButton()->isEnabled());
        QTest::mouseClick(okButton(), Qt::LeftButton);
        QCOMPARE(TaskManager::instance()->tasks(-1).size(), 1);

        QTest::qWait(500);
        const qint64 stopped = QFileInfo(temp).size();
        QTest::qWait(1000);
        QCOMPARE(QFileInfo(temp).size(), stopped);
        QVERIFY2(stopped > 0 && stopped < 1000000, qPrintable(QString::number(stopped)));
    }

    // A clip shorter than a growing download needs for its first picture still gets its
    // thumbnail once the whole file is there.
    void shortClipGetsItsThumbnail()
    {
        QVERIFY(MediaFixtures::colourVideo(server.root() + "/short.mp4", "red", 1));
        QVERIFY(QFileInfo(server.root() + "/short.mp4").size() < MediaProbe::minimumFrameSize);
        end(parserWith({format("Short", server.url("/short.mp4"))}), Parser::Success);
        QTRY_VERIFY_WITH_TIMEOUT(thumbnailCentre().red() > 150 && thumbnailCentre().green() < 60
                                     && thumbnailCentre().blue() < 60,
                                 20000);
    }

    // An MP4 whose index lies behind its media data, on a slow link: with ranges it is
    // found, with its thumbnail, from the start of its download and its index, fetched once
    // for the page and the preview; the download's file holds the file's own bytes from its
    // start. Without ranges, or with ranges off the mark, it is read from the start, as any
    // file.
    void indexBehindTheMediaData_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("ranges");
        QTest::newRow("ranges") << "rate=100000" << true;
        QTest::newRow("no ranges") << "norange=1" << false;
        // The index's range answered from elsewhere is of no use.
        QTest::newRow("ranges off the mark") << "shift=3" << false;
    }

    void indexBehindTheMediaData()
    {
        QFETCH(QString, query);
        QFETCH(bool, ranges);
        const QString source = server.root() + "/behind.mp4";
        if (!QFile::exists(source)) {
            QVERIFY(MediaFixtures::indexLastMp4(source, 60, "640x360"));
        }
        const QByteArray bytes = TestFiles::read(source);
        QBuffer head;
        head.setData(bytes);
        QVERIFY(head.open(QIODevice::ReadOnly));
        const Mp4Index::Walk walk = Mp4Index::walk(head);
        QCOMPARE(walk.layout, Mp4Index::Layout::AfterMediaData);

        const QString media = server.url("/behind.mp4?" + query);
        const QString temp = tempFileOf(media);
        server.addFile("behind.html", TestPages::withVideo("Behind", media));
        QSignalSpy ends(dialog, &DownloadDialog::signal_end);
        QVERIFY(ParsersFactory::instance()->check(server.url("/behind.html")));
        QVERIFY(ends.wait(60000));
        QCOMPARE(overlay(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(thumbnailCentre().isValid(), 30000);
        const QByteArray fetched = TestFiles::read(temp);

        int indexFetches = 0;
        for (const QString& range : server.getRanges("/behind.mp4"))
            indexFetches += range.startsWith(QString("bytes=%1-").arg(walk.indexOffset)) ? 1 : 0;
        if (ranges) {
            QCOMPARE(indexFetches, 1);
            QVERIFY2(fetched.size() < bytes.size() / 4,
                     qPrintable(QString("%1 of %2").arg(fetched.size()).arg(bytes.size())));
        } else {
            QCOMPARE(fetched.size(), bytes.size());
        }
        QVERIFY(fetched.size() > 0);
        QVERIFY(bytes.startsWith(fetched));
    }

    // Media without a picture: the thumbnail is tried until the download has ended, and
    // once more.
    void thumbnailGivesUp()
    {
        QVERIFY(MediaFixtures::toneAudio(server.root() + "/tone.mp3", 12.0));
        QVERIFY(QFileInfo(server.root() + "/tone.mp3").size() >= 150000);
        end(parserWith({format("Tone", server.url("/tone.mp3"))}), Parser::Success);
        QTRY_VERIFY_WITH_TIMEOUT(grabAttempts() > 0, 20000);
        bool settled = false;
        for (int i = 0; i < 20 && !settled; ++i) {
            const int before = grabAttempts();
            QTest::qWait(1000);
            settled = grabAttempts() == before;
        }
        QVERIFY(settled);
        QVERIFY(QFile::exists(tempFileOf(server.url("/tone.mp3"))));
    }

    // A preview replaced by the next check stops; its file goes unless a task may go on
    // from it: one that waits, or failed and may be reloaded.
    void replacedPreview_data()
    {
        QTest::addColumn<int>("taskState");
        QTest::newRow("no task") << -1;
        QTest::newRow("a task waits") << int(Task::Waiting);
        QTest::newRow("a task failed") << int(Task::Failed);
    }

    void replacedPreview()
    {
        QFETCH(int, taskState);
        const bool withTask = taskState >= 0;
        server.addFile("a.flv", QByteArray(300000, 'a'));
        server.addFile("b.flv", QByteArray(300000, 'b'));
        const QString first = server.url("/a.flv?stall=1000");
        const QString second = server.url("/b.flv?stall=1000");
        end(parserWith({format("A", first)}), Parser::Success);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(tempFileOf(first)).size(), qint64(1000), 10000);
        if (withTask) {
            TaskManager::instance()->addTask(format("A", first), "A", scratch.path(), Task::High);
            TaskManager::instance()->tasks(-1).first()->setState(taskState);
        }

        end(parserWith({format("B", second)}), Parser::Success);
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(tempFileOf(second)).size(), qint64(1000), 10000);
        if (withTask) {
            QTest::qWait(1000);
            QVERIFY(QFile::exists(tempFileOf(first)));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(tempFileOf(first)), 5000);
        }
        QVERIFY(QFile::exists(tempFileOf(second)));
    }
};

QTEST_MAIN(TestDownloadDialog)
#include "tst_downloaddialog.moc"
