/*
 * Fills the table of libmtp calls with the library's own functions, so that code working through
 * MtpApi reaches the real library. The members have no default values, so each one added to the
 * struct needs its assignment here; otherwise a call would go through an indeterminate pointer.
 */
#include "device/mtp_api.h"

MtpApi RealMtpApi() {
    MtpApi api;
    api.Init = LIBMTP_Init;
    api.DetectRawDevices = LIBMTP_Detect_Raw_Devices;
    api.OpenRawDeviceUncached = LIBMTP_Open_Raw_Device_Uncached;
    api.ReleaseDevice = LIBMTP_Release_Device;
    api.GetFriendlyname = LIBMTP_Get_Friendlyname;
    api.GetModelname = LIBMTP_Get_Modelname;
    // A lambda without captures converts to a plain function pointer. It takes exactly the table's
    // parameter types and leaves any conversion to the call inside.
    api.GetStorage = [](LIBMTP_mtpdevice_t* d, int sort) { return LIBMTP_Get_Storage(d, sort); };
    api.GetFilesAndFolders = [](LIBMTP_mtpdevice_t* d, uint32_t s, uint32_t p) {
        return LIBMTP_Get_Files_And_Folders(d, s, p);
    };
    api.GetFilemetadata = [](LIBMTP_mtpdevice_t* d, uint32_t id) {
        return LIBMTP_Get_Filemetadata(d, id);
    };
    api.CreateFolder = LIBMTP_Create_Folder;
    api.SendFileFromFileDescriptor = [](LIBMTP_mtpdevice_t* d, int fd, LIBMTP_file_t* f,
                                        LIBMTP_progressfunc_t p, void const* data) {
        return LIBMTP_Send_File_From_File_Descriptor(d, fd, f, p, data);
    };
    api.GetFileToFileDescriptor = [](LIBMTP_mtpdevice_t* d, uint32_t id, int fd,
                                     LIBMTP_progressfunc_t p, void const* data) {
        return LIBMTP_Get_File_To_File_Descriptor(d, id, fd, p, data);
    };
    api.DeleteObject = LIBMTP_Delete_Object;
    api.GetErrorstack = LIBMTP_Get_Errorstack;
    api.ClearErrorstack = LIBMTP_Clear_Errorstack;
    api.NewFile = LIBMTP_new_file_t;
    api.DestroyFile = LIBMTP_destroy_file_t;
    return api;
}
