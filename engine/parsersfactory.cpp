/*
 * A single ParsersFactory, made by create() and ended by destroy(), fetches and parses pages.
 * check() runs createParser() on the factory's own thread, and run() stores the parser and result,
 * then raises done. A 500 ms timer then reports them with signal_check_end on the factory's thread
 * and clears done. createParser() can also be called directly, and parses in the caller's thread.
 */
#include "engine/parsersfactory.h"

#include "engine/curlloader.h"
#include "engine/hosts.h"
#include "engine/log.h"
#include "engine/parserauto.h"
#include "engine/parseryt.h"
#include "engine/singletoncheck.h"

#include <QTimer>

namespace {
// The single instance: instance() and destroy() stop the program if create() has not run first.
ParsersFactory* instancePtr = nullptr;
}

void ParsersFactory::create()
{
    QUILLMOOR_CHECK(!instancePtr);
    instancePtr = new ParsersFactory();
}

ParsersFactory* ParsersFactory::instance()
{
    QUILLMOOR_CHECK(instancePtr);
    return instancePtr;
}

void ParsersFactory::destroy()
{
    QUILLMOOR_CHECK(instancePtr);
    delete instancePtr;
    instancePtr = nullptr;
}

ParsersFactory::ParsersFactory()
{
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ParsersFactory::slot_timer_tick, Qt::QueuedConnection);
    // The timer polls every 500 ms for a finished run.
    timer->start(500);
}

ParsersFactory::~ParsersFactory()
{
    // A parse under way is cancelled and waited for: its fetch and downloads end promptly.
    cancel = true;
    wait();
}

bool ParsersFactory::check(const QString& text)
{
    // done stays set from the end of run() until the tick reports it, so a second check() is
    // refused until the first result has been sent.
    if (isRunning() || done) {
        Log() << "ParsersFactory::check refused, a parse is running:" << text.trimmed();
        return false;
    }
    address = text.trimmed();
    cancel = false;
    start(QThread::NormalPriority);
    emit signal_check_begin();
    return true;
}

bool ParsersFactory::isKnownAddress(const QString& text, QString* address)
{
    QUrl url;
    if (!ParserYT::normaliseAddress(text, QString(), url))
        return false;
    // The recogniser rebuilds every address it accepts on the service's host; the host is
    // looked at once more, so that no other is ever searched.
    QString host = url.host();
    while (host.endsWith('.'))
        host.chop(1);
    while (host.startsWith("www."))
        host.remove(0, 4);
    if (host != Hosts::videoHost())
        return false;
    if (address)
        *address = url.toString();
    return true;
}

void ParsersFactory::run()
{
    Parser::ParseResult parseResult = Parser::NothingFound;
    SmartParser parsed = createParser(address, &parseResult, &cancel);
    parser = parsed;
    result = parseResult;
    // done is written last, so a tick that sees it finds parser and result already stored.
    done = true;
}

void ParsersFactory::slot_timer_tick()
{
    // isRunning() is checked as well, so the report waits until run() has returned.
    if (done && !isRunning()) {
        done = false;
        emit signal_check_end(parser, result);
    }
}

SmartParser ParsersFactory::createParser(const QString& address, Parser::ParseResult* result,
                                         const std::atomic<bool>* stop)
{
    const QString given = address.trimmed();
    const QString normalised = Parser::withScheme(given);

    CurlLoader loader;
    loader.url = QUrl(normalised);
    loader.timeout_s = 30;
    loader.want_body = true;
    loader.want_headers = true;
    // A page longer than the loader keeps is read from its start, as the link scan is.
    loader.keep_start_of_long_body = true;
    loader.setStopFlag(stop);
    loader.load(5);

    // Connection errors are reported as their own result; every other load failure counts as
    // nothing found.
    if (loader.isConnectionError()) {
        *result = Parser::ConnectionError;
        return SmartParser();
    }
    if (loader.isOtherError()) {
        *result = Parser::NothingFound;
        return SmartParser();
    }

    SmartParser parser(new ParserAuto(QUrl(normalised), loader.bodyText()));
    parser->referer = normalised;
    parser->cookie = loader.cookie;
    parser->address = given;
    parser->setStopFlag(stop);
    *result = parser->parse();
    // The flag belongs to the caller, so the returned parser stops referring to it.
    parser->setStopFlag(nullptr);
    return parser;
}
