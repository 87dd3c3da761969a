// The libmtp calls the MTP back end makes, as a table, so that tests can
// stand a fake in for the library. Every call through it is made on the
// back end's one libmtp thread.
#pragma once

#include <libmtp.h>

struct MtpApi {
    void (*Init)();
    LIBMTP_error_number_t (*DetectRawDevices)(LIBMTP_raw_device_t**, int*);
    LIBMTP_mtpdevice_t* (*OpenRawDeviceUncached)(LIBMTP_raw_device_t*);
    void (*ReleaseDevice)(LIBMTP_mtpdevice_t*);
    char* (*GetFriendlyname)(LIBMTP_mtpdevice_t*);
    char* (*GetModelname)(LIBMTP_mtpdevice_t*);
    int (*GetStorage)(LIBMTP_mtpdevice_t*, int);
    LIBMTP_file_t* (*GetFilesAndFolders)(LIBMTP_mtpdevice_t*, uint32_t, uint32_t);
    LIBMTP_file_t* (*GetFilemetadata)(LIBMTP_mtpdevice_t*, uint32_t);
    uint32_t (*CreateFolder)(LIBMTP_mtpdevice_t*, char*, uint32_t, uint32_t);
    int (*SendFileFromFileDescriptor)(LIBMTP_mtpdevice_t*, int, LIBMTP_file_t*,
                                      LIBMTP_progressfunc_t, void const*);
    int (*GetFileToFileDescriptor)(LIBMTP_mtpdevice_t*, uint32_t, int, LIBMTP_progressfunc_t,
                                   void const*);
    int (*DeleteObject)(LIBMTP_mtpdevice_t*, uint32_t);
    LIBMTP_error_t* (*GetErrorstack)(LIBMTP_mtpdevice_t*);
    void (*ClearErrorstack)(LIBMTP_mtpdevice_t*);
    LIBMTP_file_t* (*NewFile)();
    void (*DestroyFile)(LIBMTP_file_t*);
};

// The library itself.
MtpApi RealMtpApi();

#include <memory>

#include "device/portable_device.h"

// The MTP back end over the given calls (tests pass a fake).
std::shared_ptr<IPortableDeviceManager>
CreateMtpPortableDeviceManagerWith(MtpApi api, std::shared_ptr<IVolumeSource> udev,
                                   uint16_t makerVendorId);

// The other programs that hold path open, as "name (process N)" separated by
// commas; empty when none is seen.
std::string ProgramsHolding(const std::string& path);
