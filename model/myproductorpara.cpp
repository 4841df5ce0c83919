#include "model/myproductorpara.h"

#include "comm/mylogservice.h"
#include "platform/folderlisting.h"
#include "platform/profilefile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <strings.h>
#include <system_error>
#include <variant>

CmyProductorPara theAppData;

namespace {

// ---- Access table ----

std::array<SParaAccess, PARA_CODE_COUNT> g_access; // all flags clear until a model is selected

// Access modes that differ from "X", by code range, for the models in g_szChanPinNames order.
struct SModelModes {
    int nFirst;
    int nLast;
    std::array<const char*, 3> szMode;
};

constexpr SModelModes g_modelModes[] = {
    {1, 1, {"R/W", "R/W", "R/W"}},   // READ_DISI
    {2, 2, {"R", "R", "R"}},         // READ_UNI
    {3, 3, {"/", "R", "/"}},         // READ_SPUNI
    {10, 10, {"R/W", "R/W", "R/W"}}, // READ_KK
    {15, 19, {"R/W", "/", "/"}},     // switch channel 1
    {22, 26, {"R/W", "/", "/"}},     // switch channel 2
    {29, 30, {"R/W", "R/W", "R/W"}}, // READ_FLT_FORMAT, READ_DOUT_KPA
    {62, 66, {"R/W", "R/W", "R/W"}}, // station, baud, parity, stop bits, reply delay
    {71, 71, {"", "", ""}},          // left unset for every model
    {84, 87, {"R", "R", "R"}},       // range limits, analog output type and direction
    {89, 90, {"R/W", "R", "R/W"}},   // analog output alarm values
    {115, 116, {"/", "R", "/"}},     // static pressure limits
};

// Sets the flags its mode gives; an empty or unknown mode keeps the previous flags.
void FlagsOfMode(SParaAccess& entry) {
    struct SModeFlags {
        const char* szMode;
        std::uint8_t bValue, bVisible, bWrite, bRead;
    };
    static constexpr SModeFlags modes[] = {
        {"X", 0, 0, 0, 0}, {"/", 0, 1, 0, 0}, {"R", 1, 1, 0, 1}, {"R/W", 1, 1, 1, 1}, {"R/W_P", 1, 1, 1, 1}};
    for (const SModeFlags& m : modes) {
        if (entry.strMode == m.szMode) {
            entry.bValue = m.bValue;
            entry.bVisible = m.bVisible;
            entry.bWrite = m.bWrite;
            entry.bRead = m.bRead;
            return;
        }
    }
}

// ---- File keys ----

using FieldRef = std::variant<int CmyProductorPara::*, CSharedField<int> CmyProductorPara::*, float CmyProductorPara::*,
                              std::string CmyProductorPara::*>;

struct SFileKey {
    const char* szSection;
    const char* szKey;
    FieldRef field;
    float fDefault = 0;             // for numbers; texts default to empty
    const char* szOldKey = nullptr; // key an older file may use instead
    bool bOurs = false;             // a key of this tool's own that files of the original lack
};

using P = CmyProductorPara;

constexpr const char* SEC_BASE = "基本信息";
constexpr const char* SEC_COMM = "通讯参数";
constexpr const char* SEC_PRODUCT = "产品参数";
constexpr const char* SEC_ACQUIRE = "数据采集";

// Confige.cfg, plain: the serial settings (the version key is read only).
const SFileKey g_commKeys[] = {
    {SEC_COMM, "串口号", &P::m_nPort, 3},     {SEC_COMM, "波特率", &P::m_nBaudRate, 19200},
    {SEC_COMM, "数据位", &P::m_nDataBits, 8}, {SEC_COMM, "奇偶校验", &P::m_nParity, 2},
    {SEC_COMM, "停止位", &P::m_nStopBits, 1}, {SEC_COMM, "工位号", &P::m_nStation, 2},
};
const SFileKey g_versionKey = {SEC_BASE, "程序版本号", &P::m_strVersion};
// Read only, like the version: set by hand for a slow network, so a save leaves the file as it was.
const SFileKey g_netAllowanceKey = {SEC_COMM, "网络余量", &P::m_nNetAllowance, NET_ALLOWANCE_DEFAULT};

// The parameter file, scrambled, in the order a save writes them: the parameter set proper...
const SFileKey g_paraKeys[] = {
    {SEC_COMM, "最大工位数", &P::m_nMaxStation, 32},
    {SEC_COMM, "主机等待时间", &P::m_nHostWait, 32},
    {SEC_COMM, "完整等待", &P::m_nFullWait, 0, nullptr, true},
    {SEC_COMM, "快速搜索", &P::m_nQuickSearch, 0, nullptr, true},
    {SEC_COMM, "快速搜索超时", &P::m_nQuickSearchTimeout, QUICK_SEARCH_TIMEOUT_DEFAULT, nullptr, true},
    {SEC_BASE, "产品名称", &P::m_strChanPinName},
    {SEC_PRODUCT, "厂商名称", &P::m_strVendor},
    {SEC_PRODUCT, "产品类型代码", &P::m_strTypeCode},
    {SEC_PRODUCT, "硬件版本号", &P::m_strHwVersion},
    {SEC_PRODUCT, "软件版本号", &P::m_strSwVersion},
    {SEC_PRODUCT, "产品编号", &P::m_strProductNo},
    {SEC_PRODUCT, "显示模式", &P::m_nDisplayMode, 0, "主副屏显示信息"},
    {SEC_PRODUCT, "显示单位", &P::m_nRangeUnit},
    {SEC_PRODUCT, "压力输出单位", &P::m_nPressUnit},
    {SEC_PRODUCT, "显示值比例迁移", &P::m_fScale, 1.0f},
    {SEC_PRODUCT, "第1路输出设定值", &P::m_fSetPoint1},
    {SEC_PRODUCT, "第1路复位设定值", &P::m_fResetPoint1},
    {SEC_PRODUCT, "第1路复位延时时间", &P::m_fResetDelay1},
    {SEC_PRODUCT, "第1路输出延时时间", &P::m_fSetDelay1},
    {SEC_PRODUCT, "第1路输出方式", &P::m_nOutMode1},
    {SEC_PRODUCT, "第2路输出设定值", &P::m_fSetPoint2},
    {SEC_PRODUCT, "第2路复位设定值", &P::m_fResetPoint2},
    {SEC_PRODUCT, "第2路复位延时时间", &P::m_fResetDelay2},
    {SEC_PRODUCT, "第2路输出延时时间", &P::m_fSetDelay2},
    {SEC_PRODUCT, "第2路输出方式", &P::m_nOutMode2},
    {SEC_PRODUCT, "变送器下限", &P::m_fRangeLow, 10.0f},
    {SEC_PRODUCT, "变送器上限", &P::m_fRangeHigh, 110.0f},
    {SEC_PRODUCT, "模拟输出反向", &P::m_nOutputReverse},
    {SEC_PRODUCT, "模拟输出下限", &P::m_fAlarmLow, 3.5f},
    {SEC_PRODUCT, "模拟输出上限", &P::m_fAlarmHigh, 23.0f},
    {SEC_PRODUCT, "产品工位号", &P::m_nDeviceStation, 2},
    {SEC_PRODUCT, "传感器下限", &P::m_fSensorLow},
    {SEC_PRODUCT, "传感器上限", &P::m_fSensorHigh},
    {SEC_PRODUCT, "模拟输出类型", &P::m_nOutputType},
    {SEC_PRODUCT, "启动温度补偿", &P::m_nTempComp},
    {SEC_PRODUCT, "传感器输入类型", &P::m_nSensorInput},
    {SEC_PRODUCT, "静压传感器下限", &P::m_fStaticLow},
    {SEC_PRODUCT, "静压传感器上限", &P::m_fStaticHigh},
    {SEC_PRODUCT, "静压显示单位", &P::m_nStaticUnit},
};
// ...and the data-file settings, with the acquisition's publishing.
const SFileKey g_fileInfoKeys[] = {
    {SEC_BASE, "文件路径", &P::m_strSavePath},
    {SEC_BASE, "保存编号", &P::m_nRecordNo},
    {SEC_ACQUIRE, "发布到MQTT", &P::m_nMqttPublish},
    {SEC_ACQUIRE, "MQTT服务器", &P::m_strMqttUrl},
    {SEC_ACQUIRE, "MQTT主题前缀", &P::m_strMqttTopicBase},
    {SEC_ACQUIRE, "MQTT用户名", &P::m_strMqttUser},
    {SEC_ACQUIRE, "MQTT密码文件", &P::m_strMqttPasswordFile},
    {SEC_ACQUIRE, "MQTT CA文件", &P::m_strMqttCaFile},
};

constexpr int HOST_WAIT_MAX = 600;

// The whole text is a number of the key's kind: an integer ("%d"), or for a float key any finite
// decimal number ("%f").
bool IsNumberText(std::string_view strText, bool bFloat) {
    if (strText.starts_with('+'))
        strText.remove_prefix(1);
    const char* pEnd = strText.data() + strText.size();
    if (!bFloat) {
        long long nValue = 0;
        const auto result = std::from_chars(strText.data(), pEnd, nValue);
        return result.ec == std::errc() && result.ptr == pEnd;
    }
    double dValue = 0;
    const auto result = std::from_chars(strText.data(), pEnd, dValue, std::chars_format::fixed);
    return result.ec == std::errc() && result.ptr == pEnd && std::isfinite(dValue);
}

template <class... F> struct SOverload : F... { using F::operator()...; };
template <class... F> SOverload(F...) -> SOverload<F...>; // clang before 17 deduces no aggregates

void ReadKey(const CmyFile& accessor, const CProfileFile& file, const SFileKey& key, CmyProductorPara& para) {
    auto readInt = [&] {
        const char* szKey =
            (key.szOldKey && accessor.ReadString(file, key.szSection, key.szKey).empty()) ? key.szOldKey : key.szKey;
        return accessor.ReadInt(file, key.szSection, szKey, static_cast<int>(key.fDefault));
    };
    std::visit(
        SOverload{
            [&](int P::*field) { para.*field = readInt(); },
            [&](CSharedField<int> P::*field) { para.*field = readInt(); },
            [&](float P::*field) { para.*field = accessor.ReadFloat(file, key.szSection, key.szKey, key.fDefault); },
            [&](std::string P::*field) { para.*field = accessor.ReadString(file, key.szSection, key.szKey); },
        },
        key.field);
}

void WriteKey(const CmyFile& accessor, CProfileFile& file, const SFileKey& key, const CmyProductorPara& para) {
    std::visit(SOverload{
                   [&](int P::*field) { accessor.WriteInt(file, key.szSection, key.szKey, para.*field); },
                   [&](CSharedField<int> P::*field) { accessor.WriteInt(file, key.szSection, key.szKey, para.*field); },
                   [&](float P::*field) { accessor.WriteFloat(file, key.szSection, key.szKey, para.*field); },
                   [&](std::string P::*field) { accessor.WriteString(file, key.szSection, key.szKey, para.*field); },
               },
               key.field);
}

using KeyList = std::span<const SFileKey>;

// One read of the file for all keys of the list.
void LoadKeys(const CmyFile& accessor, const std::string& strPath, KeyList keys, CmyProductorPara& para) {
    CProfileFile file(strPath);
    for (const SFileKey& key : keys)
        ReadKey(accessor, file, key, para);
}

// The system's reason for the last failed call; a general one when the call left none.
std::string SystemReason() {
    return std::generic_category().message(errno != 0 ? errno : EIO);
}

// One rewrite of the file for all keys of the lists, in list order. A key the format cannot hold is
// left out; a file the system refuses to read or write is left as it was, and the reason returned.
CSaveResult SaveKeys(const CmyFile& accessor, const std::string& strPath, std::initializer_list<KeyList> lists,
                     const CmyProductorPara& para, std::span<const std::string_view> notHeld = {}) {
    errno = 0;
    CProfileFile file(strPath);
    if (!file.IsReadable()) // never saved over: its keys would be lost
        return {strPath, SystemReason()};
    for (KeyList keys : lists)
        for (const SFileKey& key : keys) {
            if (std::find(notHeld.begin(), notHeld.end(), key.szKey) == notHeld.end())
                WriteKey(accessor, file, key, para);
            else // an empty value reads as missing, also over an older value of the key
                accessor.WriteString(file, key.szSection, key.szKey, "");
        }
    errno = 0;
    if (!file.Save())
        return {strPath, SystemReason()};
    return {strPath, {}};
}

std::string WorkingFolder() {
    std::error_code ec;
    std::string dir = std::filesystem::current_path(ec).string();
    if (ec || dir.empty())
        return {};
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

constexpr const char* CONFIG_NAME = "Confige.cfg";

} // namespace

CmyProductorPara::CmyProductorPara() : m_strDir(WorkingFolder()), m_strParaFile(m_strDir + "confige.cfg") {
    m_bParaEnable.fill(1);
}

// ---- Model selection and access table ----

void CmyProductorPara::SetChanPinName(std::string_view strName) {
    for (int nCode = 0; nCode < PARA_ENABLE_COUNT; ++nCode)
        g_access[nCode].strMode.clear();
    m_strChanPinName = strName;
    auto model = std::find(g_szChanPinNames.begin(), g_szChanPinNames.end(), strName);
    if (model != g_szChanPinNames.end()) {
        std::size_t nModel = static_cast<std::size_t>(model - g_szChanPinNames.begin());
        for (SParaAccess& entry : g_access)
            entry.strMode = "X";
        for (const SModelModes& row : g_modelModes)
            for (int nCode = row.nFirst; nCode <= row.nLast; ++nCode)
                g_access[nCode].strMode = row.szMode[nModel];
    }
    for (SParaAccess& entry : g_access)
        FlagsOfMode(entry);
}

void CmyProductorPara::ParaEnable_ByChanPin() {
    // Every parameter code stays present; the models differ through the access table alone.
}

const SParaAccess* CmyProductorPara::GetParaAccess(int nCode) {
    return (nCode >= 0 && nCode < PARA_CODE_COUNT) ? &g_access[nCode] : nullptr;
}

bool CmyProductorPara::IsParaValid(int nCode) {
    const SParaAccess* entry = GetParaAccess(nCode);
    return entry && entry->bValue;
}

bool CmyProductorPara::IsParaVisible(int nCode) {
    const SParaAccess* entry = GetParaAccess(nCode);
    return entry && entry->bVisible;
}

bool CmyProductorPara::IsParaWritable(int nCode) {
    const SParaAccess* entry = GetParaAccess(nCode);
    return entry && entry->bWrite;
}

bool CmyProductorPara::IsParaReadable(int nCode) {
    const SParaAccess* entry = GetParaAccess(nCode);
    return entry && entry->bRead;
}

// ---- Stations ----

void CmyProductorPara::SetStation(int nStation) {
    m_nStation = (nStation >= 0 && nStation <= MAX_STATION) ? nStation : 2;
}

void CmyProductorPara::ClearStationCache() {
    m_nFoundStation.fill(0);
    m_bOnline.fill(false);
}

void CmyProductorPara::AddFoundStation(int nSlot, int nStation) {
    // Only real addresses enter the cache: a 0 there would end the list of found stations early.
    if (nSlot < 1 || nSlot > MAX_STATION || nStation < 1 || nStation > MAX_STATION)
        return;
    m_nFoundStation[nSlot] = nStation;
    SetStationOnline(nStation);
    char szText[80];
    std::snprintf(szText, sizeof szText, "在缓存%d里增加新找到工位号%d", nSlot, nStation);
    SendDebugInfo(szText, ETraceKind::SentFrame);
}

void CmyProductorPara::SetStationOnline(int nStation) {
    if (nStation >= 1 && nStation <= MAX_STATION)
        m_bOnline[nStation] = true;
}

bool CmyProductorPara::IsStationOnline(int nStation) const {
    return nStation >= 1 && nStation <= MAX_STATION && m_bOnline[nStation];
}

// ---- Files ----
//
// Linux file names are case-sensitive, but on Windows "Confige.cfg" (plain settings) and the
// start-up parameter file "confige.cfg" (scrambled) are one file. Here too: in the working folder a
// file named confige.cfg in any letter case serves both, so a file copied from Windows keeps working
// and each save finds the other's keys next to its own. When no such file exists the first save
// creates it under the name it asked for; when several spellings exist, the exact name wins.

std::string CmyProductorPara::ResolveWorkingFile(const std::string& strPath) const {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(strPath, ec) || strPath.size() <= m_strDir.size() ||
        strPath.compare(0, m_strDir.size(), m_strDir) != 0)
        return strPath;
    std::string strName = strPath.substr(m_strDir.size());
    if (strcasecmp(strName.c_str(), CONFIG_NAME) != 0)
        return strPath;
    // A folder that cannot be listed keeps the name asked for: a save there then says why it failed.
    std::string found;
    for (const std::string& candidate : ListFolder(m_strDir).names)
        if (strcasecmp(candidate.c_str(), CONFIG_NAME) == 0 && (found.empty() || candidate < found))
            found = candidate;
    return found.empty() ? strPath : m_strDir + found;
}

