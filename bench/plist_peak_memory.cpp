// Peak memory of reading a property list at the size limit, for documents of
// several shapes: plist_peak_memory SHAPE prints the shape, whether the
// document was read, and the process's peak resident size in MB.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "plist/xp_ini_dict.h"
#include "plist/xp_plist_reader.h"

namespace {
// A document of `unit` repeated up to the size limit inside one array.
std::string Filled(const std::string& unit) {
    const std::string head = "<?xml version=\"1.0\"?><plist><dict><key>k</key><array>";
    const std::string tail = "</array></dict></plist>";
    std::string doc = head;
    while (doc.size() + unit.size() + tail.size() <= kXpPlistMaxBytes)
        doc += unit;
    return doc + tail;
}
} // namespace

// Reads the document in a process of its own, so that the peak is the read's.
int Read(const char* shape, const char* path) {
    XpIniDict dict;
    const XpResult r = dict.Load(FromNarrow(path).Data());
    unlink(path);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-8s %-8s %6.1f MB\n", shape, r == XpOk ? "read" : "refused",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "--read")) return Read(argv[2], argv[3]);
    const char* shape = argc > 1 ? argv[1] : "true";
    std::string doc;
    if (!std::strcmp(shape, "true"))
        doc = Filled("<true/>");
    else if (!std::strcmp(shape, "unknown"))
        doc = Filled("<a/>");
    else if (!std::strcmp(shape, "string"))
        doc = Filled("<string/>");
    else if (!std::strcmp(shape, "dict"))
        doc = Filled("<dict/>");
    else if (!std::strcmp(shape, "text"))
        doc = Filled("<string>" + std::string(1 << 20, 'x') + "</string>");
    else if (!std::strcmp(shape, "keys"))
        doc = Filled("<dict><key>a</key><true/></dict>");
    else if (!std::strcmp(shape, "mixed")) {
        // As many dictionaries as a document may hold, the rest a comment.
        doc = "<?xml version=\"1.0\"?><plist><dict><key>k</key><array>";
        for (size_t i = 0; i + 8 < kXpPlistMaxNodes; ++i)
            doc += "<dict/>";
        const std::string tail = "--></array></dict></plist>";
        doc += "<!--";
        doc += std::string(kXpPlistMaxBytes - doc.size() - tail.size(), 'x') + tail;
    } else {
        std::fprintf(stderr, "shapes: true unknown string dict text keys mixed\n");
        return 64;
    }
    char path[] = "/tmp/plist-peak-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || write(fd, doc.data(), doc.size()) != static_cast<ssize_t>(doc.size())) return 1;
    close(fd);
    doc = std::string();
    const pid_t child = fork();
    if (child == 0) {
        execl("/proc/self/exe", argv[0], "--read", shape, path, static_cast<char*>(nullptr));
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
