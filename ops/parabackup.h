#pragma once
// Backup and restore of an instrument's parameter set through the tool's own parameter file (the
// file the main window's open and save buttons use): read-all and write-all of the parameter
// settings page, over the same list and with the same checks, limited to what the file keeps (the
// float format is in no file, so neither saved nor written back).

#include "model/myfile.h"
#include "model/myproductorpara.h"
#include "ops/paraset.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The product model of an instrument, by the product type its type code names (its first
// character, as the product information page names it): 0 pressure and 2 temperature transmitter
// are "温度/液位/压力变送器", 1 "压力开关", 4 "多参数字传感器"; 3 (digital pressure sensor),
// 5 (flow meter) and any other are none of the three models.
std::optional<std::string_view> ModelOfTypeCode(std::string_view strTypeCode);

// The instrument's product type code (identification block 1) and the model it names.
struct CInstrumentModelOutcome : COpOutcome {
    std::string strTypeCode; // empty when the read failed
    std::optional<std::string_view> model;
};
CInstrumentModelOutcome ReadInstrumentModel(const COpContext& ctx);

struct CParaBackupOutcome {
    CParaReadOutcome read;
    CSaveResult saved; // the file is written only after a whole read
};

// Reads every parameter the model reads and the file keeps over para (what the instrument does not hold, such as the
// waits and the sensor limits, stays as para has it) and saves para as strFile. The keys of the
// parameters not read (another model's, the alarm values without an analog output) are left empty:
// the file holds only what the instrument said, and a restore of it elsewhere finds them missing.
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
    // The keys of the parameters to write that the file lacks or holds no value in, else the first
    // check of write-all that failed; nothing was written.
    std::string strRefused;
    CParaWriteOutcome write;
    CParaReadOutcome readBack;
    std::vector<CParaComparison> compared; // every parameter written, in the order written
    // The parameters the file holds that the model does not write (read-only, such as the range), with
    // the instrument's values read back.
    std::vector<CParaComparison> notWritten;

    bool Differs() const;
};

// Write-all with file's values for the parameters the file keeps, then read-all of those and a
// comparison of every parameter written. Every parameter written must be held by the file (load:
// what LoadParaFileHeld found), else nothing is written.
CParaRestoreOutcome RestoreParameters(const COpContext& ctx, const CmyProductorPara& file, const CParaFileLoad& load);
