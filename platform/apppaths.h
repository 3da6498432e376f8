#pragma once

#include <QString>

// Where the program keeps its files on this machine.
class AppPaths
{
public:
    // The per-user application-data folder ("<XDG data>/Quillmoor"); not created here.
    static QString appDataDir();
    // Creates the application-data folder with its parents; true when it exists afterwards.
    static bool ensureAppDataDir();
    // A private per-user folder (mode 0700) under the system temporary folder, created on
    // first use; temporary files with fixed names live here, never in the shared folder.
    static QString privateTempDir();
    // privateTempDir() + "/" + name.
    static QString tempFile(const QString& name);

    // The longest file name, in bytes, that the file systems we write to take.
    static constexpr int maxFileNameBytes = 255;
};
