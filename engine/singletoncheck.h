#pragma once

#include <QtGlobal>

// A check that stays in release builds: using a singleton that is missing, or creating
// one twice, is a programming error that stops the program with the file and line.
#define QUILLMOOR_CHECK(cond) ((cond) ? static_cast<void>(0) : qt_assert(#cond, __FILE__, __LINE__))
