#pragma once

#include <QObject>
#include <QtGlobal>

// The child of parent with this object name and type; a missing one stops the test
// program at once, naming the object, so that a renamed object in a form is plain to see.
template <typename T>
T* namedChild(const QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(name);
    if (!found)
        qFatal("no %s", name);
    return found;
}
