// The Quorvel instrument tool.

#include "app/quorvel.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    const bool bPlatformChosen = std::getenv("QT_QPA_PLATFORM") != nullptr;
    const bool bDisplay = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    if (!bPlatformChosen && !bDisplay) {
        std::fprintf(stderr, "quorvel: no display; start it in a desktop session, or under Xvfb: "
                             "xvfb-run -a bash scripts/run.sh\n");
        return 1;
    }
    QApplication app(argc, argv);
    CQuorvelApp theApp;
    theApp.InitInstance();
    return 0;
}
