#pragma once

#include "engine/curlloader.h"
#include "platform/folderhandle.h"

#include <QFile>
#include <QList>
#include <QMutex>
#include <QThread>
#include <QUrl>

#include <atomic>

// Downloads one address into a file in a thread of its own: a request without body for
// the length, then body transfers that resume from the size the file already has, up to
// max_attempts of them (or, with count_only_fruitless, for as long as they bring the file
// further). Downloads of one address share one temporary file and run one after the
// other, process-wide, so each continues what the previous one left.
//
// Bytes of two versions of a resource never meet in one file: what tells the version the
// file's bytes belong to (the server's strong ETag, its Last-Modified date and the length of
// the resource) is kept beside it, in the small file DownloadKeeper::versionFileFor names
// (a plain file works on every file system, and goes with the download file). A file begun
// on another version is begun again, and a resume names the version it continues
// (If-Range). Only a strong ETag proves a resumed answer is of the file's version; without
// one, a resume asks again for some bytes the file holds and compares them first (in every
// answer that adds to the file, at least 4 KiB before the end of the bytes kept, and once a
// run the file's first 64 KiB), and a file whose bytes differ is begun again.
//
// An answer goes into the file only where it belongs. A part that begins before the byte
// asked for has the bytes the file holds from its first byte on compared with it, whatever
// vouches for them, before the rest is appended. A part that begins after it, a refusal of
// the range, or a whole answer of another length than the request without body told, is
// never written, nor asked for again the same way: the run asks for the whole resource
// instead, and fails when an answer to that can't be used either.
//
// The file is reached by name through its open folder (for the temporary file, the run's
// cache folder, which must stay closed to everyone else while answers are written): a run
// opens it once, never through a link at its name (nor anything but a regular file), makes
// it only where nothing has its name, and reads and writes it through that descriptor
// alone. A file begun again is emptied through it, or, while other names (a conversion's)
// share its bytes, given up for a new one (DownloadKeeper::beginAgain); no name is ever
// opened emptying what it names. The note appears whole under its name or not at all.
//
// Users set the loader's url, referer, cookie, timeout_s and stall_timeout_ms, and
// count_only_fruitless, call setOutputFile, start the thread, may set stop at any time,
// and read percent, filePath() and, once the thread has finished, failed.
class CurlThreadFile : public QThread
{
    Q_OBJECT
public:
    explicit CurlThreadFile(QObject* parent = nullptr);
    // Stops the download, waits for the thread, and lets go of the file (DownloadKeeper
    // decides when it goes).
    ~CurlThreadFile() override;

    // path: the file to download into; empty for the temporary file named after the
    // address. A path in the cache folder is reached by name through the run's cache
    // folder, any other through its own folder, opened now; the file is made there when
    // missing. Must be called before start().
    void setOutputFile(const QString& path, int attempts, bool removeOnDestroy);

    // The file being written; empty until run() has chosen it for an empty path.
    QString filePath() const;

    // The temporary file that downloads of url share (DownloadKeeper::pathFor).
    static QString tempFilePathFor(const QUrl& url);

    CurlLoader loader;
    // Body transfers allowed (at least one).
    int max_attempts = 1;
    // Only transfers that leave the file no longer than they found it (and compare no
    // further kept bytes), or begin it again and end short, count against max_attempts: a
    // slow or often broken link goes on for as long as it moves.
    bool count_only_fruitless = false;
    std::atomic<bool> stop{false};
    // Set before start(): a download that ends with the whole resource keeps its address
    // to itself until releaseAddress() (or until the object goes), so that no other
    // download of the address changes the file meanwhile (while a conversion copies it).
    bool keep_address = false;
    // Lets other downloads of the address go on; once the thread has ended.
    void releaseAddress();
    // Read when the object goes; a task whose download is interrupted clears it, once the
    // thread has ended, so that the file stays for the next start to resume.
    bool remove_file_on_destroy = false;
    // Outcome of run(): false only when the file holds the whole resource.
    std::atomic<bool> failed{false};
    // Share of the resource in the file before the last chunk, 0 to 100.
    std::atomic<int> percent{0};
    // Length of the resource, from the request without body.
    std::atomic<qint64> total_size{0};

protected:
    void run() override;

private slots:
    void slot_load_body_cb(void* data, int size, int fill_size, int* is_end);

private:
    // What the current body transfer does with the response it got.
    enum class Response { Unchecked, Writing, Dropping, Rejected };

