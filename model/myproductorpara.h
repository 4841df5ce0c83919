#pragma once
// The model of the instrument being worked on: selected product model and its parameter access
// table, last known parameter values, identification texts, serial settings, found stations and
// data-file settings, with the configuration and parameter files that keep them between runs.
// Only one device worker runs at a time and all file operations run on the UI thread; the fields a
// worker writes while the window reads them (found stations, banner units) are CSharedField.

#include "model/myfile.h"
#include "comm/myserialcommunication.h"
#include "platform/sharedfield.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Number of parameter codes in the access table (0..254) and of presence flags (0..247).
inline constexpr int PARA_CODE_COUNT = 255;
inline constexpr int PARA_ENABLE_COUNT = 248;
// Station addresses 1..32; index 0 of the per-station arrays stays unused.
inline constexpr int MAX_STATION = 32;
inline constexpr int QUICK_SEARCH_TIMEOUT_MIN = 20;
inline constexpr int QUICK_SEARCH_TIMEOUT_MAX = 2000;
inline constexpr int QUICK_SEARCH_TIMEOUT_DEFAULT = 150;
inline constexpr int UNIT_COUNT = 29;
inline constexpr int NET_ALLOWANCE_DEFAULT = CmySerialCommunication::kNetAllowanceDefaultMs;
inline constexpr int NET_ALLOWANCE_MAX = 10000;

// The three product models, in the order the selection list offers them.
inline constexpr std::array<std::string_view, 3> g_szChanPinNames = {"压力开关", "多参数字传感器",
                                                                     "温度/液位/压力变送器"};

// Unit names by unit code 0..28 (code 0: no unit).
inline constexpr std::array<std::string_view, UNIT_COUNT> g_szUnitName = {
    "无",        "KPa",       "MPa",      "Pa",       "Bar",     "mBar",    "PSI",     "mH2o@4C",
    "mmH2o@4C",  "cmH2o@4C",  "InH2o@4C", "ftH2o@4C", "cmHg@0C", "mmHg@0C", "InHg@0C", "Kg/cm2",
    "g/cm2",     "TOR",       "atm",      "m",        "mm",      "osi",     "psf",     "Res_Unit1",
    "Res_Unit2", "Res_Unit3", "℃",        "℉",        "K"};

// One entry of the access table: the mode text ("X", "/", "R", "R/W", "R/W_P" or empty) and the
// flags derived from it.
struct SParaAccess {
    std::string strMode;
    std::uint8_t bValue = 0;
    std::uint8_t bVisible = 0;
    std::uint8_t bWrite = 0;
    std::uint8_t bRead = 0;
};

// What a parameter file held of the parameter set: the numeric keys it lacks or holds empty, and
// those whose text is no number of their kind (this tool's own additions are never named missing).
struct CParaFileLoad {
    std::vector<std::string> missing;
    std::vector<std::string> bad;
    int nHeld = 0; // keys loaded, texts included
    bool Holds(std::string_view strKey) const;
};

class CmyProductorPara {
public:
    CmyProductorPara();

    // Model selection and the access table (one table for all instances).
    void SetChanPinName(std::string_view strName);
    std::string GetChanPinName() const { return m_strChanPinName; }
    void ParaEnable_ByChanPin();
    static bool IsParaValid(int nCode);
    static bool IsParaVisible(int nCode);
    static bool IsParaWritable(int nCode);
    static bool IsParaReadable(int nCode);
    static const SParaAccess* GetParaAccess(int nCode); // nullptr outside 0..254

    // Station address and the found-station cache.
    void SetStation(int nStation);
    void ClearStationCache();
    void AddFoundStation(int nSlot, int nStation); // slot and station 1..32, else nothing
    void SetStationOnline(int nStation);
    bool IsStationOnline(int nStation) const;

    // Configuration file (plain) and parameter file (scrambled). What cannot be read loads its
    // default; a save that the system refuses leaves the previous file whole and says why.
    void ReadVersion();
    void ReadCommSettings();
    CSaveResult SaveCommSettings();
    void LoadParaFile();
    // LoadParaFile without defaults: a numeric key the file lacks (or holds empty) or holds no number
    // in leaves its field as it was and is named; an empty text key leaves its text as it was.
    CParaFileLoad LoadParaFileHeld();
    // notHeld: keys written empty, so that a load finds them missing (parameters a backup did not read).
    CSaveResult SaveParaFile(std::span<const std::string_view> notHeld = {});
    void ReadFileInfo();
    CSaveResult SaveFileInfo();
    void SetParaFilePath(std::string_view strPath) { m_strParaFile = strPath; }
    void LoadAll();
    CSaveResult SaveAll();

