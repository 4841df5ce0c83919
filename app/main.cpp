// The Quorvel instrument tool. --data-folder (the desktop menu's entry passes it) works in the
// user's data folder instead of the current one.

#include "app/quorvel.h"
#include "platform/datafolder.h"
#include "platform/programversion.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const char* const kUsage =
    "usage: quorvel [--data-folder]\n"
    "The window of the Quorvel instrument tool: find, configure, trim and monitor the instruments on\n"
    "one RS-485 line. It works in the current folder (ports/, Confige.cfg and the parameter files).\n"
    "  --data-folder  work in the user's data folder instead: $XDG_DATA_HOME/quorvel, normally\n"
    "                 ~/.local/share/quorvel, created on first start (the menu entry passes it)\n"
    "  -h, --help     this help\n"
    "      --version  the version\n";
} // namespace

int main(int argc, char* argv[]) {
    // The version and help requests are answered before any Qt object exists, so they work without
    // a display.
    if (PrintVersionIfAsked(argc, argv, "quorvel"))
        return 0;
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // A platform named in the environment, such as offscreen, may need no display, so the check is
    // skipped then. Otherwise this exit comes before QApplication, which aborts the process when
    // no platform plugin can start.
    const bool bPlatformChosen = std::getenv("QT_QPA_PLATFORM") != nullptr;
    const bool bDisplay = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    if (!bPlatformChosen && !bDisplay) {
        std::fprintf(stderr, "quorvel: no display; start it in a desktop session, or under Xvfb: "
                             "xvfb-run -a bash scripts/run.sh\n");
        return 1;
    }
    // The folder is changed before InitInstance() loads the settings, because relative paths and
    // the logo follow the current folder. Only the first argument is looked at.
    if (argc > 1 && std::strcmp(argv[1], "--data-folder") == 0 && !EnterUserDataFolder()) {
        std::fprintf(stderr, "quorvel: cannot use the data folder %s\n", UserDataFolder().c_str());
        return 1;
    }
    QApplication app(argc, argv);
    CQuorvelApp theApp;
    // InitInstance() returns false both after the main window has closed and after a cancelled
    // selection, so the exit code is 0 either way.
    theApp.InitInstance();
    return 0;
}
