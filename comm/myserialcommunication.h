#pragma once
// One serial line and every device command on it: Modbus RTU frames with user-defined function
// codes, one exchange at a time under the line's own lock. Each object is a line of its own (the
// window has one, a multi-line acquisition one per line); nothing is shared between them.

#include "comm/commresult.h"
#include "platform/serialstream.h"
#include "platform/stoptoken.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Parameter IDs the application reads and writes (one float each).
enum : uint8_t {
    READ_DISI = 1,
    READ_UNI = 2,
    READ_SPUNI = 3,
    READ_KK = 10,
    READ_SM1 = 15,
    READ_RM1 = 16,
    READ_DTS1 = 17,
    READ_DTC1 = 18,
    READ_MOD1 = 19,
    READ_SM2 = 22,
    READ_RM2 = 23,
    READ_DTS2 = 24,
    READ_DTC2 = 25,
    READ_MOD2 = 26,
    READ_FLT_FORMAT = 29,
    READ_DOUT_KPA = 30,
    READ_DE = 62,
    READ_BT = 63,
    READ_ODDP = 64,
    READ_STOPBIT = 65,
    READ_CDLY = 66,
    READ_SLL = 84,
    READ_SLH = 85,
    READ_AMOD = 86,
    READ_ATUR = 87,
    READ_AOLC = 89,
    READ_AOHC = 90,
    READ_SENL = 113,
    READ_SENH = 114,
    READ_SPL = 115,
    READ_SPH = 116,
};

// Calibration record of the calibration block commands: 4-byte cells holding the raw 32 bits of a
// float or an integer, in three groups (data code 0, 1, 2) starting at cells 19, 69 and 119.
struct CCalRecord {
    static constexpr int kCells = 169;
    static constexpr int GroupStart(int nDataCode) { return 19 + 50 * nDataCode; }
    std::array<uint32_t, kCells> cells{};
};

void FloatToBE(float fValue, uint8_t* pOut4);
float FloatFromBE(const uint8_t* pIn4);

struct CCommandRow;
class CCommEngine;

// The station a command goes to, carried by its request: a station address, or none for the target
// station set on the engine (the window's current station). Naming it sets nothing on the engine, so
// an operation that walks stations never changes, or has to restore, anybody's target.
using CToStation = std::optional<uint8_t>;
inline constexpr CToStation kTargetStation = std::nullopt;

// How long a command keeps at a silent instrument. Full: its tries, each with the silence polls
// after the reply deadline. Brief: the first try that hears nothing by its deadline ends the command
// with COMM_TIMEOUT (no silence polls, no further try); an exception reply is still asked again as
// with Full. The acquisition reads a station that was silent in its last round this way.
enum class EPatience { Full, Brief };

class CmySerialCommunication {
public:
    // Opens COM nPort; with settings the line is configured, without it is only probed.
    using PortOpener = std::function<std::unique_ptr<CSerialStream>(int nPort, const CSerialLineSettings* pSettings)>;

    CmySerialCommunication();
    virtual ~CmySerialCommunication();
    CmySerialCommunication(const CmySerialCommunication&) = delete;
    CmySerialCommunication& operator=(const CmySerialCommunication&) = delete;

    void SetPortOpener(PortOpener fnOpener);

    // Port settings (no lock, no I/O); they take effect at the next open.
    void SetPortNumber(int nPort);
    int GetPortNumber() const { return m_nPort; }
    bool IsPortOpen() const { return m_bOpen; }
    void SetBaudRate(int nBaudRate) { m_nBaudRate = nBaudRate; }
    void SetDataBits(int nDataBits) { m_nDataBits = nDataBits; }
    void SetParity(int nParity) { m_nParity = nParity; }
    void SetStopBits(int nStopBits) { m_nStopBits = nStopBits; }
    void SetDelayMultiple(float fMultiple) { m_fDelayMultiple = fMultiple; }
    void LoadPortSettings(const CSerialLineSettings& settings);
    int GetBaudRate() const { return m_nBaudRate; }
    int GetDataBits() const { return m_nDataBits; }
    int GetParity() const { return m_nParity; }
    int GetStopBits() const { return m_nStopBits; }
    float GetDelayMultiple() const { return m_fDelayMultiple; }
    int GetByteTimeoutMultiplier() const { return m_nByteTimeoutMs; }

