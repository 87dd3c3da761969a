// What the converter's event sink reports to: the export job, or a recorder in tests.
// Both calls arrive on the converter's own thread and must not wait for the
// thread that stops or releases the converter: that one waits for them to return.
#pragma once

#include "platform/xp_result.h"

class IConverterListener {
public:
    virtual ~IConverterListener() = default;
    // 0 = conversion started, 1 = finished successfully, 2 = failed or stopped.
    virtual void OnConverterEvent(HRESULT code) = 0;
    // Whole percent, 0..100.
    virtual void OnConverterProgress(int percent) = 0;
    // Before a failure's event 2: the component's own code of what went wrong
    // (its generic failure, a full disk, a file too large). Not called for a stop.
    virtual void OnConverterFailure(HRESULT /*eventCode*/) {}
};
