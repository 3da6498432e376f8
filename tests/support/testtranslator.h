#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QPair>
#include <QTranslator>

// A translation made in the test: (context, source text) to translated text. Installing
// it makes Qt send QEvent::LanguageChange, as a switch of the interface language does.
class TestTranslator : public QTranslator
{
public:
    void add(const char* context, const char* source, const QString& translation)
    {
        texts.insert(qMakePair(QString::fromLatin1(context), QString::fromUtf8(source)), translation);
    }

    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        return texts.value(qMakePair(QString::fromLatin1(context), QString::fromUtf8(source)));
    }

    bool isEmpty() const override { return texts.isEmpty(); }

    void install() { QCoreApplication::installTranslator(this); }
    void uninstall() { QCoreApplication::removeTranslator(this); }

private:
    QHash<QPair<QString, QString>, QString> texts;
};