    // A device that fails a write or read is gone (a pulled cable): the port is closed, and that
    // command and every later one end with COMM_PORT_CLOSED until the port is opened again.
    int OpenSerialPort();
    int CloseSerialPort();
    // Records whether COM nPort (0..kProbedPorts-1) can be opened now; IsPortUsable tells the last
    // finding (thread-safe).
    static constexpr int kProbedPorts = 32;
    int TestPortUsable(int nPort);
    bool IsPortUsable(int nPort) const;
    // Why the last OpenSerialPort failed (UTF-8, one or two sentences for after "串口打开失败,请检查!");
    // empty when it succeeded or the opener gave no reason. Safe to call from any thread.
    std::string GetOpenFailureText() const;

    // Target station (where a command goes when it names none), product model and waits (no lock,
    // no I/O). The reply address is the station of the last reply's first byte.
    int SetStationAddress(uint8_t byAddr);
    uint8_t GetStationAddress() const { return m_byAddr; }
    int GetReplyAddress() const { return m_nReplyAddr; }
    void SetChanPinName(std::string_view strName) { m_strChanPinName = strName; }
    const std::string& GetChanPinName() const { return m_strChanPinName; }
    void SetDelayTime_ByProduc(int nMs) { m_nProductDelay = nMs; }
    int GetProductDelay() const { return m_nProductDelay; }
    void SetHostDelay(int nMs) { m_nHostDelay = nMs; }
    int GetHostDelay() const { return m_nHostDelay; }
    int GetCmdDelay() const { return m_nCmdDelay; }
    std::string GetLastRecv() const;
    uint8_t GetOutputMask() const { return m_byOutMask; }

    // The reply wait of the last exchange (the multiplied wait bounded into 10..10000 ms).
    int GetReplyWaitMs() const { return m_nReplyWaitMs; }
    // Added to every reply deadline on a line that runs over a network (the round trip to a serial
    // device server); a local port waits as before.
    void SetNetAllowance(int nMs) { m_nNetAllowanceMs = nMs; }
    int GetNetAllowance() const { return m_nNetAllowanceMs; }
    static constexpr int kNetAllowanceDefaultMs = 100;

    // Waiting. The reply wait is a deadline: an exchange ends as soon as its reply is complete.
    // With full wait on, every try sits out the whole reply wait before it reads, and each silence
    // poll its whole 250 ms, for instruments that answer early with something other than their reply.
    void SetFullWait(bool bFull) { m_bFullWait = bFull; }
    bool IsFullWait() const { return m_bFullWait; }
    // The clock of every pause and deadline (the machine's by default; a manual clock in tests).
    void SetClock(CClock& clock) { m_pClock = &clock; }
    CClock& Clock() const { return *m_pClock; }
    // Thread-safe. While set, the wait in progress (reply deadline, silence polls, a no-reply pause,
    // the gap before a request) ends at once and no further try is made; a command started while it
    // is set sends nothing. Such an exchange ends with COMM_STOPPED, traced as a time-out ("超时没有
    // 收到数据") and nothing more. Clear it when the next job starts.
    void SetStopRequested(bool bStop);
    bool IsStopRequested() const { return m_stop.IsSet(); }
    // The token of that stop request, for the operations built on this engine.
    CStopToken StopToken() const { return CStopToken(m_stop); }

