/*
 * Table tests for the text parsers of the device code: mount table lines, udev's escaped names,
 * USB ids and the product name check. Each test hands literal strings to the functions and
 * compares what comes back, so the tests share no state and can run in any order.
 */
#include "device/device_text.h"

#include <gtest/gtest.h>

namespace {
struct MountCase {
    const char* line;
    bool ok;
    const char* mountPoint;
    const char* fsType;
    const char* source;
    unsigned major, minor;
};
// The fifth field is the mount point, and its octal escapes are decoded: \040 gives a space, \134
// a backslash, \011 a tab. None, one or two optional fields stand before the lone hyphen; the line
// without a hyphen is refused.
const MountCase kMounts[] = {
    {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue", true,
     "/mnt2", "ext3", "/dev/root", 98, 0},
    {"101 29 8:17 / /media/anna/MY\\040PLAYER rw,nosuid shared:60 master:2 - vfat /dev/sdb1 rw",
     true, "/media/anna/MY PLAYER", "vfat", "/dev/sdb1", 8, 17},
    {"102 29 8:18 / /media/a\\134b\\011c rw - exfat /dev/sdb2 rw\n", true, "/media/a\\b\tc",
     "exfat", "/dev/sdb2", 8, 18},
    {"103 29 0:45 / /run/user/1000 rw,nosuid - tmpfs tmpfs rw,size=100k", true, "/run/user/1000",
     "tmpfs", "tmpfs", 0, 45},
    {"104 29 8:19 / /media/x rw shared:1", false, "", "", "", 0, 0},
    {"garbage", false, "", "", "", 0, 0},
};

TEST(DeviceText, MountTableLines) {
    for (const auto& c : kMounts) {
        auto e = ParseMountInfoLine(c.line);
        ASSERT_EQ(e.has_value(), c.ok) << c.line;
        // A refused line gives an empty optional, which must not be dereferenced below.
        if (!c.ok) continue;
        EXPECT_EQ(e->mountPoint, c.mountPoint) << c.line;
        EXPECT_EQ(e->fsType, c.fsType) << c.line;
        EXPECT_EQ(e->source, c.source) << c.line;
        EXPECT_EQ(e->major, c.major) << c.line;
        EXPECT_EQ(e->minor, c.minor) << c.line;
    }
}

TEST(DeviceText, UdevEncodedNames) {
    // A decoded backslash is not read again, so \x5cx41 becomes \x41 and not A. Trailing spaces
    // go, and a cut-off escape stays as text.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"ZUMAPOD\\x20Z1\\x20\\x20\\x20", "ZUMAPOD Z1"},
        {"Tolm\\x2fCorp", "Tolm/Corp"},
        {"a\\x5cx41", "a\\x41"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"short\\x2", "short\\x2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeUdevEncoded(c.in), c.out) << c.in;
}

TEST(DeviceText, IdsAndNames) {
    EXPECT_EQ(ParseHexId("ffff"), 0xFFFF);
    EXPECT_EQ(ParseHexId("0x0A01"), 0x0A01);
    EXPECT_EQ(ParseHexId(" 1d6b\n"), 0x1D6B);
    // Five hex digits do not fit a 16-bit id.
    EXPECT_FALSE(ParseHexId("12345").has_value());
    EXPECT_FALSE(ParseHexId("xyz").has_value());
    EXPECT_EQ(HardwareIdText(0x0ABC, 0x00ff), "USB\\VID_0abc&PID_00ff");
    EXPECT_TRUE(IsPlayerProductName(L"ZUMAPOD Z1"));
    EXPECT_TRUE(IsPlayerProductName(L"ZUMAPODX"));
    // The prefix is compared with case.
    EXPECT_FALSE(IsPlayerProductName(L"zumapod"));
    EXPECT_FALSE(IsPlayerProductName(L"Zumapod Z1"));
    EXPECT_FALSE(IsPlayerProductName(L"ZUMAPO"));
}
} // namespace