    std::string m_strDir;      // working folder, with a trailing '/'
    CmyFile m_file;            // accessor used by every file operation
    std::string m_strParaFile; // parameter file
    std::string m_strVersion = "1.1.1.0";
    std::string m_strChanPinName;
    std::string m_strSavePath; // folder of the acquisition data files
    int m_nRecordNo = 0;       // number of the next acquisition data row
    // Publishing the acquisition to an MQTT broker (the password is never kept here: a file names it).
    int m_nMqttPublish = 0;
    std::string m_strMqttUrl;
    std::string m_strMqttTopicBase;
    std::string m_strMqttUser;
    std::string m_strMqttPasswordFile;
    std::string m_strMqttCaFile;
    int m_nBaudRate = 19200;
    int m_nDataBits = 8;
    int m_nParity = 2; // 0 none, 1 odd, 2 even
    int m_nStopBits = 1;
    int m_nPort = 1;
    int m_nStation = 0;                                               // 0 = broadcast, 1..32
    std::array<CSharedField<int>, MAX_STATION + 1> m_nFoundStation{}; // slot 1..32 in discovery order; 0 ends the list
    std::array<CSharedField<bool>, MAX_STATION + 1> m_bOnline{};      // by station address
    int m_nHostWait = 0;                                              // ms, 0..600
    int m_nMaxStation = MAX_STATION;                                  // highest address a search probes
    int m_nFullWait = 0;    // 1: every try sits out the whole reply wait (instruments that answer early)
    int m_nQuickSearch = 0; // 1: the search gives each station one short try
    int m_nQuickSearchTimeout = QUICK_SEARCH_TIMEOUT_DEFAULT; // ms, the quick search's reply time-out
    int m_nNetAllowance = NET_ALLOWANCE_DEFAULT;              // ms added to reply waits on a network line, 0..10000
    std::array<std::uint8_t, PARA_ENABLE_COUNT> m_bParaEnable;
    std::string m_strVendor;
    std::string m_strTypeCode;
    std::string m_strHwVersion;
    std::string m_strSwVersion;
    std::string m_strProductNo;
    int m_nProductDelay = 0;
    int m_nFloatFormat = 0;              // READ_FLT_FORMAT
    int m_nDisplayMode = 0;              // READ_DISI
    int m_nRangeUnit = 0;                // READ_UNI
    CSharedField<int> m_nStaticUnit = 0; // READ_SPUNI
    float m_fScale = 0;                  // READ_KK
    float m_fSetPoint1 = 0;              // READ_SM1
    float m_fResetPoint1 = 0;            // READ_RM1
    float m_fResetDelay1 = 0;            // READ_DTC1, s
    float m_fSetDelay1 = 0;              // READ_DTS1, s
    int m_nOutMode1 = 0;                 // READ_MOD1
    float m_fSetPoint2 = 0;              // READ_SM2
    float m_fResetPoint2 = 0;            // READ_RM2
    float m_fResetDelay2 = 0;            // READ_DTC2, s
    float m_fSetDelay2 = 0;              // READ_DTS2, s
    int m_nOutMode2 = 0;                 // READ_MOD2
    CSharedField<int> m_nPressUnit = 0;  // READ_DOUT_KPA
    int m_nDeviceStation = 0;            // READ_DE
    int m_nBaudCode = 0;                 // READ_BT, last written
    int m_nParityCode = 0;               // READ_ODDP, last written
    float m_fRangeLow = 10.0f;           // READ_SLL
    float m_fRangeHigh = 110.0f;         // READ_SLH
    int m_nOutputType = 0;               // READ_AMOD
    int m_nOutputReverse = 0;            // READ_ATUR
    float m_fAlarmLow = 0;               // READ_AOLC
    float m_fAlarmHigh = 0;              // READ_AOHC
    float m_fSensorLow = 0;              // parameter file only
    float m_fSensorHigh = 0;             // parameter file only
    float m_fStaticLow = 0;              // READ_SPL
    float m_fStaticHigh = 0;             // READ_SPH
    int m_nTempComp = 0;                 // parameter file only
    int m_nSensorInput = 0;              // parameter file only
    int m_nSwitchType = 0;               // switch output type of the parameter settings page

private:
    void LimitLoadedSettings(); // the waits and switches loaded, held to their ranges
    std::string ConfigFilePath() const;
    std::string ResolveWorkingFile(const std::string& strPath) const;
};

extern CmyProductorPara theAppData;

// Parameter codes and model fields of one switch-output channel, so that code dealing with both
// channels walks this table instead of spelling each one out.
struct COutputChannel {
    std::uint8_t bySet, byReset, bySetDelay, byResetDelay, byMode;
    float CmyProductorPara::*pSet;
    float CmyProductorPara::*pReset;
    float CmyProductorPara::*pSetDelay;
    float CmyProductorPara::*pResetDelay;
    int CmyProductorPara::*pMode;
    const char* pszWay; // "第一路", "第二路"
};
inline constexpr std::array<COutputChannel, 2> g_outputChannels = {{
    {READ_SM1, READ_RM1, READ_DTS1, READ_DTC1, READ_MOD1, &CmyProductorPara::m_fSetPoint1,
     &CmyProductorPara::m_fResetPoint1, &CmyProductorPara::m_fSetDelay1, &CmyProductorPara::m_fResetDelay1,
     &CmyProductorPara::m_nOutMode1, "第一路"},
    {READ_SM2, READ_RM2, READ_DTS2, READ_DTC2, READ_MOD2, &CmyProductorPara::m_fSetPoint2,
     &CmyProductorPara::m_fResetPoint2, &CmyProductorPara::m_fSetDelay2, &CmyProductorPara::m_fResetDelay2,
     &CmyProductorPara::m_nOutMode2, "第二路"},
}};
