// Diagnostics of the converter wrapper and its sink, named by the class they
// come from and the operation they are about (not the C++ function).
#pragma once

#include "platform/clogger.h"

#define CONVERTER_LOG(source, function, ...)                                                       \
    do {                                                                                           \
        if (CLogger* zpLogger = CLogger::Instance(); zpLogger && zpLogger->IsWriting())            \
            zpLogger->Write(source, __LINE__, function, __VA_ARGS__);                              \
    } while (0)
