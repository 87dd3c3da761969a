// The job's steps as the exporter runs them.
#include <memory>
#include <mutex>

#include "job/job_services.h"
#include "job/sleep_inhibitor.h"

namespace {
void KeepAwake(bool awake) {
    static std::mutex mutex;
    static CSleepInhibitor inhibitor;
    std::lock_guard<std::mutex> lock(mutex);
    if (awake)
        inhibitor.Acquire();
    else
        inhibitor.Release();
}
} // namespace

JobServices DefaultJobServices() {
    JobServices services;
    services.keepAwake = KeepAwake;
    return services;
}
