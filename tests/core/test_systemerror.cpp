// The system's failure reasons reach the user in Chinese for the common cases, wherever they are said.

#include "platform/openfailure.h"
#include "platform/portbinding.h"
#include "platform/systemerror.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Checks that a table of errno values gives the exact Chinese reason from the direct lookup, and
// that the bind and open failure messages contain that same reason.
struct Case {
    int nErrno;
    const char* szText;
};

// EACCES and EPERM deliberately expect one wording, so both must map to the same text.
const Case kCases[] = {
    {ENOENT, "没有那个文件或目录"}, {EACCES, "权限不够"},    {EPERM, "权限不够"},
    {ENOSPC, "磁盘空间不足"},       {EBUSY, "设备或资源忙"},
};

TEST(SystemErrorText, CommonReasonsAreChineseInEveryMessage) {
    for (const Case& c : kCases) {
        EXPECT_EQ(SystemErrorText(c.nErrno), c.szText);
        const std::string strBind = BindOutcomeText({EBindResult::kFailed, c.nErrno}, 3, "/dev/serial/by-id/x");
        // A substring match leaves the wording around the reason free to change.
        EXPECT_NE(strBind.find(c.szText), std::string::npos) << strBind;
        COpenFailure failure;
        failure.eKind = EOpenFailure::kOther;
        failure.nErrno = c.nErrno;
        const std::string strOpen = OpenFailureText(failure, 2);
        EXPECT_NE(strOpen.find(c.szText), std::string::npos) << strOpen;
    }
}

} // namespace
