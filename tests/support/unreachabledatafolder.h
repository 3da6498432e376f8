#pragma once

#include "platform/apppaths.h"
#include "tests/support/ordinaryrights.h"
#include "tests/support/testfiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// A data folder out of reach for the length of a test, as a new run finds it: in a
// temporary folder that XDG_DATA_HOME points to (the caller puts the variable back), the
// data folder is, as kind says, "dangling" (a link to a disk not there yet), "closed" (a
// folder of this user's of mode 0, holding the file name of bytes) or "file" (a file of
// bytes in its place). The run's folders are forgotten first, and the data folder is taken
// (and found out of reach) as an ordinary user would take it.
class UnreachableDataFolder
{
public:
    UnreachableDataFolder(const QString& kind, const QString& name, const QByteArray& bytes)
        : kind(kind), name(name), bytes(bytes)
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(base.filePath("data")));
        data = AppPaths::appDataDir();
        QDir().mkpath(base.filePath("data"));
        if (kind == "dangling")
            made = QFile::link(disk(), data);
        else if (kind == "closed")
            made = TestFiles::write(data + "/" + name, bytes) && TestFiles::setMode(data, 0);
        else
            made = TestFiles::write(data, bytes);
        AppPaths::forgetFolders();
        OrdinaryRights rights;
        made = made && !AppPaths::dataFolder().isOpen();
    }
    // Open again, for the temporary folder's removal.
    ~UnreachableDataFolder() { TestFiles::setMode(data, 0700); }
    UnreachableDataFolder(const UnreachableDataFolder&) = delete;
    UnreachableDataFolder& operator=(const UnreachableDataFolder&) = delete;

    // True when the data folder is out of reach for the run, as asked.
    bool isMade() const { return made; }

    // The data folder within reach again, as a disk mounted late or a permission given
    // back brings it, holding the file name of bytes; a file in its place stays.
    bool appear()
    {
        if (kind == "dangling")
            return TestFiles::write(disk() + "/" + name, bytes);
        if (kind == "closed")
            return TestFiles::setMode(data, 0700);
        return true;
    }

    // What changed since appear(): "" when the folder holds the file name alone, of
    // bytes, or the file of bytes stays in the folder's place.
    QString changes() const
    {
        if (kind == "file")
            return TestFiles::read(data) == bytes ? QString() : "the file in the data folder's place changed";
        const QStringList entries =
            QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        if (entries != QStringList{name})
            return "the data folder holds " + entries.join(", ");
        return TestFiles::read(data + "/" + name) == bytes ? QString() : name + " changed";
    }

    // The rows of the kinds, in a column "kind".
    static void addRows()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link to a disk not there yet") << "dangling";
        QTest::newRow("no permission") << "closed";
        QTest::newRow("not a folder") << "file";
    }

private:
    QString disk() const { return base.filePath("disk"); }

    QTemporaryDir base;
    QString kind;
    QString name;
    QByteArray bytes;
    QString data;
    bool made = false;
};
