// What libmtp's error stack means for the portable-device service.
#pragma once

#include <libmtp.h>

#include "platform/xp_result.h"

// The most telling entry of the stack: device busy (PTP 0x2019) gives
// E_DEVICE_BUSY, a store full (0x200C, or libmtp's own STORAGE_FULL)
// E_DISK_FULL, access denied (0x200F) E_ACCESSDENIED, a failed USB transfer
// (0x02FF, 0x02FA) or libmtp's USB-layer error E_DEVICE_NOT_CONNECTED, a
// cancel E_ABORT; anything else E_FAIL.
HRESULT MapMtpErrorStack(const LIBMTP_error_t* stack);
