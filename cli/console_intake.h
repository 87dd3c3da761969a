// The intake's host on a console: a list is taken once, for a run that
// starts at once, and a refusal is told on the console.
#pragma once

#include "cli/progress_line.h"
#include "device/itransport.h"
#include "job/content_intake.h"
#include "job/content_item.h"

class CContentMgr;

class CConsoleIntake final : public IContentIntakeHost {
public:
    // settings: the run's settings, photo box and video limits filled in.
    CConsoleIntake(CContentMgr& job, ITransport& transport, ContentListOptions options,
                   ExportSettings settings, CProgressLine& progress)
        : m_job(job), m_transport(transport), m_options(std::move(options)),
          m_settings(std::move(settings)), m_progress(progress) {}

    bool Started() const { return m_started; }
    int HandedOver() const { return m_handedOver; }

    bool IsReadyForInput() override { return true; }
    bool IsJobRunning() override { return m_started; }
    int TotalCount() override;
    ContentListOptions ListOptions() override { return m_options; }
    void SetSettingsEnabled(bool) override {}
    void StartExport(ContentItems& items) override;
    void ShowNotice(const char* key, bool formatWithLimit) override;

private:
    CContentMgr& m_job;
    ITransport& m_transport;
    ContentListOptions m_options;
    ExportSettings m_settings;
    CProgressLine& m_progress;
    bool m_started = false;
    int m_handedOver = 0;
};
