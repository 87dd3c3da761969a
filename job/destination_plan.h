// Where an item goes on the player: its folder and its file's name, by the
// item's kind, the folder rule of the run and the user's folder name.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "job/destination_name.h"
#include "platform/xp_datetime.h"
#include "platform/xp_string.h"

struct PlayerDestination {
    XpString folder; // ends with "/"
    XpString path;   // folder and the player's name of the file
};

class CDestinationPlanner {
public:
    using ExifDateReader = std::function<bool(const XpString& path, XpDateTime& date)>;
    explicit CDestinationPlanner(ExifDateReader readExifDate = {});

    // 0 by date, 1 by the source's folder, 2 the user's name; set for each
    // run, which also forgets the dates read before.
    void SetFolderMode(int mode);
    // The user's name of mode 2, from the host's thread at any time.
    void SetFolderName(const XpString& name);

    // location is the player's root with its "/" (empty for a portable
    // player). False when the source has no folder part or the folder is
    // longer than the player takes.
    bool Plan(const XpString& sourcePath, SendKind kind, const XpString& location,
              PlayerDestination& out);

private:
    // A photo's date is read once in a run, however often it is planned.
    bool ReadDate(const XpString& path, XpDateTime& date);

    const ExifDateReader m_readExifDate;
    std::mutex m_datesLock;
    std::map<std::wstring, std::optional<XpDateTime>> m_dates;
    std::mutex m_lock;
    int m_mode = 0;
    XpString m_userName;
    XpString m_emptyNameDate; // fixed at first use for the life of the planner
};
