/*
 * Tests the options page: that its language radios, ignore boxes and update button mirror Config
 * after loadSettings, that box clicks write back at once, and that choosing a language
 * retranslates the main window while some widgets keep their start-up texts. It also checks that
 * the choice survives a Config save and reload. The helpers map box names to Config flags, watch
 * for a FillWidget cover while the application's LanguageChange is delivered, drive Qt's folder
 * dialog from a timer, and compute contrast ratios. Each test builds a fresh page in holder
 * through newPage, or builds a MainWindow after resetting holder so that only one options page is
 * alive. Config is a shared singleton, so tests put the language back to English when they finish.
 */
#include "engine/config.h"
#include "engine/curlloader.h"
#include "engine/hosts.h"
#include "tests/support/desktoprecorder.h"
#include "tests/support/namedchild.h"
#include "tests/support/slotwarnings.h"
#include "tests/support/testmanagers.h"
#include "ui/connectionwidget.h"
#include "ui/customtitle.h"
#include "ui/downloaddialog.h"
#include "ui/downloaditemtitle.h"
#include "ui/downloadview.h"
#include "ui/fillwidget.h"
#include "ui/mainwindow.h"
#include "ui/optionswidget.h"
#include "ui/updateversiondialog.h"
#include "ui/wrongurlwidget.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// Object names of the five language radio buttons, in the order checkedRadios reports them.
const char* const radios[] = {"l_en", "l_es", "l_de", "l_ru", "l_fr"};
// Object names of the four ignore boxes; flagOf maps each one to the Config field it is bound to.
const char* const boxes[] = {"close_ignore_cb", "remove_ignore_cb", "tray_ignore_cb", "auto_find_ignore_cb"};

// Returns a reference into the Config singleton, so a test can read the flag a box writes. Any
// name other than the first three falls through to auto_find_ignore, so a misspelt box name
// silently reads that flag.
bool& flagOf(const QString& box)
{
    Config* config = Config::instance();
    if (box == "close_ignore_cb")
        return config->close_ignore;
    if (box == "remove_ignore_cb")
        return config->remove_ignore;
    if (box == "tray_ignore_cb")
        return config->tray_ignore;
    return config->auto_find_ignore;
}

// Looks at the cover at the moment the new translation reaches the application.
class CoverWatch : public QObject
{
public:
    // area is the widget the cover must fill exactly, which is the options page's parent in
    // switchesLanguage.
    explicit CoverWatch(QWidget* area) : area(area) {}
    // Installed on qApp, it sees the LanguageChange sent to the application object itself. It
    // records whether a visible FillWidget child of area has exactly area's rect at that instant.
    // It always returns false, so the event still reaches its target.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object == qApp && event->type() == QEvent::LanguageChange) {
            const FillWidget* fill = area->findChild<FillWidget*>();
            // Overwritten on every LanguageChange the application receives, so the last one seen
            // decides the result.
            covered = fill && fill->isVisible() && fill->geometry() == area->rect();
        }
        return false;
    }
    QWidget* area;
    bool covered = false;
};

// Opens the download page's folder dialog ("...") of window, hands it to look, and closes it.
void withFolderDialog(MainWindow& window, const std::function<void(QFileDialog*)>& look)
{
    // Stays false if the dialog never appeared, which makes the QVERIFY below fail.
    bool seen = false;
    // poll is declared before it is assigned so the lambda can capture it and schedule itself
    // again. The references it captures stay valid because click() below does not return until the
    // dialog is closed.
    std::function<void()> poll;
    poll = [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            // The dialog is opened from inside click(), so an early tick may find nothing yet. The
            // poll retries every 20 ms from within the dialog's own event loop.
            QTimer::singleShot(20, poll);
            return;
        }
        look(dialog);
        seen = true;
        // Rejecting ends the dialog's modal loop, which lets click() return.
        dialog->reject();
    };
    // Scheduled before the click because click() blocks inside the dialog's event loop. A
    // zero-delay timer fires from that loop.
    QTimer::singleShot(0, poll);
    namedChild<QPushButton>(namedChild<DownloadDialog>(&window, "download_widget"), "pushButton_4")->click();
    QVERIFY(seen);
}

// What the folder dialog shows: its three field labels, its Choose and Cancel buttons.
QStringList folderDialogTexts(MainWindow& window)
{
    // Five strings in the order the switchesLanguage rows list them: the three field labels, then
    // the Open-role button (shown as Choose) and Cancel.
    QStringList texts;
    withFolderDialog(window, [&texts](QFileDialog* dialog) {
        for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"})
            texts << namedChild<QLabel>(dialog, name)->text();
        const auto* buttons = namedChild<QDialogButtonBox>(dialog, "buttonBox");
        texts << buttons->button(QDialogButtonBox::Open)->text() << buttons->button(QDialogButtonBox::Cancel)->text();
    });
    return texts;
}

