#pragma once
// Backup and restore of an instrument's parameter set through the tool's own parameter file (the
// file the main window's open and save buttons use): read-all and write-all of the parameter
// settings page, over the same list and with the same checks.

#include "model/myfile.h"
#include "model/myproductorpara.h"
#include "ops/paraset.h"

#include <string>
#include <vector>

struct CParaBackupOutcome {
    CParaReadOutcome read;
    CSaveResult saved; // the file is written only after a whole read
};

// Reads every parameter the model reads over para (what the instrument does not hold, such as the
// waits and the sensor limits, stays as para has it) and saves para as strFile.
CParaBackupOutcome BackupParameters(const COpContext& ctx, CmyProductorPara para, const std::string& strFile);

// A parameter written by a restore: the file's value and the one read back.
struct CParaComparison {
    const CParaSetItem* pItem;
    float fFile;
    float fDevice;
    bool Same() const;
};

// Each step ran only when every step before it went through.
struct CParaRestoreOutcome {
    // The instrument's own range limits and output type, read where the model does not write them:
    // the set points are held against that range and the alarm values follow that output.
    CParaReadOutcome range;
    std::string strRefused; // the first check of write-all that failed; nothing was written
    CParaWriteOutcome write;
    CParaReadOutcome readBack;
    std::vector<CParaComparison> compared; // every parameter written, in the order written

    bool Differs() const;
};

// Write-all with file's values (the parameters the file does not hold are kept and named), then
// read-all and a comparison of every parameter written.
CParaRestoreOutcome RestoreParameters(const COpContext& ctx, const CmyProductorPara& file);
