// One item after the other, on the worker: take it, prepare it, have it
// written, report it.
#include <algorithm>
#include <climits>

#include "job/content_mgr.h"
#include "platform/clogger.h"
#include "platform/xp_clock.h"
#include "platform/xp_path.h"

namespace {
// Works the queue off on the worker, one item for each signal of event 1. HandleContent takes the
// front item, publishes it as m_current and passes it to ConvertAndCopy or CopyOriginal; both
// prepare it, have it copied and hand the result to FinishItem. ItemDone reports the outcome and
// signals the next item, whereas AbortRun reports it, empties the queue and signals the stop. An
// empty queue ends the run as well.
int64_t NowMs() {
    return static_cast<int64_t>(XpTickCountMs());
}
} // namespace

void CContentMgr::HandleContent() {
    QueuedItem queued;
    bool taken = false;
    {
        XpLockGuard lock(m_queueLock);
        if (!m_queue.empty()) {
            queued = std::move(m_queue.front());
            m_queue.pop_front();
            taken = true;
        }
    }
    const ContentItem& item = queued.item;
    if (!taken) {
        ClearPending();
        SignalStop();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_itemLock);
        m_current = item;
        // Set together with the item, so that CancelCurrent, which takes the same lock, sees this
        // item whole or not at all.
        m_currentKey = item.key;
    }
    m_currentSerial = queued.serial;
    m_currentOnPlayer = queued.onPlayer;
    m_currentPlayerFacts = std::move(queued.playerFacts);
    // Once the look ahead has read the facts its answer stands, even if it found none, which
    // spares a second failing read. A photo it did not reach is read now.
    m_currentFacts =
        queued.factsRead || item.isVideo || item.invalid ? queued.facts : PreparedFacts(item);
    // The item has already left the queue, so with 5 in total and 2 still pending it is number 3.
    m_itemIndex = m_total - Pending();
    m_host.SendEvent(ItemStarted{m_itemIndex, m_total.load(),
                                 item.isVideo ? ItemKind::Video : ItemKind::Photo,
                                 GetFileName(item.sourcePath)});
    if (item.invalid) {
        SendStatus(Text("Main screen/MainTypeErr"));
        ItemDone(ItemOutcome::Invalid);
        return;
    }

    const int64_t start = NowMs();
    m_estimate.OnItemStart();
    if (item.isVideo) {
        XpString still;
        // A missing still does not fail the video: the path is cleared of whatever the call left
        // in it, and the item goes on with an empty companion path.
        if (!m_services.makeThumbnail ||
            !m_services.makeThumbnail(item.sourcePath, item.wide != 0, still))
            still.Clear();
        {
            std::lock_guard<std::mutex> lock(m_itemLock);
            m_current.companionPath = still;
        }
        ConvertAndCopy();
    } else if (m_photoWidth == 0) {
        CopyOriginal();
    } else {
        ConvertAndCopy();
    }
    if (WorkerAbandoned()) return;

    const int64_t extra = m_estimate.OnItemFinished(NowMs() - start, item.isVideo != 0);
    ZP_LOG(L"Current Extra Time = %d", static_cast<int>(std::min<int64_t>(extra, INT32_MAX)));
}

ITransport* CContentMgr::TransportForStep() {
    // The stop is checked first, so that a stopped run is not also marked as having lost its
    // player.
    if (m_stopRequested) return nullptr;
    ITransport* transport = m_transport;
    if (!transport || !transport->IsAvailable()) {
        m_playerLost = true;
        return nullptr;
    }
    return transport;
}

ContentItem CContentMgr::CurrentItem() const {
    std::lock_guard<std::mutex> lock(m_itemLock);
    return m_current;
}

CContentMgr::PrepareResult CContentMgr::PrepareItem() {
    ITransport* transport = TransportForStep();
    if (!transport) return PrepareResult::Abort;
    ContentItem item = CurrentItem();
    if (item.isVideo) {
        LookAhead(); // the photos after it are prepared while it converts
        UpdateCountingText(CountingActivity::ConvertingVideo, 0, TextFrom::Worker);
        // The reset must come before the request: the host may handle it, and even report a failed
        // start, before SendEvent returns, and a later reset would wipe out that signal and leave
        // the worker waiting.
        m_conversionDone->Reset();
        m_host.SendEvent(ConversionRequest{});
        return PrepareResult::ConversionStarted;
    }
    UpdateCountingText(CountingActivity::ResizingPhoto, 0, TextFrom::Worker);
    return PreparePhoto(item);
}

