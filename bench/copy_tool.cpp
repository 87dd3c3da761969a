// Copies one file with XpFileOperation::CopyFile and a progress observer:
// zp_copy_tool <source> <destination>
#include <cstdio>

#include "platform/xp_file_operation.h"

namespace {

// Counts the calls and answers 0 to each.
class CountingObserver : public IXpFileOpProgressObserver {
public:
    int OnProgress(double) override {
        ++m_notifications;
        return 0;
    }
    unsigned m_notifications = 0;
};

} // namespace

// Exits with 2 for a wrong number of arguments, 1 for a failed copy and 0 for success. The count
// goes to standard error like the error messages, so standard output stays empty.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <source> <destination>\n", argv[0]);
        return 2;
    }
    CountingObserver observer;
    XpResult r =
        XpFileOperation::CopyFile(FromNarrow(argv[1]), FromNarrow(argv[2]), false, &observer);
    if (r != XpOk) {
        std::fprintf(stderr, "copy failed: 0x%04X\n", r);
        return 1;
    }
    std::fprintf(stderr, "%u progress notifications\n", observer.m_notifications);
    return 0;
}
