/*
 * Queues a list's items in the job, gives it the settings and the transport and then starts it,
 * leaving a flag and a count from which the caller learns how the run began.
 */
#include "cli/console_intake.h"

#include "job/content_mgr.h"
#include "job/job_texts.h"
#include "uistrings/ui_strings.h"

namespace {
std::string Text(const char* key, std::initializer_list<int64_t> args) {
    const XpString pattern = UiString(FromNarrow(key).Data());
    return ToUtf8(FormatJobText(pattern, args).ToView());
}
} // namespace

int CConsoleIntake::TotalCount() {
    return m_job.GetTotalCount();
}

void CConsoleIntake::StartExport(ContentItems& items) {
    const int count = static_cast<int>(items.size());
    m_progress.Message(Text("Main screen/MainToAdd", {count}));
    for (auto& [key, item] : items)
        m_job.AddContent(item);
    items.clear();
    m_handedOver += count;
    m_job.SetFolderName(m_settings.folderName.Data());
    m_job.SetExportParameters(m_settings, &m_transport);
    // A job already running counts as started too, so a false from Start() alone is no refusal.
    m_started = m_job.Start() || m_job.IsRunning();
}

void CConsoleIntake::ShowNotice(const char* key, bool formatWithLimit) {
    if (formatWithLimit)
        m_progress.Message(Text(key, {kMaxContentsPerRun}));
    else
        m_progress.Message(Text(key, {}));
}