std::string CmyProductorPara::ConfigFilePath() const {
    return ResolveWorkingFile(m_strDir + CONFIG_NAME);
}

void CmyProductorPara::ReadVersion() {
    m_file.SetScramble(false);
    LoadKeys(m_file, ConfigFilePath(), KeyList(&g_versionKey, 1), *this);
}

void CmyProductorPara::ReadCommSettings() {
    m_file.SetScramble(false);
    LoadKeys(m_file, ConfigFilePath(), g_commKeys, *this);
    LoadKeys(m_file, ConfigFilePath(), KeyList(&g_netAllowanceKey, 1), *this);
    m_nNetAllowance = std::clamp(m_nNetAllowance, 0, NET_ALLOWANCE_MAX);
}

CSaveResult CmyProductorPara::SaveCommSettings() {
    m_file.SetScramble(false);
    return SaveKeys(m_file, ConfigFilePath(), {g_commKeys}, *this);
}

void CmyProductorPara::LoadParaFile() {
    m_file.SetScramble(true);
    LoadKeys(m_file, ResolveWorkingFile(m_strParaFile), g_paraKeys, *this);
    LimitLoadedSettings();
}

void CmyProductorPara::LimitLoadedSettings() {
    m_nHostWait = std::clamp(m_nHostWait, 0, HOST_WAIT_MAX);
    m_nFullWait = m_nFullWait != 0 ? 1 : 0;
    m_nQuickSearch = m_nQuickSearch != 0 ? 1 : 0;
    m_nQuickSearchTimeout = std::clamp(m_nQuickSearchTimeout, QUICK_SEARCH_TIMEOUT_MIN, QUICK_SEARCH_TIMEOUT_MAX);
}

