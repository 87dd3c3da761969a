/*
 * Decides at launch whether this process becomes the running exporter or passes its command line
 * on and ends. RunExporter takes the single-instance mutex, loads the UI strings and then either
 * hands off or checks the suite, creates the window and enters the event loop. The strings come
 * before that branch because both sides read texts from them: the handoff needs the main title,
 * the checks need their messages.
 */
#include "app/startup.h"

#include <signal.h>

#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

#include "app/about_box.h"
#include "app/handoff.h"
#include "app/host_browser.h"
#include "app/main_dialog.h"
#include "app/single_instance_mutex.h"
#include "job/suite_lookup.h"
#include "uistrings/ui_strings.h"

namespace {
constexpr const char* kMissingStrings = "Module required to start QZB Exporter for ZUMAPOD does "
                                        "not exist.\nRe-install QZB Exporter for ZUMAPOD.";
constexpr const char* kMissingStringsCaption = "QZB Exporter";

QString T(const wchar_t* key) {
    return QString::fromStdWString(UiString(key));
}

void ReportWindowStates(CMainDialog& window) {
    QObject::connect(&window, &CMainDialog::StatusChanged, [](const QString& text) {
        std::printf("status %s\n", text.toUtf8().constData());
        // Standard output to a pipe is block-buffered, so without the flush a reader would get the
        // line late.
        std::fflush(stdout);
    });
    QObject::connect(&window, &CMainDialog::ExportStarted, [](int items) {
        std::printf("added %d\n", items);
        std::fflush(stdout);
    });
    // As a child of the window the timer is destroyed with it, so the captured reference is not
    // used after that.
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, [&window] {
        static WindowState last = WindowState::Closing;
        // Forces a report on the first timeout even if the window is then Closing, the value
        // `last` starts with.
        static bool first = true;
        const WindowState now = window.State();
        if (first || now != last) {
            std::printf("state %s\n", WindowStateName(now));
            // Where the pictures and the mode buttons stand, in the window.
            for (const char* name :
                 {"picture", "icon", "compactButton", "normalButton", "settingsButton"})
                if (const QWidget* w = window.findChild<QWidget*>(QLatin1String(name)))
                    std::printf("geometry %s %d %d %d %d\n", name, w->x(), w->y(), w->width(),
                                w->height());
            std::fflush(stdout);
        }
        first = false;
        last = now;
    });
    // A state entered and left between two polls is not printed.
    poll->start(50);
}

void ShowStartupMessage(const wchar_t* key) {
    QMessageBox box(QMessageBox::Warning, T(L"Main screen/MainTitle"), T(key), QMessageBox::Ok);
    box.exec();
}
} // namespace

// The first failure hides later ones: with no browser found, the version and the converter are not
// looked at.
const wchar_t* StartupCheckFailure() {
    if (!FindHostBrowser()) return L"Dialog/DiaNotQZB";
    if (!CheckSuiteVersion()) return L"Dialog/DiaQZBVersionErr";
    if (!CheckConverterComponent()) return L"Dialog/DiaLowQZBVersion";
    return nullptr;
}

int RunExporter(int argc, char** argv) {
    // A write to a pipe or socket whose reader has gone now fails with EPIPE instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("qzb-exporter %s\n", ProgramVersion());
        return 0;
    }
    const std::string commandLine = CommandLineFromArguments(argc, argv);

    CSingleInstanceMutex mutex;
    const bool first = mutex.Acquire(kSingleInstanceName);

    if (LoadUiStrings() < 0) {
        // No QApplication exists yet on this path and a message box needs one. The texts are built
        // in, as the string file could not supply them.
        QApplication app(argc, argv);
        QMessageBox box(QMessageBox::Critical, kMissingStringsCaption, kMissingStrings,
                        QMessageBox::Ok);
        box.exec();
        return 0;
    }

    if (!first) {
        HandOffCommandLine(commandLine, UiString(L"Main screen/MainTitle"));
        return 0;
    }

    // Only the first instance removes a handoff left by an earlier run.
    DeleteHandoffFile();
    const XpString kept = FromNarrow(commandLine);

    QApplication app(argc, argv);
    // Closing a window must not end the event loop by itself; the window's Closed signal does that
    // below.
    QApplication::setQuitOnLastWindowClosed(false);
    if (const wchar_t* failure = StartupCheckFailure()) {
        ShowStartupMessage(failure);
        return 0;
    }

    // Never freed: a thread still running at exit must not meet a destroyed window.
    static CMainDialog* window = nullptr;
    window = new CMainDialog(kept);
    QObject::connect(window, &CMainDialog::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
    window->CreateJob();
    // Tests follow the window through its states on standard output.
    if (!qEnvironmentVariableIsEmpty("QZB_EXPORTER_REPORT")) ReportWindowStates(*window);
    // Runs after the report is connected, so status changes made here are printed too.
    window->Initialise();
    app.exec();
    mutex.Release();
    return 0;
}
