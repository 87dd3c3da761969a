// zpexport export: photos and videos to a player that mounts as a drive, the
// way the exporter's window writes them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console_host.h"
#include "cli/console_intake.h"
#include "cli/export_options.h"
#include "cli/input_walk.h"
#include "cli/list_writer.h"
#include "cli/player_lookup.h"
#include "cli/progress_line.h"
#include "cli/shown_name.h"
#include "cli/stop_signals.h"
#include "device/transport_factory.h"
#include "job/content_list_reader.h"
#include "job/content_mgr.h"
#include "job/job_services.h"
#include "job/player_capabilities.h"
#include "job/settings_rules.h"
#include "platform/xp_file.h"
#include "platform/xp_file_operation.h"
#include "platform/xp_temp.h"
#include "plist/content_info_xml.h"
#include "uistrings/ui_strings.h"

namespace {
constexpr int kExitAllWritten = 0;
constexpr int kExitSomeFailed = 1;
// Also the code for whatever ends the command before a run, through Fail(); usage errors have
// kExitUsage.
constexpr int kExitNothingWritten = 2;

int Fail(const std::string& message) {
    std::fprintf(stderr, "zpexport: %s\n", message.c_str());
    return kExitNothingWritten;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "zpexport export: %s\n%s", message.c_str(), kExportUsage);
    return kExitUsage;
}

// The player folder as the transports want it: absolute, links resolved, with its "/".
XpString PlayerLocation(const std::string& folder) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr),
                                                     &std::free);
    if (!real) return XpString();
    XpString location = FromNarrow(real.get());
    if (!IsDirectory(location)) return XpString();
    // /mnt/p becomes /mnt/p/, while the root folder already ends in a slash and is left as it is.
    if (location.IsEmpty() || location[location.Length() - 1] != L'/') location += L'/';
    return location;
}

enum class ListKind {
    NotAList,   // a file like any other
    List,       // a property list with the list's keys
    Unreadable, // a property list that cannot be read (too large, too deep, not XML)
};

// A list as the host browser writes it: a property list with the list's keys.
ListKind KindOfInput(const std::string& path, ContentInfoXml& doc) {
    // Opened without waiting, and only a regular file: a FIFO holds no list.
    XpFile file;
    if (file.Open(FromNarrow(path.c_str()), XpOpen_Read) != XpOk) return ListKind::NotAList;
    // Just the first 512 bytes decide whether the file is parsed at all, which spares photos and
    // videos the XML reader. A marker further in is not seen.
    char head[512];
    uint64_t n = 0;
    if (file.Read(head, sizeof head, &n) != XpOk && n == 0) return ListKind::NotAList;
    file.Close();
    const std::string start(head, static_cast<size_t>(n));
    if (start.find("<?xml") == std::string::npos && start.find("<plist") == std::string::npos)
        return ListKind::NotAList;
    const XpResult r = doc.Load(FromNarrow(path.c_str()));
    if (r != XpOk) {
        // XML that is no property list is a file; a property list that
        // cannot be read is a list refused.
        const bool plist = start.find("<plist") != std::string::npos ||
                           start.find("<!DOCTYPE plist") != std::string::npos;
        // An SVG with an XML header but no plist mark ends as an ordinary file; a file with the
        // mark that fails for another reason than XpErr_PlistBadFormat is reported, rather than
        // passed on as an ordinary file.
        return plist && r != XpErr_PlistBadFormat ? ListKind::Unreadable : ListKind::NotAList;
    }
    XpString type;
    XpIniElement* kind = doc.Find(L"XMLFileType");
    return doc.Find(L"ContentsGroupList") ||
                   (kind && kind->GetString(&type) == XpOk && type == kContentInfoFileType)
               ? ListKind::List
               : ListKind::NotAList;
}