CParaFileLoad CmyProductorPara::LoadParaFileHeld() {
    m_file.SetScramble(true);
    const CProfileFile file(ResolveWorkingFile(m_strParaFile));
    CParaFileLoad load;
    for (const SFileKey& key : g_paraKeys) {
        const bool bText = std::holds_alternative<std::string P::*>(key.field);
        const char* szKey =
            (key.szOldKey && m_file.ReadString(file, key.szSection, key.szKey).empty()) ? key.szOldKey : key.szKey;
        const std::string strText = m_file.ReadString(file, key.szSection, szKey);
        if (strText.empty()) {
            if (!bText && !key.bOurs)
                load.missing.emplace_back(key.szKey);
            continue;
        }
        if (!bText && !IsNumberText(strText, std::holds_alternative<float P::*>(key.field))) {
            load.bad.emplace_back(key.szKey);
            continue;
        }
        ++load.nHeld;
        ReadKey(m_file, file, key, *this);
    }
    LimitLoadedSettings();
    return load;
}

bool CParaFileLoad::Holds(std::string_view strKey) const {
    const auto named = [&](const std::vector<std::string>& keys) {
        return std::find(keys.begin(), keys.end(), strKey) != keys.end();
    };
    return !named(missing) && !named(bad);
}

CSaveResult CmyProductorPara::SaveParaFile(std::span<const std::string_view> notHeld) {
    m_file.SetScramble(true);
    return SaveKeys(m_file, ResolveWorkingFile(m_strParaFile), {g_paraKeys}, *this, notHeld);
}

void CmyProductorPara::ReadFileInfo() {
    m_file.SetScramble(true);
    LoadKeys(m_file, ResolveWorkingFile(m_strParaFile), g_fileInfoKeys, *this);
}

CSaveResult CmyProductorPara::SaveFileInfo() {
    m_file.SetScramble(true);
    return SaveKeys(m_file, ResolveWorkingFile(m_strParaFile), {g_fileInfoKeys}, *this);
}

void CmyProductorPara::LoadAll() {
    ReadVersion();
    ReadCommSettings();
    LoadParaFile();
    ReadFileInfo();
}

CSaveResult CmyProductorPara::SaveAll() {
    // The parameter set and then the data-file settings, in one rewrite of the file.
    m_file.SetScramble(true);
    return SaveKeys(m_file, ResolveWorkingFile(m_strParaFile), {g_paraKeys, g_fileInfoKeys}, *this);
}
