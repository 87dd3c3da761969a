// The handoff of a second start's command line to the running exporter: the
// second instance writes it into the handoff file and sends the running
// window a message; the first instance reads the file, takes the command and
// deletes the file before it answers.
#pragma once

#include <string>

#include "platform/xp_string.h"

inline constexpr const wchar_t* kHandoffFileName = L"TolmQZBZPExporterTemp.dat";
inline constexpr const wchar_t* kBrowserInputPrefix = L"/browser /input";

// The user's application-data folder: $XDG_DATA_HOME, else ~/.local/share.
XpString ApplicationDataFolder();
XpString HandoffFilePath();

// The command line as the host browser gives it: the arguments joined by one
// space, each that is not a switch ("/" and letters) in double quotes.
std::string CommandLineFromArguments(int argc, const char* const* argv);
bool BeginsWithBrowserInput(const XpString& command);

enum class HandoffResult {
    Delivered, // the running window took the file and answered
    EmptyCommand,
    NoWindow, // no window with the title answers
    Pending,  // an earlier handoff was still not handled after the wait
    WriteFailed,
    NoAnswer, // the window did not answer; the file was taken back
};

struct HandoffWaits {
    int turnMs = 30000;    // for the other second starts before this one
    int pendingMs = 10000; // for a handoff file still waiting to be handled
    int answerMs = 60000;  // for the window's answer
};

// The second instance's part. Second starts take turns; one that finds a
// handoff file waits for it to be handled instead of dropping its command.
HandoffResult HandOffCommandLine(const std::string& commandLine, const XpString& windowTitle,
                                 const HandoffWaits& waits = {});

// What the first instance's window offers the handoff.
class IHandoffReceiver {
public:
    virtual ~IHandoffReceiver() = default;
    virtual bool IsPlayerReady() = 0;
    virtual bool IsSettingsDialogOpen() = 0;
    virtual void TakeBrowserInputCommand(const XpString& command) = 0;
};

// The first instance's part, on the handoff message: the command goes to the
// receiver when a player is ready, the settings dialog is closed and it
// begins with "/browser /input"; the file is deleted in every case.
void OnHandoffMessage(IHandoffReceiver& receiver);
// Only the process that becomes the first instance removes a file left by an
// earlier run.
void DeleteHandoffFile();
