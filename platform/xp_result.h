// Result codes of the platform library: 0 is success, everything else a reason.
#pragma once

#include <cstdint>

using XpResult = uint32_t;

constexpr XpResult XpOk = 0;

// General
constexpr XpResult XpErr_Failed = 0x8000;
constexpr XpResult XpErr_InvalidArgument = 0x8002;

// File system
constexpr XpResult XpErr_FileFailed = 0x8100;
constexpr XpResult XpErr_NotOpen = 0x8101;
constexpr XpResult XpErr_EndOfFile = 0x8103;
constexpr XpResult XpErr_LineTooLong = 0x8104;
constexpr XpResult XpErr_FileNotFound = 0x8105;
constexpr XpResult XpErr_PathNotFound = 0x8106;
constexpr XpResult XpErr_AlreadyOpen = 0x8107;
constexpr XpResult XpErr_AccessDenied = 0x8108;
constexpr XpResult XpErr_DiskFull = 0x8109;
constexpr XpResult XpErr_AlreadyExists = 0x810A;
constexpr XpResult XpErr_TooManyOpenFiles = 0x810B;
constexpr XpResult XpErr_OpenFailed = 0x810D;
constexpr XpResult XpErr_CloseNotOpen = 0x810E;
constexpr XpResult XpErr_DeleteFailed = 0x810F;
constexpr XpResult XpErr_CannotWrite = 0x8111;
constexpr XpResult XpErr_BadPath = 0x8112;
constexpr XpResult XpErr_OperationCancelled = 0x8115;
constexpr XpResult XpErr_NothingFound = 0x8116;
constexpr XpResult XpErr_DirectoryNotEmpty = 0x8117;
constexpr XpResult XpErr_FileInvalid = 0x8119;
constexpr XpResult XpErr_DeviceNotReady = 0x811A;

// Synchronisation
constexpr XpResult XpErr_SyncNotSupported = 0x8203;

// Memory
constexpr XpResult XpErr_NoMemory = 0x8401;

// 0x85xx belong to the property lists (plist/), 0x86xx to imaging (imaging/).

// HRESULT values used across the converter and device interfaces.
using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_DEVICE_BUSY =
    static_cast<HRESULT>(0x800700AAu); // "the requested resource is in use"
constexpr HRESULT E_FILE_EXISTS = static_cast<HRESULT>(0x80070050u); // "the file exists"
constexpr HRESULT E_DISK_FULL = static_cast<HRESULT>(0x80070070u); // "not enough space on the disk"
constexpr HRESULT E_DEVICE_NOT_CONNECTED =
    static_cast<HRESULT>(0x8007048Fu); // "the device is not connected"
inline constexpr bool Succeeded(HRESULT hr) {
    return hr >= 0;
}
inline constexpr bool Failed(HRESULT hr) {
    return hr < 0;
}
