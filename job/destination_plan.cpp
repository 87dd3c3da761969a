/*
 * Turns a source path into a folder and file path on the player. Plan() splits the path, applies
 * the naming rules for the item's kind and joins the results. The folder settings are guarded by
 * m_lock and the remembered dates by m_datesLock; the two locks are never held together, so their
 * order cannot cause a deadlock.
 */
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
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_mode = mode;
    }
    std::lock_guard<std::mutex> lock(m_datesLock);
    m_dates.clear();
}

bool CDestinationPlanner::ReadDate(const XpString& path, XpDateTime& date) {
    const std::wstring key(path.ToView());
    {
        std::lock_guard<std::mutex> lock(m_datesLock);
        auto it = m_dates.find(key);
        if (it != m_dates.end()) {
            // An empty entry means the date was looked for and not found: the photo is not read
            // again and date stays untouched.
            if (it->second) date = *it->second;
            return it->second.has_value();
        }
    }
    XpDateTime read;
    std::optional<XpDateTime> known;
    // The file is read with no lock held. Two threads may thus read the same new photo, and the
    // later one simply stores its result over the other's.
    if (m_readExifDate && m_readExifDate(path, read)) known = read;
    std::lock_guard<std::mutex> lock(m_datesLock);
    m_dates[key] = known;
    if (known) date = *known;
    return known.has_value();
}

void CDestinationPlanner::SetFolderName(const XpString& name) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_userName = name;
}

bool CDestinationPlanner::Plan(const XpString& sourcePath, SendKind kind, const XpString& location,
                               PlayerDestination& out) {
    const int slash = sourcePath.FindLast(kXpPathSeparator);
    // "/home/trip/a.jpg" gives the name "a.jpg" and the parent "trip". For "/a.jpg" the parent is
    // empty, and the by-source rule falls back to a date.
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
        if (m_readExifDate)
            in.readExifDate = [this](const XpString& path, XpDateTime& date) {
                return ReadDate(path, date);
            };
        {
            // The settings are copied under the lock and used after it, so SetFolderName() does
            // not wait while a photo's date is read.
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
    // A folder of exactly 255 characters passes. out is written only after this test, so a failed
    // plan leaves it unchanged.
    if (folder.Length() > kMaxPlayerPathLength) return false;
    out.folder = folder;
    out.path = folder + name;
    return true;
}
