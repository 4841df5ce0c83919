// The Quorvel instrument tool. --data-folder (the desktop menu's entry passes it) works in the
// user's data folder instead of the current one.

#include "app/quorvel.h"
#include "platform/datafolder.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[]) {
    const bool bPlatformChosen = std::getenv("QT_QPA_PLATFORM") != nullptr;
    const bool bDisplay = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    if (!bPlatformChosen && !bDisplay) {
        std::fprintf(stderr, "quorvel: no display; start it in a desktop session, or under Xvfb: "
                             "xvfb-run -a bash scripts/run.sh\n");
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--data-folder") == 0 && !EnterUserDataFolder()) {
        std::fprintf(stderr, "quorvel: cannot use the data folder %s\n", UserDataFolder().c_str());
        return 1;
    }
    QApplication app(argc, argv);
    CQuorvelApp theApp;
    theApp.InitInstance();
    return 0;
}
