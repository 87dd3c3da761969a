// Mounting through UDisks2 on the system bus, the way file managers ask it:
// the block device found with Manager.ResolveDevice, then Filesystem.Mount.
#include <systemd/sd-bus.h>

#include <cstdio>
#include <cstring>

#include "device/volume_mounter.h"
#include "platform/clogger.h"

namespace {
constexpr char kService[] = "org.freedesktop.UDisks2";
constexpr char kManagerPath[] = "/org/freedesktop/UDisks2/Manager";
constexpr char kManager[] = "org.freedesktop.UDisks2.Manager";
constexpr char kFilesystem[] = "org.freedesktop.UDisks2.Filesystem";
// A mount may wait for the user to authorise it.
constexpr uint64_t kMountTimeoutUs = 120ull * 1000 * 1000;

// Owns the connection. Mount declares it before its messages, so they are released first and the
// bus is flushed and closed last.
struct Bus {
    sd_bus* bus = nullptr;
    ~Bus() { sd_bus_flush_close_unref(bus); }
};
// Drops its reference on whichever return path is taken; a message that was never created stays
// null, which sd-bus accepts.
struct Message {
    sd_bus_message* m = nullptr;
    ~Message() { sd_bus_message_unref(m); }
};
// Starts as SD_BUS_ERROR_NULL so that it can be tested and freed even when no call was made.
struct Error {
    sd_bus_error e = SD_BUS_ERROR_NULL;
    ~Error() { sd_bus_error_free(&e); }
};

// Picks the errors that mean nobody answered, silence and timeouts included. An unset error
// matches none of them, so a failure to build a message does not count as a missing service.
bool ServiceMissing(const sd_bus_error& e) {
    return sd_bus_error_has_name(&e, "org.freedesktop.DBus.Error.ServiceUnknown") ||
           sd_bus_error_has_name(&e, "org.freedesktop.DBus.Error.NameHasNoOwner") ||
           sd_bus_error_has_name(&e, "org.freedesktop.DBus.Error.NoReply") ||
           sd_bus_error_has_name(&e, "org.freedesktop.DBus.Error.TimedOut");
}

// r must be a negative errno, as sd-bus returns it; it is used only when the error carries neither
// message nor name.
std::string ErrorText(const sd_bus_error& e, int r) {
    if (e.message) return e.message;
    if (e.name) return e.name;
    return std::strerror(-r);
}

// The object path UDisks gives a block device: /org/freedesktop/UDisks2/block_devices/<name>
// with every character outside [A-Za-z0-9] written as _xx.
std::string BlockObjectPath(const std::string& devNode) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is the
    // name.
    std::string name = devNode.substr(devNode.find_last_of('/') + 1);
    std::string path = "/org/freedesktop/UDisks2/block_devices/";
    // The node /dev/dm-0 ends in dm_2d0. c is unsigned so that a byte above 0x7f gives two hex
    // digits and no sign extension.
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            path += static_cast<char>(c);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "_%02x", c);
            path += esc;
        }
    }
    return path;
}

class CUDisksMounter final : public IVolumeMounter {
public:
    Result Mount(const std::string& devNode, std::string& mountFolder,
                 std::string& message) override {
        mountFolder.clear();
        message.clear();
        Bus bus;
        int r = sd_bus_open_system(&bus.bus);
        if (r < 0) {
            message = std::string("no system bus: ") + std::strerror(-r);
            return Result::ServiceAbsent;
        }
        std::string object;
        {
            Error error;
            Message reply;
            Message call;
            r = sd_bus_message_new_method_call(bus.bus, &call.m, kService, kManagerPath, kManager,
                                               "ResolveDevice");
            // A dictionary of one entry: the key "path" with a variant holding a string. The empty
            // dictionary after it is the options argument.
            if (r >= 0) r = sd_bus_message_append(call.m, "a{sv}", 1, "path", "s", devNode.c_str());
            if (r >= 0) r = sd_bus_message_append(call.m, "a{sv}", 0);
            // Timeout 0 selects the default of sd-bus. r carries the first failure down the chain,
            // so the later steps are skipped.
            if (r >= 0) r = sd_bus_call(bus.bus, call.m, 0, &error.e, &reply.m);
            if (r < 0 && ServiceMissing(error.e)) {
                message = ErrorText(error.e, r);
                return Result::ServiceAbsent;
            }
            if (r >= 0 && sd_bus_message_enter_container(reply.m, 'a', "o") >= 0) {
                const char* path = nullptr;
                // Only the first path of the array is used. It points into reply, so it is copied
                // before the scope ends.
                if (sd_bus_message_read(reply.m, "o", &path) > 0 && path) object = path;
            }
            // Services older than ResolveDevice name the object after the device.
            if (object.empty() && r < 0) object = BlockObjectPath(devNode);
            // Reached when the call succeeded but listed no device; after a failed call a path has
            // been built above.
            if (object.empty()) {
                message = "UDisks2 knows no block device " + devNode;
                return Result::Refused;
            }
        }
        Error error;
        Message reply;
        Message call;
        r = sd_bus_message_new_method_call(bus.bus, &call.m, kService, object.c_str(), kFilesystem,
                                           "Mount");
        if (r >= 0) r = sd_bus_message_append(call.m, "a{sv}", 0);
        if (r >= 0) r = sd_bus_call(bus.bus, call.m, kMountTimeoutUs, &error.e, &reply.m);
        if (r < 0) {
            message = ErrorText(error.e, r);
            ZP_LOG(L"Mount %hs: %hs", devNode.c_str(), message.c_str());
            // The service may have gone since the first call, so its absence is checked for again.
            return ServiceMissing(error.e) ? Result::ServiceAbsent : Result::Refused;
        }
        const char* where = nullptr;
        if (sd_bus_message_read(reply.m, "s", &where) < 0 || !where) {
            message = "UDisks2 gave no mount folder";
            return Result::Refused;
        }
        mountFolder = where;
        ZP_LOG(L"Mount %hs: %hs", devNode.c_str(), where);
        return Result::Mounted;
    }
};
} // namespace

std::shared_ptr<IVolumeMounter> CreateUDisksMounter() {
    return std::make_shared<CUDisksMounter>();
}
