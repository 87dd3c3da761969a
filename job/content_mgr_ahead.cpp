// Photos prepared ahead on the pool while the current item is written, and
// photos found on the player from their source's tags before anything of
// them is decoded.
#include "job/content_mgr.h"
#include "job/destination_name.h"

// Prepares photos on the pool before their turn and spots those the player already holds without
// decoding them. LookAhead picks queued photos, reads their facts, compares them with the player
// and submits the rest under their serials. PreparePhoto later takes the current photo from the
// pool by its serial, or answers AlreadyThere; CopyKnownDuplicate then handles that case and
// prepares the photo after all if it has gone. The facts of the current item belong to the worker
// and need no lock, whereas results for m_current are written back under the item lock.
CPreparationPool::Task CContentMgr::PhotoTask() const {
    // The width is copied, so a task keeps the one it was made with. The services are held by
    // reference and must outlive the task.
    const int width = m_photoWidth;
    const JobServices& services = m_services;
    return [&services, width](ContentItem& item) {
        if (width == 0) return services.prepareOriginalPhoto && services.prepareOriginalPhoto(item);
        item.usePrepared = 1;
        return services.resizePhoto && services.resizePhoto(item, width);
    };
}

std::optional<PhotoFacts> CContentMgr::PreparedFacts(const ContentItem& item) const {
    PhotoFacts facts;
    if (!m_services.readPreparedPhotoFacts ||
        !m_services.readPreparedPhotoFacts(item.sourcePath, m_photoWidth, facts))
        return std::nullopt;
    return facts;
}

// False also covers what could not be checked, such as an absent transport, a portable player or a
// photo without a destination; the photo is then prepared as usual.
bool CContentMgr::IsOnPlayer(const ContentItem& item, const PhotoFacts& facts,
                             PlayerFactsSeen* seen) {
    ITransport* transport = m_transport;
    if (!transport || !transport->IsAvailable()) return false;
    // A portable player's file is compared from a fetched copy: only once,
    // at the item's transfer.
    int portable = 0;
    transport->IsPortableDevice(portable);
    if (portable == 1) return false;
    PlayerDestination destination;
    if (!m_planner.Plan(item.sourcePath, SendKind::Photo, m_host.DeviceLocationText(), destination))
        return false;
    const XpString path = destination.path;
    auto read = m_services.readPhotoFacts;
    auto same = [&facts, &read, seen](const XpString& existing) {
        PhotoFacts there;
        if (!read || !read(existing, there)) return false;
        // Recorded even when the photos differ, so that SameContentOfCurrent can answer for this
        // file later without reading it again.
        if (seen) (*seen)[existing.ToStd()] = there;
        return IsSamePhoto(there, facts);
    };
    return HoldsSameContent(*transport, path, same);
}

// When a photo's facts are known the test compares facts and ignores sendPath, so it works before
// a prepared file exists. Videos, and photos without facts, are left to SameContentAs.
SameContentTest CContentMgr::SameContentOfCurrent(const XpString& sendPath) const {
    const ContentItem item = CurrentItem();
    if (item.isVideo || !m_currentFacts)
        return SameContentAs(sendPath, item.isVideo != 0, m_services);
    auto read = m_services.readPhotoFacts;
    const PhotoFacts facts = *m_currentFacts;
    // The player's files looked at ahead are not read again.
    return [facts, read, seen = m_currentPlayerFacts](const XpString& existing) {
        auto it = seen.find(existing.ToStd());
        if (it != seen.end()) return IsSamePhoto(it->second, facts);
        PhotoFacts there;
        return read && read(existing, there) && IsSamePhoto(there, facts);
    };
}