    // Parameters.
    CCommResult Modbus_Read_Para_CS(uint8_t byId, float* pValue, CToStation to = kTargetStation);
    CCommResult Modbus_Write_Para_CS(uint8_t byId, float fValue, CToStation to = kTargetStation);
    CCommResult Modbus_Read_StationNumber_CS(int* pStation, CToStation to = kTargetStation);
    CCommResult Modbus_Clear_StationNumber_CS();
    CCommResult Modbus_Read_Para194_CS(int* pValue, CToStation to = kTargetStation);
    CCommResult Modbus_Read_Para181_CS(bool* pOn, CToStation to = kTargetStation);
    CCommResult Modbus_Write_Para181_CS(bool bOn, CToStation to = kTargetStation);
    CCommResult Modbus_Write_Para117_CS(int nValue, CToStation to = kTargetStation);
    CCommResult Modbus_Write_Para133_CS(int nValue, CToStation to = kTargetStation);

    // Live values.
    CCommResult Modbus_ReadNow_PressureAndTemprature_CS(float* pPressure, float* pTemperature, float* pStatic,
                                                        float* pFourth, CToStation to = kTargetStation,
                                                        EPatience ePatience = EPatience::Full);
    CCommResult Modbus_ReadNow_PressureAndADC_CS(float* pPressure, int* pAdc, CToStation to = kTargetStation);
    CCommResult Modbus_ReadNow_CurrentAndPercent_CS(float* pCurrent, float* pPercent, CToStation to = kTargetStation,
                                                    EPatience ePatience = EPatience::Full);
    CCommResult Modbus_ReadNow_ADC_CS(int32_t* pCounts4, CToStation to = kTargetStation);

    // Identification blocks 0..3, 32 bytes each.
    CCommResult Modbus_Read_ProductIdentifyCode_CS(uint8_t byBlock, uint8_t* pBuf32, CToStation to = kTargetStation);
    CCommResult Modbus_Write_ProductIdentifyCode_CS(uint8_t byBlock, const uint8_t* pBuf32,
                                                    CToStation to = kTargetStation);

    // Trim, reset, recovery and actions.
    CCommResult Modbus_Set_ZeroDriftState_CS(uint8_t byMode, CToStation to = kTargetStation);
    CCommResult Modbus_ResetProduct_CS(CToStation to = kTargetStation);
    CCommResult Modbus_RecoverFactoryData_CS(CToStation to = kTargetStation);
    CCommResult Modbus_Command68_CS(CToStation to = kTargetStation);
    CCommResult Modbus_Command68A_CS(CToStation to = kTargetStation);
    CCommResult Modbus_Command6C_CS(CToStation to = kTargetStation);
    CCommResult Modbus_Read6D_CS(uint8_t bySub, float* pValue, CToStation to = kTargetStation);

    // Outputs.
    CCommResult Modbus_SetOutputOn_CS(int nOutput, CToStation to = kTargetStation);
    CCommResult Modbus_SetOutputOff_CS(int nOutput, CToStation to = kTargetStation);
    CCommResult Modbus_SetOutputMask_CS(bool bFirstOn, CToStation to = kTargetStation);
    CCommResult Modbus_SetFixedOutput_CS(float fValue, CToStation to = kTargetStation);

    // Calibration blocks (data code 0..2, else COMM_BAD_DATA_CODE and nothing is sent; the "1"
    // variants always send data code 1).
    CCommResult Modbus_Read_CalBlockA_CS(uint8_t byChannel, int nDataCode, CCalRecord* pRecord,
                                         CToStation to = kTargetStation);
    CCommResult Modbus_Read_CalBlockB_CS(uint8_t byChannel, int nDataCode, CCalRecord* pRecord,
                                         CToStation to = kTargetStation);
    CCommResult Modbus_Write_CalBlockA_CS(uint8_t byChannel, int nDataCode, const CCalRecord* pRecord,
                                          CToStation to = kTargetStation);
    CCommResult Modbus_Write_CalBlockB_CS(uint8_t byChannel, int nDataCode, const CCalRecord* pRecord,
                                          CToStation to = kTargetStation);
    CCommResult Modbus_Write_CalBlockA1_CS(uint8_t byChannel, const CCalRecord* pRecord,
                                           CToStation to = kTargetStation);
    CCommResult Modbus_Write_CalBlockB1_CS(uint8_t byChannel, const CCalRecord* pRecord,
                                           CToStation to = kTargetStation);

