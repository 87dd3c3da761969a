/*
 * Asks logind over the system bus for a lock against sleep and idling, and holds it as a file
 * descriptor until Release closes it. The bus connection lives only as long as the Acquire call.
 */
#include "job/sleep_inhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace {
struct BusRef {
    sd_bus* bus = nullptr;
    ~BusRef() { sd_bus_flush_close_unref(bus); }
};
struct MessageRef {
    sd_bus_message* message = nullptr;
    ~MessageRef() { sd_bus_message_unref(message); }
};
struct ErrorRef {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    ~ErrorRef() { sd_bus_error_free(&error); }
};
} // namespace

bool CSleepInhibitor::Acquire() {
    // A second request without this test would overwrite the held descriptor, and the first lock
    // could no longer be released.
    if (m_fd >= 0) return true;
    BusRef bus;
    if (sd_bus_open_system(&bus.bus) < 0) return false;
    ErrorRef error;
    MessageRef reply;
    int r = sd_bus_call_method(bus.bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "Inhibit", &error.error,
                               &reply.message, "ssss", "sleep:idle", "QZB Exporter for ZUMAPOD",
                               "Writing photos and videos to the player", "block");
    if (r < 0) return false;
    int fd = -1;
    if (sd_bus_message_read(reply.message, "h", &fd) < 0 || fd < 0) return false;
    // The message owns its descriptor; keep a copy of our own.
    m_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    return m_fd >= 0;
}

void CSleepInhibitor::Release() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}
