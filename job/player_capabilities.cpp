/*
 * Turns the transport's capability file into the limits the job works with: fetch, parse, map the
 * reported video size to a conversion frame, then delete the file if the transport flags it. With
 * no file the defaults come back unchanged.
 */
#include "job/player_capabilities.h"

#include "device/capability_parser.h"
#include "platform/xp_file_operation.h"

PlayerCapabilities ReadPlayerCapabilities(ITransport& transport) {
    PlayerCapabilities caps;
    transport.SetProgressObserver(nullptr);
    XpString path;
    if (!transport.GetCapabilityFile(path))
        return caps;

    CQECapabilityXMLParser parser(path);
    caps.photoSupported = parser.IsPhotoSupported();
    int width = 0, height = 0;
    caps.videoSupported = parser.IsVideoSupported(&width, &height);
    if (caps.videoSupported) {
        VideoLimit limit = VideoLimitForPlayer(width, height);
        caps.videoMaxWidth = limit.width;
        caps.videoMaxHeight = limit.height;
    }
    // Starts at a value other than 1, so the file is deleted only when the transport itself sets
    // 1.
    int flag = 2;
    if (transport.IsPortableDevice(flag) && flag == 1)
        XpFileOperation::DeleteFile(path, false, nullptr);
    return caps;
}
