#include "platform/listenline.h"

#include "platform/openfailure.h"
#include "platform/portopener.h"
#include "platform/termiosport.h"

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

std::unique_ptr<CListenLine> CListenLine::OpenDevice(const std::string& strPath, const CSerialLineSettings& settings) {
    auto fail = [&](EOpenFailure eKind, int nErrno) {
        NoteOpenFailure(DescribeOpenFailure(strPath, eKind, nErrno));
        return nullptr;
    };
    if (strPath.empty())
        return fail(EOpenFailure::kMissing, ENOENT);
    // Read-only: this program cannot put a byte on the pair even by mistake.
    const int nFd = open(strPath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0)
        return fail(OpenFailureOfErrno(errno), errno);
    auto pStream = std::make_unique<CTermiosPort>(nFd);
    termios tio{};
    if (!isatty(nFd) || tcgetattr(nFd, &tio) != 0)
        return fail(EOpenFailure::kNotSerial, ENOTTY);
    // Speed and framing only; HUPCL off so that closing leaves the modem lines as they are.
    if (!BuildTermios(settings, tio))
        return fail(EOpenFailure::kSettings, EINVAL);
    tio.c_cflag &= ~HUPCL;
    if (tcsetattr(nFd, TCSANOW, &tio) != 0 && !IsPseudoTerminal(nFd))
        return fail(EOpenFailure::kSettings, errno);
    // Listening starts now: what the driver kept from before the open is dropped from our own queue
    // (the line itself is not touched).
    tcflush(nFd, TCIFLUSH);
    return std::make_unique<CListenLine>(std::move(pStream));
}

std::unique_ptr<CListenLine> CListenLine::OpenNet(const CLineUrl& url, const CSerialLineSettings& settings) {
    std::unique_ptr<CSerialStream> pStream = OpenNetLine(url, &settings);
    return pStream ? std::make_unique<CListenLine>(std::move(pStream)) : nullptr;
}

std::unique_ptr<CListenLine> CListenLine::OpenCom(int nPort, const CSerialLineSettings& settings) {
    if (const std::optional<CNetPortEntry> entry = ComPortNetEntry(nPort)) {
        if (entry->url)
            return OpenNet(*entry->url, settings);
        NoteOpenFailure(DescribeOpenFailure(entry->strPath, EOpenFailure::kBadUrl, 0));
        return nullptr;
    }
    return OpenDevice(ComPortDevicePath(nPort), settings);
}