void CContentMgr::ConvertAndCopy() {
    {
        std::lock_guard<std::mutex> lock(m_itemLock);
        m_current.usePrepared = 1;
    }
    PrepareResult r = PrepareItem();
    if (WorkerAbandoned()) return;
    if (r == PrepareResult::ConversionStarted) {
        // Kept by the waiter itself: the wait may outlive a job given up on at close.
        std::shared_ptr<CJobEvent> done = m_conversionDone;
        done->Wait();
        if (WorkerAbandoned()) return;
        r = m_conversionSucceeded ? PrepareResult::Prepared : PrepareResult::Failed;
    }
    switch (r) {
    case PrepareResult::Prepared:
        FinishItem(CopyContent(), Delivery::Posted);
        break;
    case PrepareResult::AlreadyThere:
        FinishItem(CopyKnownDuplicate(), Delivery::Posted);
        break;
    case PrepareResult::Failed:
        DeleteTemporaryFiles();
        // A failure after a stop is reported as skipped, without an error text.
        if (m_stopRequested)
            ItemDone(ItemOutcome::Skipped);
        else
            ItemFailed(ItemOutcome::PreparationFailed, "Main screen/MainConvertErr",
                       Delivery::Posted);
        break;
    default:
        DeleteTemporaryFiles();
        AbortRun();
        break;
    }
}

void CContentMgr::CopyOriginal() {
    ContentItem item;
    {
        std::lock_guard<std::mutex> lock(m_itemLock);
        // Only a starting value: PreparePhoto writes usePrepared and preparedPath back from the
        // copy that the preparation worked on.
        m_current.usePrepared = 0;
        item = m_current;
    }
    const PrepareResult r = PreparePhoto(item);
    if (WorkerAbandoned()) return;
    if (r == PrepareResult::AlreadyThere) {
        FinishItem(CopyKnownDuplicate(), Delivery::Sent);
        return;
    }
    if (r != PrepareResult::Prepared) {
        DeleteTemporaryFiles();
        if (m_stopRequested)
            ItemDone(ItemOutcome::Skipped);
        else
            ItemFailed(ItemOutcome::PreparationFailed, "Main screen/MainCanntWrite",
                       Delivery::Posted);
        return;
    }
    FinishItem(CopyContent(), Delivery::Sent);
}

void CContentMgr::FinishItem(TransferResult result, Delivery failureText) {
    DeleteTemporaryFiles();
    switch (result) {
    case TransferResult::Written:
    case TransferResult::AlreadyThere:
        // An item already on the player counts as written too: 3 sent and 1 found there give 4.
        // The count is raised before ItemDone, which reports it.
        ++m_written;
        ItemDone(result == TransferResult::Written ? ItemOutcome::Written
                                                   : ItemOutcome::AlreadyThere);
        break;
    case TransferResult::Abort:
        AbortRun();
        break;
    case TransferResult::NotThere: // CopyKnownDuplicate sends it after all
    case TransferResult::Failed:
        if (m_stopRequested)
            ItemDone(ItemOutcome::Skipped);
        else
            ItemFailed(ItemOutcome::WriteFailed, "Main screen/MainCanntWrite", failureText);
        break;
    }
}

void CContentMgr::ItemFailed(ItemOutcome outcome, const char* key, Delivery delivery) {
    const XpString text = Text(key);
    if (delivery == Delivery::Sent)
        SendStatus(text);
    else
        PostStatus(text);
    ItemDone(outcome);
}

void CContentMgr::ItemDone(ItemOutcome outcome) {
    m_host.SendEvent(ItemFinished{m_itemIndex, outcome, m_written.load(), ItemProgressPosition()});
    NextItem();
}

void CContentMgr::AbortRun() {
    // The position is worked out while the queue is still filled; after ClearPending nothing would
    // be pending and it would jump to the total x 100.
    m_host.SendEvent(
        ItemFinished{m_itemIndex, ItemOutcome::EndsRun, m_written.load(), ItemProgressPosition()});
    // Emptied before the stop is signalled, because OnStopEvent takes items still pending as a
    // reason to continue the run.
    ClearPending();
    SignalStop();
    std::lock_guard<std::mutex> lock(m_itemLock);
    m_currentKey = -1;
}

void CContentMgr::NextItem() {
    // The signal is handled by this same worker once the current handler has returned, so the key
    // is back at -1 before the next item sets its own.
    Signal(1);
    std::lock_guard<std::mutex> lock(m_itemLock);
    m_currentKey = -1;
}
