// qzb-browser [FOLDER]: the photo browser of the suite, as a small stand-in.
// A second start brings the running browser forward and ends.
#include <signal.h>

#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include "browser_window.h"
#include "platform/xp_window_directory.h"

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("qzb-browser %s\n", ZP_VERSION);
        return 0;
    }
    if (XpFindWindow(kBrowserTitle)) {
        XpSendWindowMessage(kBrowserTitle, kWindowMessageBringForward, nullptr, 2000);
        return 0;
    }
    QApplication app(argc, argv);
    CBrowserWindow window;
    if (!window.Register()) {
        // Another start took the name first.
        XpSendWindowMessage(kBrowserTitle, kWindowMessageBringForward, nullptr, 2000);
        return 0;
    }
    QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : LastFolder();
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    window.show();
    window.ShowFolder(folder);
    return app.exec();
}
