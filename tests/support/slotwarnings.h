#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

// What Qt said while build() ran about slots of a form that found no object to connect
// to: a slot named after an object that was renamed or removed. Empty when every slot
// connected.
inline QStringList slotWarnings(const std::function<void()>& build)
{
    static QStringList caught;
    caught.clear();
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            if (text.contains("connectSlotsByName"))
                caught << text;
        });
    build();
    qInstallMessageHandler(previous);
    return caught;
}