// Relative luminance of a colour, as the contrast of text against its background is
// measured (WCAG 2).
double luminance(const QColor& colour)
{
    // sRGB linearisation of one channel in 0..1. For example, 0.5 gives ((0.5 + 0.055) /
    // 1.055)^2.4 ≈ 0.214. White gives 1 and black gives 0.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

// The ratio runs from 1 for equal colours up to 21 for black on white: (1 + 0.05) / (0 + 0.05).
// The order of the two arguments does not matter.
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

} // namespace

class TestOptionsWidget : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestManagers> managers;
    // The page sits in a holder, as on the main window's options tab.
    std::unique_ptr<QWidget> holder;
    // Owned by holder, or by the MainWindow in switchesLanguage. It dangles after holder.reset
    // until the next newPage.
    OptionsWidget* page = nullptr;

    template <typename T>
    T* child(const char* name) const
    {
        return namedChild<T>(page, name);
    }

    // Space-joined names of the checked radios, in radios order. It is empty when none is checked,
    // as for a language code with no radio.
    QString checkedRadios() const
    {
        QStringList names;
        for (const char* name : radios) {
            if (child<QRadioButton>(name)->isChecked())
                names << name;
        }
        return names.join(' ');
    }

    // Replacing holder deletes the previous page along with it. The page is sized to fill its
    // holder, as it fills the options tab.
    void newPage()
    {
        holder.reset(new QWidget);
        holder->resize(800, 400);
        page = new OptionsWidget(holder.get());
        page->resize(holder->size());
        holder->show();
    }

