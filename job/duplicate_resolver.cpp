/*
 * Picks the name under which an item goes to the player and notices content that is already there.
 * The plain name and then its numbered forms are looked up through the transport. A taken name is
 * handed to a content test, such as SameContentAs builds, and the search ends at a free name, a
 * match or an obstacle. For a portable player the test reads a temporary copy, which is deleted
 * right after the comparison.
 */
#include "job/duplicate_resolver.h"

#include "job/destination_name.h"
#include "platform/xp_path.h"
#include "platform/xp_temp.h"

namespace {
// Deletes a file only when its path begins with the private temporary folder; an empty path or an
// unknown folder deletes nothing. Callers can therefore pass the result of a fetch without testing
// it first.
void DeleteFetchedCopy(const XpString& path) {
    XpString folder = XpGetPrivateTempFolder();
    if (!path.IsEmpty() && !folder.IsEmpty() && path.Left(folder.Length()) == folder)
        XpFileOperation::DeleteFile(path, false, nullptr);
}

// A local copy of the player's file, or empty.
XpString FetchCopy(ITransport& transport, const XpString& candidate, const XpString& ext,
                   IXpFileOpProgressObserver* observer) {
    auto* fetch = dynamic_cast<ITransportFetch*>(&transport);
    if (!fetch) return XpString();
    transport.SetProgressObserver(nullptr);
    XpString candidateStem, fetched;
    SplitPath(candidate, nullptr, &candidateStem, nullptr);
    const bool ok = fetch->FetchToTemporaryFile(candidateStem + ext, fetched);
    transport.SetProgressObserver(observer);
    if (ok && IsFile(fetched)) return fetched;
    // A fetch that failed may still have filled in a path, so what it left is removed before the
    // empty result goes back.
    DeleteFetchedCopy(fetched);
    return XpString();
}

// What the transport can tell of a name: the reason where it offers one.
PlayerName LookUp(ITransport& transport, const XpString& candidate) {
    // Asked first, so that a lost player ends the search instead of having its answer about the
    // name taken for a free one.
    if (!transport.IsAvailable()) return PlayerName::PlayerLost;
    if (auto* files = dynamic_cast<ITransportFileSystem*>(&transport))
        return files->LookUpName(candidate);
    return transport.Exists(candidate) ? PlayerName::Taken : PlayerName::Free;
}
} // namespace

NameChoice ChooseDestinationName(ITransport& transport, XpString& destPath, bool portable,
                                 IXpFileOpProgressObserver* observer, const SameContentTest& isSame,
                                 int* counter) {
    if (destPath.IsEmpty() || destPath.Length() > kMaxPlayerPathLength || !isSame)
        return NameChoice::Failed;
    XpString dir, stem, ext;
    SplitPath(destPath, &dir, &stem, &ext);
    // With *counter at 3, the names 0 to 2 are not looked at. If 3 is taken by other content and 4
    // is free, destPath gets number 4 and *counter becomes 4.
    for (int n = counter && *counter > 0 ? *counter : 0; n < kNameCandidates; ++n) {
        XpString candidate = destPath;
        if (n > 0) {
            XpString text = stem;
            if (!AppendCounter(text, n)) return NameChoice::Failed;
            candidate = dir + text + ext;
        }
        switch (LookUp(transport, candidate)) {
        case PlayerName::Free:
            // destPath and *counter are written only for a free name; the other results leave both
            // as they were on entry.
            destPath = candidate;
            if (counter) *counter = n;
            return NameChoice::Free;
        case PlayerName::PlayerLost:
            return NameChoice::PlayerLost;
        case PlayerName::Unreadable:
            return NameChoice::Failed;
        case PlayerName::Taken:
            break;
        }
        bool same = false;
        if (portable) {
            const XpString fetched = FetchCopy(transport, candidate, ext, observer);
            same = !fetched.IsEmpty() && isSame(fetched);
            DeleteFetchedCopy(fetched);
        } else {
            same = isSame(candidate);
        }
        if (same) return NameChoice::AlreadyThere;
    }
    return NameChoice::Failed;
}

bool HoldsSameContent(ITransport& transport, const XpString& destPath,
                      const SameContentTest& isSame) {
    if (destPath.IsEmpty() || destPath.Length() > kMaxPlayerPathLength || !isSame) return false;
    XpString dir, stem, ext;
    SplitPath(destPath, &dir, &stem, &ext);
    for (int n = 0; n < kNameCandidates; ++n) {
        XpString text = stem;
        if (n > 0 && !AppendCounter(text, n)) return false;
        const XpString candidate = dir + text + ext;
        // The first gap ends the look: with the plain name and number 1 present but different and
        // number 2 missing, number 3 is not compared.
        if (!transport.Exists(candidate)) return false;
        if (isSame(candidate)) return true;
    }
    return false;
}

SameContentTest SameContentAs(const XpString& sendPath, bool isVideo, const JobServices& services) {
    // An empty test counts as none: ChooseDestinationName then answers Failed and HoldsSameContent
    // false.
    if (sendPath.IsEmpty()) return {};
    if (isVideo) {
        // The reader and the path are copied into the test, so it does not depend on services
        // living on.
        auto read = services.readVideoFacts;
        return [sendPath, read](const XpString& existing) {
            if (existing.IsEmpty() || !read) return false;
            return IsSameVideo(read(existing), read(sendPath));
        };
    }
    auto read = services.readPhotoFacts;
    return [sendPath, read](const XpString& existing) {
        if (existing.IsEmpty() || !read) return false;
        PhotoFacts there, sent;
        // The player's file is read first; if that fails, the sent one is not read and the answer
        // is false.
        return read(existing, there) && read(sendPath, sent) && IsSamePhoto(there, sent);
    };
}