// The first file of each content, in the list's order: what each item's line names.
std::vector<XpString> ListedFiles(ContentInfoXml& doc) {
    std::vector<XpString> names;
    const int groups = doc.GroupCount();
    for (int i = 0; i < groups; ++i) {
        XpIniElement* group = doc.GroupAt(i);
        const int contents = doc.ContentCount(group);
        for (int j = 0; j < contents; ++j) {
            XpString path;
            doc.GetFilePath(doc.ContentAt(group, j), 0, &path);
            // Added even when no path was found, since the host looks names up by item number:
            // with groups of 2 and 3 contents, item 3 is index 2, the second group's first.
            names.push_back(path);
        }
    }
    return names;
}

struct TransportRelease {
    void operator()(ITransport* t) const {
        if (t) t->Release();
    }
};

int ExitCode(const CConsoleHost::Outcome& o, int written, int total) {
    // Of 5 items handed over, 5 written give 0, 3 give 1 and none gives 2. A stop, a lost or busy
    // player or a full one gives 2 whatever was written before.
    if (!o.summaryShown || o.stopped || o.playerLost || o.outOfSpace || o.playerBusy ||
        o.nothingWritten || written <= 0)
        return kExitNothingWritten;
    return written < total ? kExitSomeFailed : kExitAllWritten;
}

} // namespace

