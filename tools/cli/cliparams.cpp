/*
 * Lists the readable parameters of the selected product model, either as a tab-separated table
 * under a heading or as one JSON object per line. A check step turns away stray arguments and an
 * unusable model; the run step then selects the model itself, walks the shared parameter table and
 * ends in success.
 */
#include "tools/cli/cliparams.h"

#include "model/paraset.h"
#include "platform/jsontext.h"
#include "tools/cli/climodel.h"

#include <cstdio>
#include <string>

namespace {
const char* Access(const CParaSetItem& item) {
    return CmyProductorPara::IsParaWritable(item.byId) ? "读写" : "只读";
}
} // namespace

CExitCode CheckParams(const CCliOptions& opt) {
    // Stray arguments are refused before the model options are looked at, so only one of the two
    // checks can fail per call.
    if (CheckNoArgs(opt) != CExitCode::Success)
        return CExitCode::BadArguments;
    return CheckCliModel(opt) ? CExitCode::Success : CExitCode::BadArguments;
}

// The parameters the model reads, in read-all's order: text a heading and a tab-separated line each,
// JSON one object per parameter.
CExitCode RunParams(const CCliOptions& opt, CCliReport&) {
    const CCliModel model = SelectCliModel(opt);
    if (!opt.bJson)
        std::printf("型号 %s (%s)\nID\t名称\t单位\t范围\t读写\n", model.strName.c_str(), model.strFrom.c_str());
    for (const CParaSetItem& item : AllParaSetItems()) {
        // Entries that cannot be read are left out altogether, so the last column only has to tell
        // read-write from read-only.
        if (!CmyProductorPara::IsParaReadable(item.byId))
            continue;
        if (opt.bJson)
            std::printf("{\"model\":%s,\"id\":%d,\"name\":%s,\"unit\":%s,\"range\":%s,\"writable\":%s}\n",
                        JsonString(model.strName).c_str(), item.byId, JsonString(item.pszName).c_str(),
                        JsonString(item.pszUnit).c_str(), JsonString(item.pszRange).c_str(),
                        CmyProductorPara::IsParaWritable(item.byId) ? "true" : "false");
        else
            std::printf("%d\t%s\t%s\t%s\t%s\n", item.byId, item.pszName, item.pszUnit, item.pszRange, Access(item));
    }
    return CExitCode::Success;
}
