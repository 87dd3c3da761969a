/*
 * Reduces libmtp's linked list of errors to one HRESULT. MapMtpErrorStack translates each entry,
 * by its error number or else by the PTP code that PtpCode finds in its text, and keeps the one
 * Rank places highest. A null stack gives E_FAIL.
 */
#include "device/mtp_error_map.h"

#include <cstdio>
#include <cstring>

#include "device/portable_device.h"

namespace {
// PTP response codes appear only in the texts: "PTP Layer error %04x: ..." and "Error %04x: ...".
int PtpCode(const char* text) {
    if (!text) return -1;
    unsigned code = 0;
    // Matches both "Error " and "error ". In "PTP Layer error 2019: ..." the scan starts after the
    // blank and yields 0x2019; where no hexadecimal digit follows, the search goes on to the next
    // match.
    const char* at = std::strstr(text, "rror ");
    while (at) {
        if (std::sscanf(at + 5, "%4x", &code) == 1) return static_cast<int>(code);
        at = std::strstr(at + 5, "rror ");
    }
    return -1;
}

int Rank(HRESULT hr) {
    if (hr == E_DEVICE_NOT_CONNECTED) return 5;
    if (hr == E_DEVICE_BUSY) return 4;
    if (hr == E_DISK_FULL) return 3;
    if (hr == E_ACCESSDENIED) return 2;
    if (hr == E_ABORT) return 1;
    return 0;
}
} // namespace

HRESULT MapMtpErrorStack(const LIBMTP_error_t* stack) {
    HRESULT best = E_FAIL;
    for (const LIBMTP_error_t* e = stack; e; e = e->next) {
        HRESULT hr = E_FAIL;
        switch (e->errornumber) {
        case LIBMTP_ERROR_STORAGE_FULL:
            hr = E_DISK_FULL;
            break;
        case LIBMTP_ERROR_CANCELLED:
            hr = E_ABORT;
            break;
        case LIBMTP_ERROR_USB_LAYER:
            hr = E_DEVICE_NOT_CONNECTED;
            break;
        default: {
            const int code = PtpCode(e->error_text);
            if (code == 0x2019)
                hr = E_DEVICE_BUSY;
            else if (code == 0x200C)
                hr = E_DISK_FULL;
            else if (code == 0x200F)
                hr = E_ACCESSDENIED;
            else if (code == 0x02FF || code == 0x02FA)
                hr = E_DEVICE_NOT_CONNECTED;
            else if (code == 0x02FB)
                hr = E_ABORT;
        }
        }
        // The order of the list does not matter: busy (4) and a USB-layer error (5) give
        // E_DEVICE_NOT_CONNECTED either way round.
        if (Rank(hr) > Rank(best)) best = hr;
    }
    return best;
}
