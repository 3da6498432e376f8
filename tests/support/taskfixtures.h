#pragma once

#include "engine/task.h"
#include "engine/taskmanager.h"
#include "platform/apppaths.h"
#include "tests/support/testfiles.h"

#include <QDataStream>
#include <QFile>
#include <QList>
#include <QSharedPointer>

// Tasks for tests, and the task list "tasks.dat" written and read through the task's own
// record format, as the task manager writes and reads it.
class TaskFixtures
{
public:
    // The format of a task that fetches page, before anything was probed.
    static FormatInfo format(const QString& page)
    {
        FormatInfo result;
        result.page = page;
        return result;
    }

    // A task of the page "title" (an address nobody answers), saved as dir/name.
    static QSharedPointer<Task> task(const QString& title, int state, int quality = Task::Normal,
                                     const QString& dir = "/music", const QString& name = QString())
    {
        FormatInfo pageFormat = format("http://127.0.0.1:9/" + title);
        pageFormat.title = title;
        QSharedPointer<Task> result(new Task(pageFormat, name.isEmpty() ? title : name, dir, quality));
        result->setState(state);
        return result;
    }

    // The task's record as "tasks.dat" holds it.
    static QByteArray record(const Task& task)
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_6);
        out << task;
        return bytes;
    }

    // Writes the list as "tasks.dat"; true on success. A running task is stored as it
    // is and comes back waiting, as after a restart.
    static bool write(const QList<QSharedPointer<Task> >& tasks)
    {
        QByteArray bytes;
        for (const QSharedPointer<Task>& task : tasks)
            bytes += record(*task);
        return AppPaths::dataFolder().isOpen() && TestFiles::write(TaskManager::filePath(), bytes);
    }

    // The task list as it stands in "tasks.dat", read record by record the way the task
    // manager reads it; whole tells whether every byte of the file went into a good
    // record (a missing file is an empty, whole list).
    static QList<QSharedPointer<Task> > stored(bool* whole)
    {
        QList<QSharedPointer<Task> > tasks;
        *whole = true;
        QFile file(TaskManager::filePath());
        if (!file.open(QIODevice::ReadOnly))
            return tasks;
        QDataStream in(&file);
        in.setVersion(QDataStream::Qt_4_6);
        while (!in.atEnd()) {
            QSharedPointer<Task> task(new Task());
            if (!(in >> *task) || in.status() != QDataStream::Ok) {
                *whole = false;
                break;
            }
            tasks.append(task);
        }
        return tasks;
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
