#pragma once

#include "engine/parser.h"

#include <QString>
#include <QThread>

#include <atomic>

// The process-wide parse service. check() parses a page in the factory's own thread and
// reports the outcome with signal_check_end on the GUI thread; createParser() parses a
// page synchronously in the caller's thread (a task's).
class ParsersFactory : public QThread
{
    Q_OBJECT
public:
    static void create();
    static ParsersFactory* instance();
    static void destroy();

    // Starts a parse of text (trimmed) in the factory's thread; true when it started.
    // Refused (false, logged) while a parse runs or its result has not been reported yet.
    bool check(const QString& text);
    // True when text names a video (or a user page) of the video service; nothing is
    // fetched. address, when given, then gets the service's own address for it: the one
    // to search, never the text itself, which may point anywhere.
    static bool isKnownAddress(const QString& text, QString* address = nullptr);
    // Fetches and parses one page in the calling thread; always writes *result. A set
    // stop flag ends the fetch and the parse early.
    static SmartParser createParser(const QString& address, Parser::ParseResult* result,
                                    const std::atomic<bool>* stop = nullptr);

    QString address;
    SmartParser parser;
    Parser::ParseResult result = Parser::NothingFound;
    std::atomic<bool> done{false};

signals:
    void signal_check_begin();
    void signal_check_end(SmartParser sp, Parser::ParseResult result);

protected:
    void run() override;

private slots:
    void slot_timer_tick();

private:
    ParsersFactory();
    ~ParsersFactory() override;

    std::atomic<bool> cancel{false};
};
