// Configuration of the device layer in the machine hive.
#pragma once

#include <cstdint>

// The maker's USB vendor id: "ZP_VendorId" under the Devices key of the
// machine hive (a number, or hexadecimal text such as "0x1234"), else 0xFFFF,
// the value the simulated devices carry.
constexpr uint16_t kDefaultMakerVendorId = 0xFFFF;
uint16_t MakerVendorId();
