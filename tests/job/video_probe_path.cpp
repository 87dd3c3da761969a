// The job's tests load the video probe plug-in from where the build puts it.
#include "job/cwmprop.h"

namespace {
const bool kProbePathSet = (CWMProp::SetProbeLibraryPath(ZP_VIDEO_PROBE_PATH), true);
} // namespace