    // Quick search probe: reads the station number with one try whose deadline is nTimeoutMs, and no
    // silence polls, so that an empty station costs one short wait.
    CCommResult Modbus_Probe_Station_CS(int nTimeoutMs, CToStation to = kTargetStation);

    // Raw frame: sends the nLen bytes as they are, up to nTries times (1..3) while nothing comes
    // back, and hands over the reply unjudged: nExpectLen bytes, or with nExpectLen 0 whatever
    // arrives until a silence poll after the reply wait hears nothing more. COMM_OK a reply (of the
    // expected length when one is given), COMM_LENGTH_ERROR a shorter one, COMM_TIMEOUT silence;
    // COMM_STOPPED and COMM_PORT_CLOSED as for every command.
    CCommResult Modbus_SendRaw_CS(const uint8_t* pData, int nLen, int nExpectLen, int nTries,
                                  std::vector<uint8_t>* pReply);

    // Withdrawn commands: they send nothing and return COMM_WITHDRAWN.
    CCommResult Modbus_ReadNow_Command42_CS();
    CCommResult Modbus_Command_Withdrawn_CS();

private:
    // The exchange machinery (comm/commengine.h) works on the settings below.
    friend class CCommEngine;
    friend CCommEngine& EngineOf(CmySerialCommunication& com);

    void ClosePortLocked();
    void KeepOpenFailureText();

    CCommResult ReadPara(uint8_t byStation, uint8_t byId, float* pValue);
    CCommResult WritePara(uint8_t byStation, uint8_t byId, float fValue);
    CCommResult ReadLivePressure(uint8_t byStation, float* pValues4, EPatience ePatience);
    CCommResult ReadCalBlock(const CCommandRow& row, CToStation to, uint8_t byChannel, int nDataCode,
                             CCalRecord* pRecord);
    CCommResult WriteCalBlock(const CCommandRow& row, CToStation to, uint8_t byChannel, int nDataCode,
                              const CCalRecord* pRecord);
    CCommResult SwitchOutput(uint8_t byStation, int nOutput, bool bOn);
    CCommResult RunAction(const CCommandRow& row, CToStation to, uint8_t byBody);
    // The station a request goes to: the one named, else the target station.
    uint8_t StationOf(CToStation to) const { return to.value_or(m_byAddr.load()); }

    // Held by every device operation for its whole exchange: one exchange on the line at a time.
    mutable std::mutex m_csComm;
    std::array<std::atomic<bool>, kProbedPorts> m_bPortUsable{};
    std::unique_ptr<CCommEngine> m_pEngine;
    CClock* m_pClock = &SteadyClock();
    CWakeEvent m_stop;
    std::atomic<bool> m_bFullWait{false};

    PortOpener m_fnOpener;
    std::unique_ptr<CSerialStream> m_hComm;

    // Set from the user-interface thread while a job may be opening the port.
    std::atomic<int> m_nPort{0};
    std::atomic<int> m_nBaudRate{19200};
    std::atomic<int> m_nDataBits{8};
    std::atomic<int> m_nParity{2};
    std::atomic<int> m_nStopBits{0};
    std::atomic<bool> m_bOpen{false};
    mutable std::mutex m_openFailureMutex; // guards m_strOpenFailure alone, never held across I/O
    std::string m_strOpenFailure;
    // Set from the user-interface thread while a worker may be in an exchange.
    std::atomic<float> m_fDelayMultiple{1.0f};
    std::atomic<int> m_nNetAllowanceMs{kNetAllowanceDefaultMs};
    int m_nByteTimeoutMs = 5;

    std::atomic<uint8_t> m_byAddr{0};
    std::atomic<int> m_nReplyAddr{0};
    uint8_t m_byOutMask = 0;

    int m_nCmdDelay = 100;
    std::atomic<int> m_nHostDelay{0};
    std::atomic<int> m_nProductDelay{0};
    int m_nReplyWaitMs = 10;
    std::string m_strChanPinName;
    std::string m_strLastRecv;
};

// The window's line.
extern CmySerialCommunication theSCom;
