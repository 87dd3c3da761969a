// Texts of the device layer that need no device: mount-table lines, udev's
// encoded strings, hardware ids and the player's name rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One line of /proc/self/mountinfo. Paths are decoded (\040 and the other
// three-digit octal escapes become their byte).
struct MountEntry {
    int mountId = 0;
    int parentId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;       // of the mount inside its file system
    std::string mountPoint; // as the process sees it
    std::string fsType;
    std::string source; // such as /dev/sdb1
};

// Nothing when the line is not a mount-table line.
std::optional<MountEntry> ParseMountInfoLine(std::string_view line);
// Every backslash with three octal digits becomes that byte.
std::string DecodeOctalEscapes(std::string_view text);
// udev's _ENC form: every \xHH becomes that byte; trailing blanks dropped.
std::string DecodeUdevEncoded(std::string_view text);
// Leading and trailing blanks (spaces, tabs, line ends) dropped.
std::string TrimBlanks(std::string_view text);

// A 16-bit id written in hexadecimal ("ffff", "0xFFFF"); nothing otherwise.
std::optional<uint16_t> ParseHexId(std::string_view text);
// "USB\VID_xxxx&PID_xxxx" with four lower-case hexadecimal digits each.
std::string HardwareIdText(uint16_t vendorId, uint16_t productId);

// A product name of the family: its first seven characters are "ZUMAPOD", exact case.
bool IsPlayerProductName(std::wstring_view productName);

// Bus types of the storage facts.
constexpr int kBusTypeUnknown = 0;
constexpr int kBusTypeUsb = 3;
constexpr int kBusType1394 = 4;
constexpr int kBusTypePcCard = 5;
