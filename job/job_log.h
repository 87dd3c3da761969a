// Log lines under a function name of their own, where the line belongs to a
// step rather than to the C++ function that happens to write it.
#pragma once

#include "platform/clogger.h"

#define ZP_LOG_AS(function, ...)                                                                   \
    do {                                                                                           \
        if (CLogger* zpLogger = CLogger::Instance(); zpLogger && zpLogger->IsWriting())            \
            zpLogger->Write(__FILE__, __LINE__, function, __VA_ARGS__);                            \
    } while (0)