private slots:
    void initTestCase()
    {
        // The translations are found in "./translations/" beside the program.
        QVERIFY(QDir::setCurrent(QFileInfo(QUILLMOOR_PROGRAM).absolutePath()));
        // The German file is checked as evidence that the translations folder is in place beside
        // the program.
        QVERIFY(QFileInfo::exists("translations/qlmr_de.qm"));
        CurlLoader::globalInit();
        managers.reset(new TestManagers);
        // Starts from English so the first rows' English expectations hold.
        Config::instance()->setLanguage("en");
    }

    void cleanupTestCase()
    {
        // The page is destroyed before the managers.
        holder.reset();
        managers.reset();
    }

    void connectsEverySlotItDeclares()
    {
        // Builds the page while collecting the warnings slotWarnings reports; there must be none.
        const QStringList warnings = slotWarnings([this] { newPage(); });
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        // Until the settings are loaded the form's own state shows.
        QCOMPARE(checkedRadios(), QString("l_en"));
        QVERIFY(child<QPushButton>("update_btn")->isEnabled());
    }

    void mirrorsSettings_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("flags");
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("checked");

        // The pt row has no radio, so none is checked. Flags and update vary independently across
        // the rows.
        QTest::newRow("es, all set") << "es" << true << true << "l_es";
        QTest::newRow("ru, none set") << "ru" << false << false << "l_ru";
        QTest::newRow("unknown code") << "pt" << true << false << "";
    }

    void mirrorsSettings()
    {
        QFETCH(QString, language);
        QFETCH(bool, flags);
        QFETCH(bool, update);
        QFETCH(QString, checked);

        Config* config = Config::instance();
        config->language = language;
        // The chained assignment gives all four flags the row's value.
        config->close_ignore = config->remove_ignore = config->tray_ignore = config->auto_find_ignore = flags;
        config->update_available = update;
        newPage();
        page->loadSettings();

        QCOMPARE(checkedRadios(), checked);
        for (const char* box : boxes)
            QCOMPARE(child<QCheckBox>(box)->isChecked(), flags);
        QCOMPARE(child<QPushButton>("update_btn")->isEnabled(), update);

        // Each click goes to the settings at once, either way.
        for (const char* box : boxes) {
            // Each box is clicked twice, so its flag ends as the row set it and the next box
            // starts from the same state.
            child<QCheckBox>(box)->click();
            QCOMPARE(flagOf(box), !flags);
            child<QCheckBox>(box)->click();
            QCOMPARE(flagOf(box), flags);
        }

        // Loading again follows a change made elsewhere (such as a dialog's box).
        config->tray_ignore = !flags;
        config->update_available = !update;
        page->loadSettings();
        QCOMPARE(child<QCheckBox>("tray_ignore_cb")->isChecked(), !flags);
        QCOMPARE(child<QPushButton>("update_btn")->isEnabled(), !update);
        // A plain assignment, as at the start of the row, so the next test starts from English
        // without a retranslation.
        config->language = "en";
    }

    void updateButtonOpensTheDownloadPage()
    {
        // Records the desktop calls made while it lives. Exactly one openUrl of the site address
        // is expected.
        DesktopRecorder desktop;
        Config::instance()->update_available = true;
        newPage();
        page->loadSettings();
        QTest::mouseClick(child<QPushButton>("update_btn"), Qt::LeftButton);
        QCOMPARE(desktop.calls, QStringList("openUrl " + Hosts::siteUrl("/quillmoor-p0.html?update")));
    }

    void switchesLanguage_data()
    {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("titleTips");
        QTest::addColumn<QStringList>("folderDialog");

        // The options page's group title and the main window's options tab, which their
        // forms retranslate; the tray's Open, which only the main window's retranslation
        // sets; the download list's header, which is never retranslated but built anew.
        // The title bar's tool tips. Qt's own folder dialog: its three field labels, its
        // Choose and Cancel buttons, which Qt's translations give.
        // In this order, so that English comes back from another language.
        QTest::newRow("German") << "l_de" << "de" << QStringList{"Sprache", "Optionen", "Öffnen", "Titel"}
                                << QStringList{"Minimieren", "Maximieren", "Schließen"}
                                << QStringList{"Suchen in:", "Verzeichnis:", "Dateien des Typs:", "&Auswählen",
                                               "Abbrechen"};
        QTest::newRow("Spanish") << "l_es" << "es"
                                 << QStringList{"Idioma", "Opciones", "Abrir", "Nombre de la pista"}
                                 << QStringList{"Minimizar", "Maximizar", "Cerrar"}
                                 << QStringList{"Ver en:", "Directorio:", "Ficheros de tipo:", "&Seleccionar",
                                                "Cancelar"};
        QTest::newRow("French") << "l_fr" << "fr" << QStringList{"Langue", "Options", "Ouvrir", "Nom de la piste"}
                                << QStringList{"Réduire", "Agrandir", "Fermer"}
                                << QStringList{"Voir dans :", "Dossier :", "Fichiers de type :", "&Choisir",
                                               "Annuler"};
        QTest::newRow("Russian") << "l_ru" << "ru"
                                 << QStringList{"Язык", "Настройки", "Открыть", "Название трека"}
                                 << QStringList{"Свернуть", "Развернуть", "Закрыть"}
                                 << QStringList{"Перейти к:", "Каталог:", "Типы файлов:", "&Выбрать", "Отмена"};
        QTest::newRow("English") << "l_en" << "en"
                                 << QStringList{"Language", "Options", "Open", "Track name"}
                                 << QStringList{"Minimize", "Maximize", "Close"}
                                 << QStringList{"Look in:", "Directory:", "Files of type:", "&Choose", "Cancel"};
    }

    void switchesLanguage()
    {
        QFETCH(QString, radio);
        QFETCH(QString, code);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, titleTips);
        QFETCH(QStringList, folderDialog);

        // The holder's page is deleted so that findChild below finds the window's own options
        // page.
        holder.reset();
        MainWindow window;
        // Built at start-up, it keeps the language it was built in.
        UpdateVersionDialog update(&window);
        const QLabel* announcement = update.findChild<QWidget*>("update_version_back")->findChild<QLabel*>("label");
        const QString announced = announcement->text();
        // So do the download page's error panels.
        const QLabel* connectionError = namedChild<QLabel>(window.findChild<ConnectionWidget*>(), "label");
        const QString connectionText = connectionError->text();
        const QLabel* wrongAddress = namedChild<QLabel>(window.findChild<WrongUrlWidget*>(), "label");
        const QString wrongAddressText = wrongAddress->text();
        auto* tabs = window.findChild<QTabWidget*>("main_tab");
        window.show();
        // Index 2 is the options tab, whose text is compared after the switch.
        tabs->setCurrentIndex(2);
        page = window.findChild<OptionsWidget*>("page_options");
        // The page's parent is the area the cover must fill while the translation changes.
        QWidget* area = page->parentWidget();

        CoverWatch watch(area);
        // The filter is installed only around the click, so only the LanguageChange that this
        // click causes is seen.
        qApp->installEventFilter(&watch);
        QTest::mouseClick(child<QRadioButton>(qPrintable(radio)), Qt::LeftButton);
        qApp->removeEventFilter(&watch);
        QCOMPARE(Config::instance()->language, code);
        QVERIFY(watch.covered);
        // The cover must be shown during the change and hidden again by the time click() returns.
        QVERIFY(!area->findChild<FillWidget*>()->isVisible());

        QCoreApplication::processEvents();
        // processEvents does not run deferred deletions, so they are sent explicitly. Only then is
        // the replaced download-list header gone, leaving exactly one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QMenu* tray = window.findChild<QMenu*>();
        const auto headers = window.findChild<DownloadView*>("download_view")->findChildren<DownloadItemTitle*>();
        QCOMPARE(headers.size(), 1);
        const QLabel* trackName = namedChild<QLabel>(headers.first(), "label_title");
        QCOMPARE((QStringList{child<QGroupBox>("group_language")->title(), tabs->tabText(2),
                              tray->actions().first()->text(), trackName->text()}),
                 texts);
        // Radio labels keep their own languages' names whatever the current language; the German
        // one keeps its trailing space.
        QCOMPARE(child<QRadioButton>("l_de")->text(), QString("Deutsch "));
        QCOMPARE(child<QRadioButton>("l_ru")->text(), QString("Русский"));
        QCOMPARE(checkedRadios(), radio);
        // Widgets built before the switch keep the texts of the language they were built in.
        QCOMPARE(announcement->text(), announced);
        QCOMPARE(connectionError->text(), connectionText);
        QCOMPARE(wrongAddress->text(), wrongAddressText);
        const auto* title = namedChild<CustomTitle>(window.centralWidget(), "title");
        QStringList tips;
        for (const char* name : {"btn_tray", "btn_maximize", "btn_close"})
            tips << namedChild<QPushButton>(title, name)->toolTip();
        QCOMPARE(tips, titleTips);
        // Opens Qt's folder dialog after the switch, so its texts come from Qt's translations for
        // the new language.
        QCOMPARE(folderDialogTexts(window), folderDialog);

        // Kept for the next start: the settings written and read back, and a new page
        // shows the stored language.
        Config::instance()->save();
        // Destroying and recreating the singleton makes the language come from the saved settings,
        // not from memory.
        Config::destroy();
        Config::create();
        QCOMPARE(Config::instance()->language, code);
        newPage();
        QCOMPARE(checkedRadios(), radio);
        // The new page is built under the translation now installed, so its group title is already
        // translated.
        QCOMPARE(child<QGroupBox>("group_language")->title(), texts.first());
        // Cleared so the next row's MainWindow holds the only options page.
        holder.reset();
    }

    // Under the program's style sheet each box keeps its form's weight: the clipboard box
    // takes the bold of its group, the three above it are plain.
    void checkBoxesKeepTheirFormsWeight()
    {
        // Relative to the program folder made current in initTestCase.
        QFile sheet("css/main.qss");
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
        newPage();
        for (const char* box : boxes) {
            QCheckBox* check = child<QCheckBox>(box);
            // Applies the style sheet now, so the font read below is the styled one.
            check->ensurePolished();
            // QFontInfo reports the font actually resolved. Only auto_find_ignore_cb is expected
            // to be bold.
            QCOMPARE(QFontInfo(check->font()).bold(), QByteArray(box) == "auto_find_ignore_cb");
            QCOMPARE(check->font().pointSize(), 10);
        }
        holder.reset();
        // Clearing the sheet keeps it from affecting the later tests.
        qApp->setStyleSheet(QString());
    }

    // Under the program's style sheet the folder dialog's field labels stand out from its
    // face as plainly as the program's own texts do from theirs.
    void folderDialogLabelsAreReadable()
    {
        QFile sheet("css/main.qss");
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
        holder.reset();
        MainWindow window;
        window.show();
        QStringList unreadable;
        withFolderDialog(window, [&unreadable](QFileDialog* dialog) {
            const QColor face = dialog->palette().color(QPalette::Window);
            for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
                const QLabel* label = namedChild<QLabel>(dialog, name);
                const QColor text = label->palette().color(label->foregroundRole());
                // 4.5 is the WCAG 2 minimum ratio for normal-size text.
                if (contrast(text, face) < 4.5)
                    unreadable << QString("%1: %2 on %3").arg(name, text.name(), face.name());
            }
        });
        // Cleared before QVERIFY2, because a failing check returns from the test at once.
        qApp->setStyleSheet(QString());
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(", ")));
    }

    void pageWithoutParentKeepsItsCoverInside()
    {
        holder.reset();
        // With no parent there is no area to cover. Clicking a language must not create a
        // top-level FillWidget, yet the language still changes.
        OptionsWidget lonely(nullptr);
        lonely.findChild<QRadioButton*>("l_de")->click();
        for (QWidget* window : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<FillWidget*>(window));
        QCOMPARE(Config::instance()->language, QString("de"));
        // setLanguage, unlike a plain assignment, also puts the English translation back for the
        // tests after this one.
        Config::instance()->setLanguage("en");
    }
};

QTEST_MAIN(TestOptionsWidget)
#include "tst_optionswidget.moc"
