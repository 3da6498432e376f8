// The task list: tasks.dat with arbitrary bytes, loaded by the task manager as at
// start-up; what it keeps is saved and must load back the same.
#include "engine/taskmanager.h"
#include "fuzz/fuzzenvironment.h"
#include "tests/support/testfiles.h"

#include <QFile>

namespace {

// The manager made on the file as it is, saved at once; the file's bytes after the save.
QByteArray loadAndSave()
{
    TaskManager::create();
    TaskManager::instance()->save();
    TaskManager::destroy();
    return TestFiles::read(TaskManager::filePath());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzEnvironment::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzEnvironment::dropLog();
    QFile::remove(TaskManager::badFilePath());
    FuzzEnvironment::writeFile(TaskManager::filePath(), data, size);

    const QByteArray kept = loadAndSave();
    FuzzEnvironment::expect(loadAndSave() == kept, "the tasks kept are saved and load back the same");
    return 0;
}
