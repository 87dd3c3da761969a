// Construction and the operations the host calls on its own thread.
#include "job/content_mgr.h"

#include "platform/xp_temp.h"

// Sets the job up, takes items and settings from the host, and withdraws work on request.
// AddContent queues each item under a serial but wakes the worker only once SetExportParameters
// has armed the queue, so items may be added before the settings. RequestStop records the stop and
// has ClearPending empty first the queue, then the pool; CancelCurrent deals with the one item
// already taken from the queue. Temporary files are deleted through DeleteTemporaryFilesOf, which
// the pool also calls for the items it is built to clean up after.
CContentMgr::CContentMgr(IJobHost& host, JobServices services, bool stopRequested,
                         bool browserRunning)
    : CEventDrivenThread(1, kInfiniteWait), m_host(host), m_services(std::move(services)),
      m_planner(m_services.readExifDate) {
    m_stopRequested = stopRequested ? 1 : 0;
    m_hostRunning = browserRunning;
    const int threads = m_services.preparationThreads > 0
                            ? m_services.preparationThreads
                            : CPreparationPool::ThreadsForThisMachine();
    // The callback uses this job from inside the pool; that holds because m_pool is the last
    // member and is therefore destroyed before the others.
    m_pool = std::make_unique<CPreparationPool>(
        threads, m_services.preparationBudget,
        [this](const ContentItem& item) { DeleteTemporaryFilesOf(item); });
    try {
        m_conversionDone = std::make_shared<CJobEvent>(CJobEvent::ResetMode::Automatic);
    } catch (...) {
        return; // no converter without its event
    }
    if (m_services.makeConverter) {
        IConvert* converter = m_services.makeConverter(*this);
        if (converter && converter->IsValid() >= 0) {
            m_converter = converter;
            m_converterReady = true;
        } else if (converter) {
            converter->Release();
        }
    }
}

CContentMgr::~CContentMgr() {
    // Our own handlers must not run while the object is being taken apart.
    StopAndWait(500);
    if (m_converter) m_converter->Release();
    if (m_services.keepAwake) m_services.keepAwake(false);
}

void CContentMgr::SetExportParameters(const ExportSettings& settings, ITransport* transport) {
    m_transport = transport;
    if (transport) transport->SetProgressObserver(this);
    m_photoWidth = settings.photoWidth;
    m_planner.SetFolderMode(settings.folderMode);
    // Arming comes last, so a worker that finds m_armed set also finds the transport, width and
    // folder mode in place.
    XpLockGuard lock(m_queueLock);
    m_armed = true;
}

bool CContentMgr::AddContent(const ContentItem& item) {
    XpLockGuard lock(m_queueLock);
    QueuedItem queued;
    queued.item = item;
    queued.serial = m_nextSerial++;
    m_queue.push_back(std::move(queued));
    m_total = static_cast<uint16_t>(m_total + 1);
    // False means only that no run was woken; the item stays queued.
    if (!m_armed) return false;
    Signal(1);
    return true;
}

void CContentMgr::SetProgressPosition(int position) {
    m_host.SendEvent(Progress{position});
}

int CContentMgr::SetPlayerFound(bool found) {
    m_playerLost = !found;
    return m_playerLost ? 1 : 0;
}

void CContentMgr::SetUseNewEstimate(int useNew) {
    m_useNewEstimate = useNew != 0;
}

int CContentMgr::SetFolderName(const wchar_t* name) {
    if (!name) return 0;
    m_planner.SetFolderName(name);
    return 1;
}

void CContentMgr::ClearPending() {
    {
        XpLockGuard lock(m_queueLock);
        m_queue.clear();
    }
    // Photos prepared ahead for the items taken away go with them.
    m_pool->DropAll();
}

void CContentMgr::RequestStop(int value) {
    // Set before the queue is emptied: a worker that finds nothing queued ends the run, and the
    // summary reads this value to tell a stop from a normal end.
    m_stopRequested = value;
    ClearPending();
}

void CContentMgr::CancelCurrent() {
    ContentItem item;
    {
        // Copied under the item lock so that stopping the converter and deleting files happen
        // without it. A key of -1 means that no item is in progress.
        std::lock_guard<std::mutex> lock(m_itemLock);
        if (m_currentKey == -1) return;
        item = m_current;
    }
    if (item.isVideo && m_converter) m_converter->Stop();
    DeleteTemporaryFilesOf(item);
}

void CContentMgr::CheckHostRunning() {
    m_hostRunning = m_host.IsHostBrowserRunning();
}

void CContentMgr::DeleteTemporaryFiles() {
    ContentItem item = CurrentItem();
    DeleteTemporaryFilesOf(item);
}

namespace {
// Only files the job made itself are deleted: they all live in the process's
// private temporary folder, and a source file is never one of them.
bool IsOwnTemporaryFile(const XpString& path, const XpString& sourcePath) {
    if (path.IsEmpty() || path == sourcePath) return false;
    XpString folder = XpGetPrivateTempFolder();
    if (folder.IsEmpty() || path.Length() <= folder.Length() ||
        path.Left(folder.Length()) != folder)
        return false;
    // A path such as folder/../photo begins with the folder yet leads out of it, so it is refused.
    return path.Find(L"/..") < 0 && IsFile(path);
}
} // namespace

void CContentMgr::DeleteTemporaryFilesOf(const ContentItem& item) {
    // Whatever the item's outcome, nothing of it stays behind.
    if (IsOwnTemporaryFile(item.preparedPath, item.sourcePath))
        XpFileOperation::DeleteFile(item.preparedPath, false, nullptr);
    if (IsOwnTemporaryFile(item.companionPath, item.sourcePath))
        XpFileOperation::DeleteFile(item.companionPath, false, nullptr);
}
