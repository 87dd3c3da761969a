// The export job: a queue of content items worked off one by one on the
// job's own worker, each prepared, written to the player and reported to the
// host as events of the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "device/itransport.h"
#include "job/content_item.h"
#include "job/converter_listener.h"
#include "job/counting_text.h"
#include "job/destination_plan.h"
#include "job/duplicate_resolver.h"
#include "job/event_driven_thread.h"
#include "job/ijob_host.h"
#include "job/job_event.h"
#include "job/job_services.h"
#include "job/preparation_pool.h"
#include "job/time_estimate.h"
#include "platform/xp_file_operation.h"
#include "platform/xp_sync.h"

class CContentMgr : public CEventDrivenThread,
                    public IXpFileOpProgressObserver,
                    public IConverterListener {
public:
    // The host outlives the job. stopRequested and browserRunning are the
    // host's values at construction.
    CContentMgr(IJobHost& host, JobServices services, bool stopRequested = false,
                bool browserRunning = false);
    // Stops the worker itself (500 ms, as the host does at close).
    ~CContentMgr() override;

    // Called by the host on its own thread.
    void SetExportParameters(const ExportSettings& settings, ITransport* transport);
    bool AddContent(const ContentItem& item);
    uint16_t GetTotalCount() const { return m_total.load(); }
    int IsConverterReady() const { return m_converterReady ? 1 : 0; }
    void SetProgressPosition(int position);
    int SetPlayerFound(bool found);
    void SetUseNewEstimate(int useNew);
    int SetFolderName(const wchar_t* name);
    void ClearPending();
    void RequestStop(int value);
    void CancelCurrent();
    // On the host's thread, when the host handles a ConversionRequest.
    void StartConversionOnUiThread();
    void CheckHostRunning();
    bool IsHostRunning() const { return m_hostRunning.load(); }

    // Converter events and progress, on the converter's thread.
    void OnConverterEvent(HRESULT code) override;
    void OnConverterProgress(int percent) override;

    // Send progress, on the worker.
    int OnProgress(double percent) override;

    // Outcome of the last run, for hosts that report it (a command line).
    int WrittenCount() const { return m_written.load(); }

protected:
    WorkerNext OnThreadStart() override;
    AlreadyRunning OnAlreadyRunning() override;
    WorkerNext OnStopEvent() override;
    void OnEvent(int index) override;
    void OnTimeout() override {}
    void OnForcedTermination() override {}

private:
    enum class PrepareResult { ConversionStarted, Prepared, AlreadyThere, Failed, Abort };
    // NotThere: a photo taken for one on the player is not there after all.
    enum class TransferResult { Written, AlreadyThere, NotThere, Failed, Abort };
    // Whether the item was found on the player before it was prepared.
    enum class Known { Nothing, Duplicate };

    // A queued item, known to the preparation pool by its serial.
    struct QueuedItem {
        ContentItem item;
        uint64_t serial = 0;
        bool lookedAhead = false; // checked against the player, prepared ahead unless there
        bool factsRead = false;
        bool onPlayer = false;                          // found there when it was looked ahead at
        std::map<std::wstring, PhotoFacts> playerFacts; // the player's files read then
        std::optional<PhotoFacts> facts; // what its prepared photo will carry, when known
    };
    // Who reports a counting text: the converter's thread must never wait for the host.
    enum class TextFrom { Worker, Converter };
    // How an item's failure text reaches the host.
    enum class Delivery { Sent, Posted };

    // Items.
    void HandleContent();
    // What both steps check first: null when a stop was asked for or the
    // player is gone (then marked lost), and the run ends.
    ITransport* TransportForStep();
    ContentItem CurrentItem() const;
    PrepareResult PrepareItem();
    void ConvertAndCopy();
    void CopyOriginal();
    void FinishItem(TransferResult result, Delivery failureText);
    void ItemFailed(ItemOutcome outcome, const char* key, Delivery delivery);
    void ItemDone(ItemOutcome outcome); // reports it and goes on with the next
    void AbortRun();
    void DeleteTemporaryFiles();
    void DeleteTemporaryFilesOf(const ContentItem& item);
    void NextItem();

    // Photos prepared ahead, and found on the player before they are prepared.
    CPreparationPool::Task PhotoTask() const;
    std::optional<PhotoFacts> PreparedFacts(const ContentItem& item) const;
    void LookAhead();
    // The current photo's preparation, from the pool (false: failed). Nothing
    // is prepared when the photo is on the player already: then AlreadyThere.
    PrepareResult PreparePhoto(ContentItem& item);
    // The transfer of a photo found on the player before it was prepared;
    // prepared and sent after all when it is not there any more.
    TransferResult CopyKnownDuplicate();
    // The facts of the player's files a look has read, by path.
    using PlayerFactsSeen = std::map<std::wstring, PhotoFacts>;
    bool IsOnPlayer(const ContentItem& item, const PhotoFacts& facts,
                    PlayerFactsSeen* seen = nullptr);
    SameContentTest SameContentOfCurrent(const XpString& sendPath) const;

    // Transfer (free space, destination, duplicates, send).
    TransferResult CopyContent(Known known = Known::Nothing);
    TransferResult FailureOf(HRESULT hr);
    // Lets another export have the player once this run has ended.
    void ReleasePlayer();

    // Texts and reports.
    XpString Text(const char* key) const;
    void UpdateCountingText(CountingActivity activity, int percent, TextFrom from);
    void SendStatus(const XpString& text);
    void PostStatus(const XpString& text);
    int Pending() const;
    int ItemProgressPosition() const; // (total - pending) x 100
    PendingLoad PendingLoadOfQueue() const;

    IJobHost& m_host;
    JobServices m_services;
    std::atomic<ITransport*> m_transport{nullptr};
    IConvert* m_converter = nullptr;
    bool m_converterReady = false;
    std::shared_ptr<CJobEvent> m_conversionDone;
    std::atomic<bool> m_conversionSucceeded{false};
    std::atomic<bool> m_conversionActive{false}; // converter events count only while set

    // The queue, guarded by the queue lock with the run's arming.
    mutable XpCriticalSection m_queueLock;
    std::list<QueuedItem> m_queue;
    uint64_t m_nextSerial = 1;
    std::atomic<uint16_t> m_total{0};
    bool m_armed = false;
    bool m_ending = false; // the worker decided to end; a new Start waits for it

    // The item in progress: written by the worker (and by the conversion
    // start while the worker waits), read by CancelCurrent under the item lock.
    mutable std::mutex m_itemLock;
    ContentItem m_current;
    std::atomic<int> m_currentKey{-1};
    int m_itemIndex = 0;                      // of the item in progress, from 1; the worker's own
    uint64_t m_currentSerial = 0;             // the worker's own
    std::optional<PhotoFacts> m_currentFacts; // the worker's own
    bool m_currentOnPlayer = false;           // the worker's own
    std::map<std::wstring, PhotoFacts> m_currentPlayerFacts; // the worker's own

    std::atomic<int> m_stopRequested{0};
    std::atomic<bool> m_outOfSpace{false};
    std::atomic<bool> m_playerBusy{false};
    std::atomic<bool> m_playerLost{false};
    std::atomic<int> m_written{0};
    std::atomic<bool> m_hostRunning{false};

    std::atomic<int> m_photoWidth{0}; // of the run's settings
    CDestinationPlanner m_planner;
    CTimeEstimate m_estimate;
    std::atomic<bool> m_useNewEstimate{false};
    double m_lastCopyPercent = -1.0;
    std::unique_ptr<CPreparationPool> m_pool; // last: its threads go first
};