    // What tells one version of the resource from another.
    struct Version
    {
        QByteArray etag;          // strong ETag
        QByteArray lastModified;
        qint64 length = -1;       // -1: unknown

        bool operator==(const Version& other) const;
        bool isKnown() const;
        // Something the two name tells them apart.
        bool differsFrom(const Version& other) const;
        // Both are one version for sure: a strong ETag and the length agree.
        bool provenSameAs(const Version& other) const;
        // The version of the loader's last response, of the given length.
        static Version ofResponse(const CurlLoader& loader, qint64 length);
        // The note's text, and back; a note of the older kind holds the validator alone.
        QByteArray toNote() const;
        static Version fromNote(const QByteArray& note);
    };

    bool claimAddress(const QUrl& url);
    static void removeActiveUrl(const QUrl& url);
    bool download(const QString& path);
    Response openOutput();
    void holdFile(const QString& path);
    // Lets go of the file held, asking for its removal when remove.
    void letGo(bool remove);
    // The file's bytes now belong to newVersion (unknown: nothing noted); noted beside
    // the file.
    void takeVersion(const Version& newVersion);
    // An answer that can't be placed in the file (why tells what it was): never written,
    // nor asked for again the same way. After a request for a range the rest of the run
    // asks for the whole resource; after one for the whole resource the run ends.
    Response refuseAnswer(const QString& why);
    // Looks at the part of a chunk that the file holds already; false when it differs.
    bool compareKept(const char*& data, int& size);
    // Empties the file: what it held is of no use.
    bool beginAgain(const QString& path);
    // Where the file at path lies (folder, fileName).
    void placeFile(const QString& path);
    // Opens the file for the run (made when missing), once; false, logged, when it can't
    // be.
    bool openFile();
    // Closes the file at the run's end.
    void closeFile();
    // The file's size: through its descriptor once open, else by its name; 0 for no file.
    qint64 fileSize() const;

    // Set before start() or by the download thread before its transfers, read by any
    // thread under pathMutex: the transfer's own lock (mutex) may be held while a note is
    // written out to the disk.
    QString file_path;
    mutable QMutex pathMutex;
    // The transfer's lock, taken while an answer is looked at and written.
    mutable QMutex mutex;
    QString heldPath;
    // The address this download keeps to itself past its end (keep_address).
    QUrl keptAddress;
    // The file's folder, open, and its name there.
    FolderHandle folder;
    QString fileName;
    // The file lies in the cache folder, which is looked at before each answer is written.
    bool inPrivateFolder = false;

    // The file, open for the run, used in the download thread only: every read and write
    // of it goes through this descriptor.
    int fd = -1;
    // Per body transfer, used in the download thread only: over a copy of fd.
    QFile output;
    Response response = Response::Unchecked;
    qint64 written = 0;
    bool writeFailed = false;
    // The version noted for the file's bytes.
    Version version;
    // The resource's version as the server last named it.
    Version current;
    // How many bytes at the file's start this run has written or compared with the
    // resource's own.
    qint64 trusted = 0;
    // The body transfer compares what it gets with the file up to keptEnd, from position
    // on, before it appends.
    bool comparing = false;
    qint64 keptEnd = 0;
    qint64 position = 0;
    // How far this run's answers compared toward comparedEnd, the keptEnd they compared
    // up to, in a row of answers each going on from the last, begun at comparedFrom;
    // -1: the next answer compares as usual.
    qint64 comparedTo = -1;
    qint64 comparedEnd = 0;
    qint64 comparedFrom = 0;
    // The file's head was written or compared in this run.
    bool headCompared = false;
    // The body transfer compares the file's head with the resource's, and adds nothing.
    bool probing = false;
    // The last response belonged to another version than the file's.
    bool versionChanged = false;
    // The last response began a file that held bytes again from its start.
    bool restarted = false;
    // An answer to a range could not be used, or the server gives no ranges: the rest of
    // the run asks for the whole resource, without a range.
    bool askWhole = false;
    // An answer to a request for the whole resource could not be used: the run ends.
    bool refused = false;

    // Addresses being downloaded, process-wide.
    static QList<QUrl> activeDownloads;
    static QMutex activeDownloadsMutex;
};
