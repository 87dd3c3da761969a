// What the window shows: the status line, the temporary messages that revert
// by themselves, the state pictures and the label groups.
#include <QRandomGenerator>
#include <QTimer>

#include "app/main_dialog.h"
#include "app/state_picture.h"
#include "job/content_list_reader.h"
#include "job/job_texts.h"
#include "uistrings/ui_strings.h"

namespace {
constexpr int kStatusLimit = 1024;
constexpr int kJobTextLimit = 261;
} // namespace

// Compares with what the label holds, so a repeated text neither sets the label again nor emits
// StatusChanged.
void CMainDialog::SetStatusText(const XpString& text) {
    const QString next = QString::fromStdWString(text.Left(kStatusLimit).ToStd());
    if (m_controls.status->text().left(kStatusLimit) == next) return;
    m_controls.status->setText(next);
    emit StatusChanged(next);
}

void CMainDialog::SetAnimationsCrossFade(int ms, int limitMs) {
    m_controls.picture->SetCrossFade(ms, limitMs);
    m_controls.icon->SetCrossFade(ms, limitMs);
}

// Shows a message with frame 4 and starts the two timed steps that take it back. While
// m_noticeDelay is not zero, ChooseFrames leaves frame 4 alone as long as the player is ready and
// the browser runs.
void CMainDialog::ShowNotice(const char* key, bool formatWithLimit) {
    SetAnimationsCrossFade(m_writing ? 200 : 500, 1000);
    m_showingResult = false;
    XpString text = UiString(FromNarrow(key).Data());
    if (formatWithLimit) text = FormatJobText(text, {kMaxContentsPerRun});
    m_statusText = text.Left(kStatusLimit);
    SetStatusText(m_statusText);
    m_controls.picture->SetFrame(4);
    m_controls.icon->SetFrame(4);
    m_noticeDelay = 2000;
    m_restoreDelay = 100;
    m_noticeToken =
        static_cast<int>(QRandomGenerator::global()->generate() & 0x7FFFFFFF) ^ (m_noticeToken + 1);
    StartRestoreSteps(m_noticeToken);
}

void CMainDialog::StartRestoreSteps(int token) {
    // Both steps run on the window's thread; a newer message's token ends an
    // older message's steps without touching what the newer one set.
    QTimer::singleShot(qMax(0, m_noticeDelay), this, [this, token] {
        if (token != m_noticeToken) return;
        // Must be zero before ChooseFrames, which would otherwise return early and leave the
        // notice's frame standing.
        m_noticeDelay = 0;
        ChooseFrames();
        // Started from inside the first step, so the idle or job text returns about 2000 + 100 ms
        // after the notice appeared.
        QTimer::singleShot(qMax(0, m_restoreDelay), this, [this, token] {
            // Checked again because another notice may have come up during the second wait.
            if (token != m_noticeToken) return;
            // A result on display or a requested stop keeps its own text.
            if (m_showingResult || m_stopRequested) return;
            XpString text;
            if (m_writing)
                text = m_jobText;
            else if (m_playerReady)
                text = UiString(L"Main screen/MainDandD");
            else
                text = UiString(L"Main screen/MainConectToPC");
            m_statusText = text.Left(kStatusLimit);
            SetStatusText(m_statusText);
            m_restoreDelay = 0;
        });
    });
}

// The order of the tests is their priority. A player that is not ready gives frame 0 even during a
// run, and a failed run gives frame 4 even while m_writing is still set. Once m_browserGone is set
// the pictures no longer change.
void CMainDialog::ChooseFrames() {
    int frame;
    if (m_browserGone) return;
    if (!m_playerReady) {
        frame = 0;
    } else if (!m_browserRunning) {
        frame = 5;
    } else if (m_noticeDelay != 0) {
        return;
    } else if (m_runFailed) {
        frame = 4;
    } else if (m_writing) {
        // Reads the frame still shown, so it has to come before SetFrame below: leaving frame 4
        // takes 1000 ms, coming from another frame 3500 ms.
        SetAnimationsCrossFade(m_controls.picture->Frame() == 4 ? 1000 : 3500, 1000);
        frame = 2;
    } else {
        frame = 1;
    }
    m_controls.picture->SetFrame(frame);
    m_controls.icon->SetFrame(frame);
}

void CMainDialog::UpdatePhotoSizeLabel() {
    // Values other than 0 and 1 count as the original size.
    const wchar_t* key = m_settings.photoSize == 0   ? L"Main screen/SizeQVGA"
                         : m_settings.photoSize == 1 ? L"Main screen/SizeVGA"
                                                     : L"Main screen/SizeOriginal";
    const QString text = QString::fromStdWString(UiString(key));
    if (m_controls.photoSize->text() != text) m_controls.photoSize->setText(text);
}

void CMainDialog::ShowLabelGroups() {
    auto& c = m_controls;
    c.photoSize->setVisible(m_photoSupported);
    c.photoFolder->setVisible(m_photoSupported);
    c.photoCaption->setVisible(m_photoSupported);
    c.videoSize->setVisible(m_videoSupported);
    c.videoFolder->setVisible(m_videoSupported);
    c.videoCaption->setVisible(m_videoSupported);
    update();
}

void CMainDialog::HideLabelGroups() {
    auto& c = m_controls;
    for (QWidget* w : {static_cast<QWidget*>(c.photoSize), static_cast<QWidget*>(c.photoFolder),
                       static_cast<QWidget*>(c.photoCaption), static_cast<QWidget*>(c.videoSize),
                       static_cast<QWidget*>(c.videoFolder), static_cast<QWidget*>(c.videoCaption)})
        w->hide();
    update();
}

// Applies one numbered report to the window. CWindowJobHost::Apply names the same numbers in its
// own enum, so a code changed here must change there too; an unlisted code is ignored. For the
// flags, a value other than 0 means true.
void CMainDialog::OnJobStateReport(int code, int value, const XpString& text) {
    switch (code) {
    case 0:
        m_writing = value != 0;
        break;
    case 1:
        m_runOpen = value != 0;
        break;
    case 2:
        m_stopRequested = value != 0;
        break;
    case 3:
        m_runFailed = value != 0;
        break;
    case 4:
        m_controls.settings->setEnabled(false);
        break;
    case 5:
        m_controls.settings->setEnabled(true);
        break;
    case 6:
        break; // the bar's step is always one unit here
    case 7:
        m_controls.progress->setValue(0);
        break;
    case 9:
    case 10:
        // Keeps the cut text in m_statusText as well, so the member and the label agree.
        m_statusText = text.Left(kStatusLimit);
        SetStatusText(m_statusText);
        break;
    case 14:
        // Paints at once, unlike update(), which waits for the event loop.
        repaint();
        break;
    case 15:
        ChooseFrames();
        break;
    case 20:
        m_playerReady = value != 0;
        break;
    case 22:
        // Only stored, not shown: the second restore step puts it back after a notice that
        // interrupted the writing.
        m_jobText = text.Left(kJobTextLimit);
        break;
    default:
        break;
    }
}