int RunExport(int argc, char** argv) {
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kExportUsage, stdout);
        return 0;
    }
    ExportOptions options;
    std::string error;
    if (!ParseExportOptions(argc, argv, &options, &error)) return UsageError(error);

    // One list alone, or files and folders; never both.
    bool listGiven = false;
    ContentInfoXml files;
    for (const std::string& input : options.inputs) {
        ContentInfoXml other;
        // After a list has been found, later inputs are loaded into a scratch document, so the
        // list is not overwritten while the loop goes on looking for unreadable ones.
        ContentInfoXml& doc = listGiven ? other : files;
        const ListKind kind = KindOfInput(input, doc);
        if (kind == ListKind::Unreadable)
            return Fail(ShownName(input) +
                        ": the content-information list cannot be read (too large, nested too "
                        "deeply or not well-formed XML)");
        // Clearing drops whatever a failed or foreign load left, so files is empty when the list
        // is built from the inputs later.
        if (kind == ListKind::List)
            listGiven = true;
        else
            doc.Clear();
    }
    if (listGiven && options.inputs.size() != 1)
        return UsageError(
            "a content-information list is given alone, without other lists, files or folders");

    XpString stringsDiagnostic;
    if (LoadUiStrings(&stringsDiagnostic) != S_OK)
        return Fail("the string file cannot be read: " + ToUtf8(stringsDiagnostic.ToView()));

    // Without --player the player is found as the window finds it.
    std::unique_ptr<CPlayerDiscovery> discovery;
    // Stays null with --player, and the steps below use that to tell whose transport it is.
    std::unique_ptr<CConsoleDiscoveryOwner> found;
    XpString location;
    if (options.player.empty()) {
        discovery = CPlayerDiscovery::FromEnvironment();
        found = std::make_unique<CConsoleDiscoveryOwner>();
        discovery->DiscoverPlayer(*found);
        if (!found->Ready()) {
            // A player that another program holds is no silent "no player".
            if (IPortableDeviceManager* portable = discovery->Portable())
                for (const PortableDeviceNote& n : portable->Notes())
                    if (n.state.Find(L"held by") == 0)
                        std::fprintf(stderr, "zpexport: %s is %s\n",
                                     ToUtf8(n.friendlyName.ToView()).c_str(),
                                     ToUtf8(n.state.ToView()).c_str());
            return Fail(ToUtf8(XpString(UiString(L"Main screen/MainConectToPC")).ToView()));
        }
        location = found->DeviceLocationText();
    } else {
        location = PlayerLocation(options.player);
        if (location.IsEmpty()) return Fail(ShownName(options.player) + ": no player folder");
    }

    ExporterSettings stored = LoadSettings();
    const int photoSize = options.photoSize.value_or(stored.photoSize);
    int folderMode = options.folderMode.value_or(stored.folderMode);
    // Name and mode are taken from the same source, so a stored name is not joined to a mode given
    // on the command line.
    XpString folderName = options.folderMode ? options.folderName : stored.folderName;
    // Without a name the by-name mode cannot be kept, so the folder goes by date.
    if (folderMode == kFolderByName && folderName.IsEmpty()) folderMode = kFolderByDate;

    CProgressLine progress(stderr);
    CConsoleHost host(location, progress, stdout);

    ITransport* made = nullptr;
    // Set only for a transport created here; one that discovery found stays with its owner.
    std::unique_ptr<ITransport, TransportRelease> own;
    if (found) {
        made = found->Transport();
    } else {
        if (!CreateTransport(made, TransportKind_MassStorage, &host) || !made)
            return Fail("no transport for the player");
        own.reset(made);
    }
    // made is set to null below when Open() fails, while own still releases the object. A found
    // transport is not opened here.
    ITransport* const transport = made;
    if (!found && !transport->Open()) made = nullptr;
    if (!made || !transport->IsAvailable())
        return Fail(ToUtf8(XpString(UiString(L"Main screen/MainConectToPC")).ToView()));
    const PlayerCapabilities caps = ReadPlayerCapabilities(*transport);

    // The job and the host refer to each other; declared after the host, the job is destroyed
    // first on each early return.
    auto job = std::make_unique<CContentMgr>(host, DefaultJobServices());
    host.SetJob(job.get());
    job->SetUseNewEstimate(caps.videoSupported ? 1 : 0);

    ContentListOptions listOptions;
    listOptions.photoSize = photoSize;
    listOptions.photoSupported = caps.photoSupported;
    // Videos need both a player that plays them and a converter; the message is for the case where
    // just the converter is lacking.
    listOptions.videoSupported = caps.videoSupported && job->IsConverterReady();
    if (caps.videoSupported && !listOptions.videoSupported)
        progress.Message(
            "zpexport: the video converter component is not available; videos are not written");

    if (XpGetPrivateTempFolder().IsEmpty()) {
        const char* tmp = std::getenv("TMPDIR");
        return Fail("no private temporary folder can be made in " +
                    ShownName(std::string(tmp && *tmp ? tmp : "/tmp")) + ": " +
                    std::strerror(errno));
    }

    if (!listGiven) {
        std::vector<XpString> arguments;
        for (const std::string& input : options.inputs)
            arguments.push_back(FromNarrow(input.c_str()));
        // One more than a run takes, so that too many inputs can be told from exactly the limit.
        const InputWalkResult walk = WalkInputs(arguments, kMaxContentsPerRun + 1);
        if (!walk.missing.IsEmpty())
            return Fail(ShownName(walk.missing) + ": no such file or folder");
        if (!walk.notAFile.IsEmpty())
            return Fail(ShownName(walk.notAFile) + ": not a file or folder");
        if (BuildContentListFor(walk.files, files) != XpOk) return Fail("out of memory");
    }
    // Set before the intake starts the job: the worker's reports may be handled on its own thread
    // at once and read the names.
    host.SetItemNames(ListedFiles(files));

    const PhotoBox box = PhotoBoxForSize(photoSize);
    ExportSettings settings;
    settings.photoWidth = box.width;
    settings.photoHeight = box.height;
    settings.folderMode = folderMode;
    settings.folderName = folderName;
    settings.videoMaxWidth = caps.videoMaxWidth;
    settings.videoMaxHeight = caps.videoMaxHeight;

    CConsoleIntake intake(*job, *transport, listOptions, settings, progress);
    TakeContentDocument(intake, files);
    if (!intake.Started()) return kExitNothingWritten;

    {
        // Before and after the loop a stop signal ends the program at once.
        CStopSignalsDuringRun stopSignals;
        host.Run(stopSignals.Descriptor());
    }
    // Closed before the job is waited for: nothing handles tasks on this thread any more, so a
    // worker in a sent call would wait for it while it waits for the worker.
    host.Close();
    // Read while the job still exists.
    const int written = job->WrittenCount();
    job->StopAndWait(5000);
    job.reset();
    progress.Finish();
    // The total is what the intake handed over, not the number of inputs given.
    return ExitCode(host.GetOutcome(), written, intake.HandedOver());
}
