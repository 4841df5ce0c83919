/*
 * Gives operations a shared progress sink that does nothing, and records results of failed steps.
 */
#include "ops/opcontext.h"
#include "ops/opoutcome.h"

COpProgress& NoProgress() {
    static COpProgress none;
    return none;
}

void COpOutcome::Fail(CCommResult failed, const std::string& strPrefix) {
    result = failed;
    if (failed != COMM_STOPPED)
        Say(strPrefix + CommResultText(failed));
}
