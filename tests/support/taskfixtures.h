#pragma once

#include "engine/task.h"
#include "engine/taskmanager.h"
#include "platform/apppaths.h"
#include "tests/support/testfiles.h"

#include <QDataStream>
#include <QList>
#include <QSharedPointer>

// Task lists for tests of the windows, written as "tasks.dat" through the task's own
// record format, for the task manager to load when it is created.
class TaskFixtures
{
public:
    // A task of the page "title" (an address nobody answers), saved as dir/name.
    static QSharedPointer<Task> task(const QString& title, int state, int quality = Task::Normal,
                                     const QString& dir = "/music", const QString& name = QString())
    {
        FormatInfo format;
        format.title = title;
        format.page = "http://127.0.0.1:9/" + title;
        QSharedPointer<Task> result(new Task(format, name.isEmpty() ? title : name, dir, quality));
        result->setState(state);
        return result;
    }

    // Writes the list as "tasks.dat"; true on success. A running task is stored as it
    // is and comes back waiting, as after a restart.
    static bool write(const QList<QSharedPointer<Task> >& tasks)
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_6);
        for (const QSharedPointer<Task>& task : tasks)
            out << *task;
        return AppPaths::ensureAppDataDir() && TestFiles::write(TaskManager::filePath(), bytes);
    }

    // A dozen tasks in every state and both kinds (MP3 and video), long and short titles.
    static QList<QSharedPointer<Task> > dozen()
    {
        return {
            task("Morning Rain over the Harbour", Task::Finished, Task::High),
            task("Concert recording", Task::Finished, Task::Video, "/home/user/Videos"),
            task("An unusually long title of a live session that cannot fit into the row at all",
                 Task::Finished, Task::Normal, "/home/user/Music/Live sessions/2026"),
            task("Jazz", Task::Finished, Task::Low),
            task("Interview", Task::Running, Task::Normal),
            task("Piano lesson 1", Task::Waiting, Task::Normal),
            task("Piano lesson 2", Task::Waiting, Task::High),
            task("Documentary", Task::Waiting, Task::Video, "/home/user/Videos"),
            task("Radio show", Task::Waiting, Task::Low),
            task("Broken link", Task::Failed, Task::Normal),
            task("Gone video", Task::Failed, Task::Video, "/home/user/Videos"),
            task("Street noise <b>tag</b> & more", Task::Failed, Task::High),
        };
    }
};