void CContentMgr::LookAhead() {
    if (!m_pool->PreparesAhead()) return;
    // As many ahead as the threads can work on, and as many again waiting.
    const size_t ahead = 2 * static_cast<size_t>(m_pool->Threads());
    std::vector<QueuedItem> next;
    {
        XpLockGuard lock(m_queueLock);
        size_t seen = 0;
        for (QueuedItem& q : m_queue) {
            // Skipped entries count too: with 3 threads the look covers the first 6 entries, and
            // if 2 of them are videos at most 4 photos are chosen.
            if (++seen > ahead) break;
            if (q.lookedAhead || q.item.isVideo || q.item.invalid) continue;
            q.lookedAhead = true;
            // A copy is worked on because the tag reads and the look at the player run without the
            // queue lock. The results are matched to the queue again by serial, as the entry may
            // be gone by then.
            next.push_back(q);
        }
    }
    const CPreparationPool::Task task = PhotoTask();
    for (QueuedItem& q : next) {
        q.facts = PreparedFacts(q.item);
        // Costs a tag read, no decode.
        const bool there = q.facts && IsOnPlayer(q.item, *q.facts, &q.playerFacts);
        bool stillQueued = false;
        {
            XpLockGuard lock(m_queueLock);
            for (QueuedItem& queued : m_queue)
                if (queued.serial == q.serial) {
                    queued.facts = q.facts;
                    queued.factsRead = true;
                    queued.onPlayer = there;
                    queued.playerFacts = q.playerFacts;
                    stillQueued = true;
                }
        }
        if (!stillQueued || there) continue; // taken away by a stop meanwhile, or not needed
        const uint64_t bytes = m_services.preparationMemory
                                   ? m_services.preparationMemory(q.item.sourcePath, m_photoWidth)
                                   : 0;
        m_pool->Submit(q.serial, q.item, bytes, task);
    }
}

CContentMgr::PrepareResult CContentMgr::PreparePhoto(ContentItem& item) {
    // A photo not found during the look ahead is checked once more, since an earlier item of this
    // run may have put the same photo on the player meanwhile.
    if (m_currentFacts && (m_currentOnPlayer || IsOnPlayer(item, *m_currentFacts))) {
        m_pool->Drop(m_currentSerial); // prepared ahead before it came to be there
        LookAhead();
        return PrepareResult::AlreadyThere;
    }
    const CPreparationPool::Task task = PhotoTask();
    // A photo the look ahead never reached, such as the first of a run, is submitted now, before
    // LookAhead spends time on later ones.
    if (m_pool->PreparesAhead() && !m_pool->IsQueued(m_currentSerial)) {
        const uint64_t bytes = m_services.preparationMemory
                                   ? m_services.preparationMemory(item.sourcePath, m_photoWidth)
                                   : 0;
        m_pool->Submit(m_currentSerial, item, bytes, task);
    }
    LookAhead();
    const bool ok = m_pool->Take(m_currentSerial, item, task);
    // The value does not matter here: ConvertAndCopy and CopyOriginal both check for abandonment
    // before they use it.
    if (WorkerAbandoned()) return PrepareResult::Failed;
    {
        std::lock_guard<std::mutex> lock(m_itemLock);
        m_current.usePrepared = item.usePrepared;
        m_current.preparedPath = item.preparedPath;
    }
    return ok ? PrepareResult::Prepared : PrepareResult::Failed;
}

CContentMgr::TransferResult CContentMgr::CopyKnownDuplicate() {
    const TransferResult result = CopyContent(Known::Duplicate);
    if (result != TransferResult::NotThere) return result;
    m_currentOnPlayer = false;
    m_currentPlayerFacts.clear(); // the player changed since it was looked at
    ContentItem item = CurrentItem();
    item.usePrepared = m_photoWidth == 0 ? 0 : 1;
    m_pool->Drop(m_currentSerial);
    const bool ok = m_pool->Take(m_currentSerial, item, PhotoTask());
    if (WorkerAbandoned()) return TransferResult::Abort;
    {
        std::lock_guard<std::mutex> lock(m_itemLock);
        m_current.usePrepared = item.usePrepared;
        m_current.preparedPath = item.preparedPath;
    }
    // Sent this time as a photo not known to be on the player. Should NotThere come back again,
    // FinishItem treats it as a failed write.
    return ok ? CopyContent() : TransferResult::Failed;
}
