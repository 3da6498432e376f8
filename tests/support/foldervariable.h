#pragma once

#include "platform/apppaths.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// One of the environment's folder variables (XDG_DATA_HOME, say) changed for the life of
// the object, as another session of the user would have it: set() takes the run's folders
// anew, and so does the end, which gives the variable back its value (or leaves it unset).
class FolderVariable
{
public:
    explicit FolderVariable(const char* name)
        : name(name), saved(qgetenv(name)), wasSet(qEnvironmentVariableIsSet(name))
    {
    }
    ~FolderVariable()
    {
        if (wasSet)
            qputenv(name, saved);
        else
            qunsetenv(name);
        AppPaths::forgetFolders();
    }
    FolderVariable(const FolderVariable&) = delete;
    FolderVariable& operator=(const FolderVariable&) = delete;

    void set(const QString& folder)
    {
        qputenv(name, QFile::encodeName(folder));
        AppPaths::forgetFolders();
    }
    void unset()
    {
        qunsetenv(name);
        AppPaths::forgetFolders();
    }
    // The value it had before.
    QString original() const { return QFile::decodeName(saved); }

private:
    const char* name;
    QByteArray saved;
    bool wasSet;
};
