/*
 * Reads one id from the registry, opening the key anew on each call and keeping the default
 * whenever a step yields nothing usable.
 */
#include "device/device_config.h"

#include "device/device_text.h"
#include "platform/xp_registry.h"

namespace {
const wchar_t kDevicesKey[] = L"SOFTWARE\\Tolm Corporation\\Tolmview\\ZPExporter\\1.0\\Devices";
const wchar_t kVendorValue[] = L"ZP_VendorId";
constexpr int kMachineRoot = 1;
} // namespace

uint16_t MakerVendorId() {
    XpRegistry* reg = XpRegistry::CreateRegistry(kDevicesKey, kMachineRoot, kXpRegistryRead);
    if (!reg) return kDefaultMakerVendorId;
    uint16_t id = kDefaultMakerVendorId;
    if (reg->HasValue(kVendorValue)) {
        const uint32_t none = 0xFFFFFFFFu;
        // The fallback lies outside the 16-bit range, so a failed read cannot pass for an id and
        // the text form is tried instead.
        const uint32_t number = reg->GetDWord(kVendorValue, none);
        if (number != none && number <= 0xFFFF) {
            id = static_cast<uint16_t>(number);
        } else {
            const XpString text = reg->GetString(kVendorValue, XpString());
            if (auto parsed = ParseHexId(ToUtf8(text.ToView()))) id = *parsed;
        }
    }
    XpRegistry::DestroyRegistry(reg);
    return id;
}
