#pragma once

#include "engine/config.h"
#include "engine/ffmpegconvert.h"
#include "engine/parsersfactory.h"
#include "engine/taskmanager.h"
#include "player/ffmpegplay.h"

// The program's five managers, created in the start-up's order for a test of the windows
// and destroyed in the shutdown's order. Whatever files they read (config.cfg, tasks.dat)
// must be in place before construction.
class TestManagers
{
public:
    TestManagers()
    {
        Config::create();
        FFMpegPlay::init();
        FFMpegConvert::create();
        ParsersFactory::create();
        TaskManager::create();
    }
    ~TestManagers()
    {
        FFMpegConvert::instance()->abort = true;
        FFMpegPlay::instance()->quit = true;
        TaskManager::destroy();
        ParsersFactory::destroy();
        FFMpegConvert::destroy();
        FFMpegPlay::destroy();
        Config::destroy();
    }
    TestManagers(const TestManagers&) = delete;
    TestManagers& operator=(const TestManagers&) = delete;
};
