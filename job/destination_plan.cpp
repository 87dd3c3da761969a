#include "job/destination_plan.h"

#include "job/destination_folder.h"
#include "job/settings_rules.h"
#include "platform/xp_path.h"

namespace {
// Names are built in buffers of 260 characters and a terminator.
constexpr int kNameBuffer = 260;
} // namespace

CDestinationPlanner::CDestinationPlanner(ExifDateReader readExifDate)
    : m_readExifDate(std::move(readExifDate)) {}

void CDestinationPlanner::SetFolderMode(int mode) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_mode = mode;
}

void CDestinationPlanner::SetFolderName(const XpString& name) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_userName = name;
}

bool CDestinationPlanner::Plan(const XpString& sourcePath, SendKind kind, const XpString& location,
                               PlayerDestination& out) {
    const int slash = sourcePath.FindLast(kXpPathSeparator);
    if (slash < 0) return false;
    XpString name = sourcePath.Mid(slash + 1).Left(kNameBuffer);
    const XpString directory = sourcePath.Left(slash);
    const int parentSlash = directory.FindLast(kXpPathSeparator);
    const XpString parentName =
        (parentSlash < 0 ? directory : directory.Mid(parentSlash + 1)).Left(kNameBuffer);

    XpString folderName;
    if (kind == SendKind::Video) {
        name = PlayerFileName(name, SendKind::Video);
        folderName = L"QZB";
    } else {
        name = PlayerFileName(name, SendKind::Photo);
        FolderRuleInput in;
        in.sourcePath = sourcePath;
        in.parentName = parentName;
        in.readExifDate = m_readExifDate;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            in.mode = m_mode;
            in.userName = m_userName;
            if (in.mode == 2 && SanitizeFolderName(m_userName).IsEmpty() &&
                m_emptyNameDate.IsEmpty())
                m_emptyNameDate = TodayFolderName();
            in.emptyNameDate = m_emptyNameDate;
        }
        folderName = PhotoFolderName(in);
    }
    const XpString folder = BuildDestinationFolder(location, kind, folderName);
    if (folder.Length() > kMaxPlayerPathLength) return false;
    out.folder = folder;
    out.path = folder + name;
    return true;
}
