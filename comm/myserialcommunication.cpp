/*
 * Turns calls for device operations into request bodies, has the engine exchange them and decodes
 * the big-endian replies into the caller's outputs. A typical operation takes the lock m_csComm,
 * resolves its station, and passes a command row, the station and the body to RunCommand; the
 * reply data is decoded only when the result is COMM_OK. ReadPara, WritePara, ReadLivePressure and
 * SwitchOutput expect their caller to hold that lock already. Opening and closing take it too, so
 * neither happens in the middle of an exchange. The station search and the raw frame skip
 * RunCommand and drive the engine's steps themselves.
 */
#include "comm/myserialcommunication.h"

#include "comm/baudtable.h"
#include "comm/commengine.h"
#include "comm/mylogservice.h"
#include "platform/openfailure.h"
#include "platform/portopener.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

CmySerialCommunication theSCom;

void FloatToBE(float fValue, uint8_t* pOut4) {
    // The bits go through memcpy because reading a float through an integer pointer is undefined.
    // The shifts then put the highest byte first on any host: 1.0f is 0x3F800000 and gives 3F 80
    // 00 00.
    uint32_t uBits = 0;
    std::memcpy(&uBits, &fValue, sizeof uBits);
    for (int i = 0; i < 4; ++i)
        pOut4[i] = static_cast<uint8_t>(uBits >> (24 - 8 * i));
}

namespace {

uint32_t U32FromBE(const uint8_t* pIn4) {
    // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more shifted
    // by 24 would run into the sign bit.
    return static_cast<uint32_t>(pIn4[0]) << 24 | static_cast<uint32_t>(pIn4[1]) << 16 |
           static_cast<uint32_t>(pIn4[2]) << 8 | pIn4[3];
}

void U32ToBE(uint32_t uValue, uint8_t* pOut4) {
    for (int i = 0; i < 4; ++i)
        pOut4[i] = static_cast<uint8_t>(uValue >> (24 - 8 * i));
}

// The integer part of a float an instrument sent, when it lies in nMin..nMax. A value that is not a
// number, infinite or out of range is an unexpected reply: converting it would be undefined.
std::optional<int> IntegerPart(float fValue, int nMin, int nMax) {
    if (!std::isfinite(fValue))
        return std::nullopt;
    // Truncating before the range check lets 255.9 pass a limit of 255 as 255, and -0.5 pass a
    // limit of 0 as 0. The comparison is made in double because a float cannot hold 2147483647
    // exactly.
    const double dWhole = std::trunc(static_cast<double>(fValue));
    if (dWhole < nMin || dWhole > nMax)
        return std::nullopt;
    return static_cast<int>(dWhole);
}

// Stores the integer part of a successful read, or turns the read into COMM_UNKNOWN.
CCommResult StoreIntegerPart(CCommResult result, float fValue, int nMin, int nMax, int* pOut) {
    // A failed read keeps its own result. *pOut is written only for a value that passed the check,
    // and a null pOut still gets the value checked.
    if (result != COMM_OK)
        return result;
    const std::optional<int> nValue = IntegerPart(fValue, nMin, nMax);
    if (!nValue)
        return COMM_UNKNOWN;
    if (pOut)
        *pOut = *nValue;
    return COMM_OK;
}

} // namespace

float FloatFromBE(const uint8_t* pIn4) {
    const uint32_t uBits = U32FromBE(pIn4);
    float fValue = 0.0f;
    std::memcpy(&fValue, &uBits, sizeof fValue);
    return fValue;
}

namespace {

constexpr uint8_t kTempCompParaId = 117;
constexpr int kRawAddend = 100; // a raw frame waits like a plain command

constexpr uint8_t kParaValueLen = 0x04;
constexpr uint8_t kIdentBlockLen = 0x20;
constexpr uint8_t kCalMarker = 0x54; // the letter T
// 84 bytes are 21 cells of 4 bytes. A write sends all 21, while a read decodes only the first
// kCalReadValues of a group.
constexpr int kCalDataLen = 84;
constexpr int kCalReadValues = 5;

// The calibration block commands know data codes 0, 1 and 2.
bool IsDataCode(int nDataCode) {
    return nDataCode >= 0 && nDataCode <= 2;
}

} // namespace

// A network line's connect ends at once on a stop request, like any wait of the line.
CmySerialCommunication::CmySerialCommunication()
    : m_pEngine(std::make_unique<CCommEngine>(*this)),
      m_fnOpener([this](int nPort, const CSerialLineSettings* pSettings) {
          return OpenComPortWatching(nPort, pSettings, m_stop);
      }) {}

CmySerialCommunication::~CmySerialCommunication() {
    // No lock is taken here, so no other thread may still be using the object.
    ClosePortLocked();
}

void CmySerialCommunication::SetPortOpener(PortOpener fnOpener) {
    // An empty opener is allowed: OpenSerialPort and TestPortUsable then return 0.
    m_fnOpener = std::move(fnOpener);
}

// ---- port ----

void CmySerialCommunication::SetPortNumber(int nPort) {
    // Setting the same number again leaves an open port open. On a change only the flag is
    // dropped, since this runs without the lock and an exchange may be using the handle.
    if (nPort != m_nPort)
        m_bOpen = false; // the old handle is closed by the next open
    m_nPort = nPort;
}

void CmySerialCommunication::LoadPortSettings(const CSerialLineSettings& settings) {
    // An open port is not reconfigured by this; the values reach the line when OpenSerialPort next
    // passes them to the opener.
    m_nBaudRate = settings.nBaudRate;
    m_nDataBits = settings.nDataBits;
    m_nParity = settings.nParity;
    m_nStopBits = settings.nStopBits;
}

int CmySerialCommunication::OpenSerialPort() {
    std::lock_guard lock(m_csComm);
    // The old port is closed first, because a port that is still held could refuse to be opened
    // again. After a failed open there is therefore no port at all, not the previous one.
    ClosePortLocked();
    // One reading of the settings, which the user-interface thread may change meanwhile.
    const int nPort = m_nPort;
    const CSerialLineSettings settings{m_nBaudRate, m_nDataBits, m_nParity, m_nStopBits};
    // The timing is looked up with the copied baud rate, so it fits the rate the opener is given
    // even if the setting changes in between.
    const CBaudCode& timing = BaudTiming(settings.nBaudRate);
    m_nByteTimeoutMs = timing.nByteTimeoutMs;
    m_fDelayMultiple = timing.fDelayMultiple;
    SendDebugInfo(FormatTrace("波特率:%d,数据位:%d,校验(无=0,奇=1,偶=2):%d,停止位(无=2,奇偶=1):%d", settings.nBaudRate,
                              settings.nDataBits, settings.nParity, settings.nStopBits),
                  ETraceKind::SentFrame);
    // Without this, a reason left on this thread by an earlier attempt could be reported for this
    // one.
    ClearOpenFailure();
    m_hComm = m_fnOpener ? m_fnOpener(nPort, &settings) : nullptr;
    // Called after a successful open as well, which empties the text kept from an earlier failure.
    KeepOpenFailureText();
    if (!m_hComm)
        return 0;
    m_bOpen = true;
    return 1;
}

// The opener noted its reason on this thread; keep it for the caller and send it to the trace.
void CmySerialCommunication::KeepOpenFailureText() {
    const std::string strReason = m_hComm ? std::string() : OpenFailureText(LastOpenFailure(), m_nPort);
    if (!strReason.empty())
        SendDebugInfo("串口打开失败,请检查! " + strReason, ETraceKind::Error);
    // The text has a mutex of its own, so GetOpenFailureText does not have to wait for an exchange
    // that holds m_csComm.
    std::lock_guard lock(m_openFailureMutex);
    m_strOpenFailure = strReason;
}

std::string CmySerialCommunication::GetOpenFailureText() const {
    std::lock_guard lock(m_openFailureMutex);
    return m_strOpenFailure;
}

// Waits for a running exchange, so the port is never closed under it.
int CmySerialCommunication::CloseSerialPort() {
    std::lock_guard lock(m_csComm);
    ClosePortLocked();
    return 1;
}

void CmySerialCommunication::ClosePortLocked() {
    // Callers hold m_csComm, except the destructor. Calling this with nothing open does no harm:
    // the handle is null after reset(), so a second call skips Close().
    if (m_hComm)
        m_hComm->Close();
    m_hComm.reset();
    m_bOpen = false;
}

int CmySerialCommunication::TestPortUsable(int nPort) {
    // The number indexes m_bPortUsable below, so one outside 0..kProbedPorts-1 is neither opened
    // nor recorded.
    if (nPort < 0 || nPort >= kProbedPorts)
        return 0;
    // The probe opens with null settings into a local handle, so m_hComm and the open flag are
    // left alone. The answer is stored for IsPortUsable before the port is closed again.
    std::unique_ptr<CSerialStream> port = m_fnOpener ? m_fnOpener(nPort, nullptr) : nullptr;
    m_bPortUsable[static_cast<std::size_t>(nPort)] = port != nullptr;
    if (!port)
        return 0;
    port->Close();
    return 1;
}

bool CmySerialCommunication::IsPortUsable(int nPort) const {
    // Answers from the last probe without touching the port. The range tests must stay in front,
    // as they guard the index.
    return nPort >= 0 && nPort < kProbedPorts && m_bPortUsable[static_cast<std::size_t>(nPort)];
}

// ---- station, model and waits ----

int CmySerialCommunication::SetStationAddress(uint8_t byAddr) {
    // A change during an exchange does not alter how its reply is judged: the engine compares with
    // the station byte of the request it sent.
    m_byAddr = byAddr;
    m_nReplyAddr = byAddr;
    return 1;
}

void CmySerialCommunication::SetStopRequested(bool bStop) {
    // This must not take m_csComm, because the exchange it is meant to end holds that lock. The
    // request stays pending until it is cleared with false, and an exchange started meanwhile ends
    // with COMM_STOPPED.
    if (bStop)
        m_stop.Set();
    else
        m_stop.Clear();
}

std::string CmySerialCommunication::GetLastRecv() const {
    // Waits for a running exchange, so the text is not copied while a reply is changing it.
    std::lock_guard lock(m_csComm);
    return m_strLastRecv;
}

// ---- parameters ----

CCommResult CmySerialCommunication::ReadPara(uint8_t byStation, uint8_t byId, float* pValue) {
    ModbusRecvFrame frame;
    const CCommResult result =
        m_pEngine->RunCommand(kParaRead, byStation, {byId, kParaValueLen}, frame, byId == READ_DE ? 1 : 3);
    if (result == COMM_OK && pValue)
        *pValue = FloatFromBE(frame.data + 4);
    return result;
}

CCommResult CmySerialCommunication::WritePara(uint8_t byStation, uint8_t byId, float fValue) {
    // The body is the id, the length 4 and the float, highest byte first: parameter 133 with 1.0
    // becomes 85 04 3F 80 00 00.
    uint8_t body[6] = {byId, kParaValueLen};
    FloatToBE(fValue, body + 2);
    ModbusRecvFrame frame;
    // The row is chosen here, so parameter 117 gets its own row whether it comes through
    // Modbus_Write_Para_CS or Modbus_Write_Para117_CS.
    return m_pEngine->RunCommand(byId == kTempCompParaId ? kParaWrite117 : kParaWrite, byStation, body, sizeof body,
                                 frame);
}

CCommResult CmySerialCommunication::Modbus_Read_Para_CS(uint8_t byId, float* pValue, CToStation to) {
    std::lock_guard lock(m_csComm);
    return ReadPara(StationOf(to), byId, pValue);
}

CCommResult CmySerialCommunication::Modbus_Write_Para_CS(uint8_t byId, float fValue, CToStation to) {
    std::lock_guard lock(m_csComm);
    return WritePara(StationOf(to), byId, fValue);
}

CCommResult CmySerialCommunication::Modbus_Read_StationNumber_CS(int* pStation, CToStation to) {
    float fValue = 0.0f;
    // The locking read is used, so no lock is taken here. A reply of 256.0 ends as COMM_UNKNOWN
    // and leaves *pStation unchanged.
    const CCommResult result = Modbus_Read_Para_CS(READ_DE, &fValue, to);
    return StoreIntegerPart(result, fValue, 0, UINT8_MAX, pStation); // a station is one address byte
}

// Clears the station number of whichever instrument is connected: the request goes to station 0.
CCommResult CmySerialCommunication::Modbus_Clear_StationNumber_CS() {
    std::lock_guard lock(m_csComm);
    // With station 0 in the request, the engine's station check accepts a reply from any address,
    // so the instrument can answer under the number it still has.
    return WritePara(0, READ_DE, 0.0f);
}

CCommResult CmySerialCommunication::Modbus_Read_Para194_CS(int* pValue, CToStation to) {
    float fValue = 0.0f;
    const CCommResult result = Modbus_Read_Para_CS(194, &fValue, to);
    // The whole int range is allowed, so only a value no int can hold, such as 3e9, or one that is
    // not finite is refused.
    return StoreIntegerPart(result, fValue, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), pValue);
}

CCommResult CmySerialCommunication::Modbus_Read_Para181_CS(bool* pOn, CToStation to) {
    float fValue = 0.0f;
    const CCommResult result = Modbus_Read_Para_CS(181, &fValue, to);
    if (result == COMM_OK && pOn)
        *pOn = fValue > 0.1f;
    return result;
}

CCommResult CmySerialCommunication::Modbus_Write_Para181_CS(bool bOn, CToStation to) {
    return Modbus_Write_Para_CS(181, bOn ? 1.0f : 0.0f, to);
}

CCommResult CmySerialCommunication::Modbus_Write_Para117_CS(int nValue, CToStation to) {
    // The number travels as a float, which holds whole numbers exactly up to 16777216.
    return Modbus_Write_Para_CS(kTempCompParaId, static_cast<float>(nValue), to);
}

CCommResult CmySerialCommunication::Modbus_Write_Para133_CS(int nValue, CToStation to) {
    return Modbus_Write_Para_CS(133, static_cast<float>(nValue), to);
}

// ---- live values ----

// 0x41: four floats; implausible pressure or temperature is traced for the technician.
CCommResult CmySerialCommunication::ReadLivePressure(uint8_t byStation, float* pValues4, EPatience ePatience) {
    ModbusRecvFrame frame;
    const CCommResult result = m_pEngine->RunCommand(kLivePressure, byStation, {0x10}, frame, 3, ePatience);
    if (result != COMM_OK)
        return result;
    // The four floats start at bytes 3, 7, 11 and 15. pValues4 needs room for all four and is not
    // written when the exchange failed.
    for (int i = 0; i < 4; ++i)
        pValues4[i] = FloatFromBE(frame.data + 3 + 4 * i);
    const float fPressure = pValues4[0];
    const float fTemperature = pValues4[1];
    // Odd values are reported, not rejected: the result stays COMM_OK and the caller still gets
    // them. m_strLastRecv belongs to this reply because the caller holds the lock.
    if (fPressure > 2000.0f || fPressure < -500.0f || fTemperature > 200.0f || fTemperature < -300.0f)
        SendDebugInfo(FormatTrace("压力%f,温度%f", fPressure, fTemperature) + m_strLastRecv, ETraceKind::OddValue);
    return result;
}

CCommResult CmySerialCommunication::Modbus_ReadNow_PressureAndTemprature_CS(float* pPressure, float* pTemperature,
                                                                            float* pStatic, float* pFourth,
                                                                            CToStation to, EPatience ePatience) {
    std::lock_guard lock(m_csComm);
    float values[4] = {};
    const CCommResult result = ReadLivePressure(StationOf(to), values, ePatience);
    if (result != COMM_OK)
        return result;
    // The order follows the floats in the reply. Each output may be null, and none is touched
    // after a failed read.
    float* const pOutputs[4] = {pPressure, pTemperature, pStatic, pFourth};
    for (int i = 0; i < 4; ++i)
        if (pOutputs[i])
            *pOutputs[i] = values[i];
    return result;
}

CCommResult CmySerialCommunication::Modbus_ReadNow_PressureAndADC_CS(float* pPressure, int* pAdc, CToStation to) {
    std::lock_guard lock(m_csComm);
    // The station is resolved once and the lock is held across both exchanges, so both ask the
    // same instrument and no other command gets in between.
    const uint8_t byStation = StationOf(to);
    float values[4] = {};
    CCommResult result = ReadLivePressure(byStation, values, EPatience::Full);
    if (result != COMM_OK)
        return result;
    ModbusRecvFrame frame;
    result = m_pEngine->RunCommand(kLiveAdc, byStation, {0x10}, frame);
    if (result != COMM_OK)
        return result;
    // Outputs are written only after both exchanges succeeded, so a failed second one does not
    // leave a new pressure beside an old count.
    if (pPressure)
        *pPressure = values[0];
    if (pAdc)
        *pAdc = static_cast<int32_t>(U32FromBE(frame.data + 3));
    return result;
}

CCommResult CmySerialCommunication::Modbus_ReadNow_CurrentAndPercent_CS(float* pCurrent, float* pPercent, CToStation to,
                                                                        EPatience ePatience) {
    std::lock_guard lock(m_csComm);
    ModbusRecvFrame frame;
    const CCommResult result = m_pEngine->RunCommand(kLiveCurrent, StationOf(to), {0x08}, frame, 3, ePatience);
    if (result != COMM_OK)
        return result;
    const float fCurrent = FloatFromBE(frame.data + 3);
    const float fPercent = FloatFromBE(frame.data + 7);
    // Values outside these limits are only traced, as in ReadLivePressure; one exactly on a limit,
    // such as 20.0, is not.
    if (fCurrent > 20.0f || fCurrent < 0.0f || fPercent > 500.0f || fPercent < -500.0f)
        SendDebugInfo(FormatTrace("电流:%f,百分比%f", fCurrent, fPercent) + m_strLastRecv, ETraceKind::OddValue);
    if (pCurrent)
        *pCurrent = fCurrent;
    if (pPercent)
        *pPercent = fPercent;
    return result;
}

CCommResult CmySerialCommunication::Modbus_ReadNow_ADC_CS(int32_t* pCounts4, CToStation to) {
    std::lock_guard lock(m_csComm);
    ModbusRecvFrame frame;
    const CCommResult result = m_pEngine->RunCommand(kLiveAdc, StationOf(to), {0x10}, frame);
    // The counts are signed 32-bit numbers, so FF FF FF FE gives -2. pCounts4 must have room for
    // four.
    if (result == COMM_OK && pCounts4)
        for (int i = 0; i < 4; ++i)
            pCounts4[i] = static_cast<int32_t>(U32FromBE(frame.data + 3 + 4 * i));
    return result;
}

// ---- identification ----

CCommResult CmySerialCommunication::Modbus_Read_ProductIdentifyCode_CS(uint8_t byBlock, uint8_t* pBuf32,
                                                                       CToStation to) {
    std::lock_guard lock(m_csComm);
    ModbusRecvFrame frame;
    const CCommResult result = m_pEngine->RunCommand(kIdentRead, StationOf(to), {byBlock, kIdentBlockLen}, frame);
    // pBuf32 must hold 32 bytes. They are copied as they came, with no terminator added, and the
    // buffer is unchanged after a failure.
    if (result == COMM_OK && pBuf32)
        std::memcpy(pBuf32, frame.data + 4, kIdentBlockLen);
    return result;
}

CCommResult CmySerialCommunication::Modbus_Write_ProductIdentifyCode_CS(uint8_t byBlock, const uint8_t* pBuf32,
                                                                        CToStation to) {
    std::lock_guard lock(m_csComm);
    // The rest of the body starts as zeros, so a null pBuf32 still sends the write, with 32 zero
    // bytes.
    uint8_t body[2 + kIdentBlockLen] = {byBlock, kIdentBlockLen};
    if (pBuf32)
        std::memcpy(body + 2, pBuf32, kIdentBlockLen);
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(kIdentWrite, StationOf(to), body, sizeof body, frame);
}

// ---- trim, reset, recovery, actions ----

// A command whose reply carries nothing but its acknowledgement.
CCommResult CmySerialCommunication::RunAction(const CCommandRow& row, CToStation to, uint8_t byBody) {
    // Takes the lock itself, unlike SwitchOutput, so its callers come without it.
    std::lock_guard lock(m_csComm);
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(row, StationOf(to), {byBody}, frame);
}

CCommResult CmySerialCommunication::Modbus_Set_ZeroDriftState_CS(uint8_t byMode, CToStation to) {
    return RunAction(kZeroDrift, to, byMode);
}

CCommResult CmySerialCommunication::Modbus_ResetProduct_CS(CToStation to) {
    return RunAction(kReset, to, 0x00);
}

CCommResult CmySerialCommunication::Modbus_RecoverFactoryData_CS(CToStation to) {
    return RunAction(kRecover, to, 0x01);
}

CCommResult CmySerialCommunication::Modbus_Command68_CS(CToStation to) {
    // The body byte is 00 here and 5A in Modbus_Command68A_CS; each of the two also has its own
    // row.
    return RunAction(kCommand68, to, 0x00);
}

CCommResult CmySerialCommunication::Modbus_Command68A_CS(CToStation to) {
    return RunAction(kCommand68A, to, 0x5A);
}

CCommResult CmySerialCommunication::Modbus_Command6C_CS(CToStation to) {
    return RunAction(kCommand6C, to, 0xCD);
}

CCommResult CmySerialCommunication::Modbus_Read6D_CS(uint8_t bySub, float* pValue, CToStation to) {
    std::lock_guard lock(m_csComm);
    ModbusRecvFrame frame;
    const CCommResult result =
        m_pEngine->RunCommand(bySub == 2 ? kRead6D2 : kRead6D, StationOf(to), {bySub, kParaValueLen}, frame);
    if (result == COMM_OK && pValue)
        *pValue = FloatFromBE(frame.data + 4);
    return result;
}

// ---- outputs ----

CCommResult CmySerialCommunication::SwitchOutput(uint8_t byStation, int nOutput, bool bOn) {
    // The request carries the whole mask, so the switched state of the other outputs must be
    // remembered in m_byOutMask. With output 1 on (mask 1), switching output 3 on adds bit 4 and
    // sends 5; switching output 1 off then sends 4. Output 0 clears the mask whatever bOn says,
    // and a number outside 0..5 sends it unchanged.
    if (nOutput == 0)
        m_byOutMask = 0;
    else if (nOutput >= 1 && nOutput <= 5) {
        const auto byBit = static_cast<uint8_t>(1u << (nOutput - 1));
        m_byOutMask = bOn ? (m_byOutMask | byBit) : (m_byOutMask & ~byBit);
    }
    if (!bOn)
        SendDebugInfo(FormatTrace("%x", m_byOutMask), ETraceKind::OutputMask);
    // The mask was changed before the exchange and is not put back if that fails, so the next
    // switch sends the change along with its own.
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(kOutputSwitch, byStation, {m_byOutMask}, frame);
}

CCommResult CmySerialCommunication::Modbus_SetOutputOn_CS(int nOutput, CToStation to) {
    std::lock_guard lock(m_csComm);
    return SwitchOutput(StationOf(to), nOutput, true);
}

CCommResult CmySerialCommunication::Modbus_SetOutputOff_CS(int nOutput, CToStation to) {
    std::lock_guard lock(m_csComm);
    return SwitchOutput(StationOf(to), nOutput, false);
}

CCommResult CmySerialCommunication::Modbus_SetOutputMask_CS(bool bFirstOn, CToStation to) {
    // This leaves m_byOutMask alone, so a later SwitchOutput still starts from the mask it kept.
    return RunAction(kOutputMask, to, bFirstOn ? 0x01 : 0x00);
}

CCommResult CmySerialCommunication::Modbus_SetFixedOutput_CS(float fValue, CToStation to) {
    std::lock_guard lock(m_csComm);
    // Zero and negative values, and one that is not a number, switch the output off: the body is
    // then 00 04 and four zero bytes. 12.0 gives 01 04 41 40 00 00.
    const bool bOn = fValue > 0.0f;
    uint8_t body[6] = {static_cast<uint8_t>(bOn ? 1 : 0), kParaValueLen};
    FloatToBE(bOn ? fValue : 0.0f, body + 2);
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(kFixedOutput, StationOf(to), body, sizeof body, frame);
}

// ---- calibration blocks ----

CCommResult CmySerialCommunication::ReadCalBlock(const CCommandRow& row, CToStation to, uint8_t byChannel,
                                                 int nDataCode, CCalRecord* pRecord) {
    // Checked before the lock, so a bad code is refused at once even while another exchange is
    // running. It also keeps GroupStart to the codes 0, 1 and 2.
    if (!IsDataCode(nDataCode))
        return COMM_BAD_DATA_CODE;
    std::lock_guard lock(m_csComm);
    ModbusRecvFrame frame;
    const CCommResult result =
        m_pEngine->RunCommand(row, StationOf(to), {byChannel, static_cast<uint8_t>(nDataCode), kCalMarker}, frame);
    if (result == COMM_OK && pRecord)
        for (int i = 0; i < kCalReadValues; ++i)
            pRecord->cells[CCalRecord::GroupStart(nDataCode) + i] = U32FromBE(frame.data + 5 + 4 * i);
    return result;
}

CCommResult CmySerialCommunication::WriteCalBlock(const CCommandRow& row, CToStation to, uint8_t byChannel,
                                                  int nDataCode, const CCalRecord* pRecord) {
    if (!IsDataCode(nDataCode))
        return COMM_BAD_DATA_CODE;
    uint8_t body[3 + kCalDataLen] = {byChannel, static_cast<uint8_t>(nDataCode), kCalMarker};
    // Cells go out as their raw 32 bits, with no number conversion. A null pRecord still sends the
    // write, with all 21 cells zero.
    if (pRecord)
        for (int i = 0; i < kCalDataLen / 4; ++i)
            U32ToBE(pRecord->cells[CCalRecord::GroupStart(nDataCode) + i], body + 3 + 4 * i);
    std::lock_guard lock(m_csComm);
    ModbusRecvFrame frame;
    return m_pEngine->RunCommand(row, StationOf(to), body, sizeof body, frame);
}

CCommResult CmySerialCommunication::Modbus_Read_CalBlockA_CS(uint8_t byChannel, int nDataCode, CCalRecord* pRecord,
                                                             CToStation to) {
    return ReadCalBlock(kCalReadA, to, byChannel, nDataCode, pRecord);
}

CCommResult CmySerialCommunication::Modbus_Read_CalBlockB_CS(uint8_t byChannel, int nDataCode, CCalRecord* pRecord,
                                                             CToStation to) {
    return ReadCalBlock(kCalReadB, to, byChannel, nDataCode, pRecord);
}

CCommResult CmySerialCommunication::Modbus_Write_CalBlockA_CS(uint8_t byChannel, int nDataCode,
                                                              const CCalRecord* pRecord, CToStation to) {
    return WriteCalBlock(kCalWriteA, to, byChannel, nDataCode, pRecord);
}

CCommResult CmySerialCommunication::Modbus_Write_CalBlockB_CS(uint8_t byChannel, int nDataCode,
                                                              const CCalRecord* pRecord, CToStation to) {
    return WriteCalBlock(kCalWriteB, to, byChannel, nDataCode, pRecord);
}

CCommResult CmySerialCommunication::Modbus_Write_CalBlockA1_CS(uint8_t byChannel, const CCalRecord* pRecord,
                                                               CToStation to) {
    // The data code is fixed at 1, so this call never ends with COMM_BAD_DATA_CODE.
    return WriteCalBlock(kCalWriteA1, to, byChannel, 1, pRecord);
}

CCommResult CmySerialCommunication::Modbus_Write_CalBlockB1_CS(uint8_t byChannel, const CCalRecord* pRecord,
                                                               CToStation to) {
    return WriteCalBlock(kCalWriteB1, to, byChannel, 1, pRecord);
}

// ---- quick search ----

CCommResult CmySerialCommunication::Modbus_Probe_Station_CS(int nTimeoutMs, CToStation to) {
    std::lock_guard lock(m_csComm);
    // The caller's wait replaces the one worked out from the delay settings, bounded so that 0
    // becomes 1 and 60000 becomes 10000. No multiple is applied, which is why the trace shows the
    // same number twice.
    const int nWaitMs = std::clamp(nTimeoutMs, 1, 10000);
    SendDebugInfo(FormatTrace("通讯延时=%d,倍增后延时=%d", nWaitMs, nWaitMs), ETraceKind::SentFrame);
    m_nReplyWaitMs = nWaitMs;
    ModbusRecvFrame frame;
    const uint8_t body[] = {READ_DE, kParaValueLen};
    // The request must be built first, because SendRecv sends what is in the engine's buffer, and
    // the reply is judged by the same row.
    m_pEngine->BuildRequest(kParaRead, StationOf(to), body, sizeof body, frame);
    // One try and no silence polls keep the cost of an address without an instrument close to
    // nWaitMs, which matters when many are asked in turn.
    const EExchange eEnd = m_pEngine->SendRecv(frame, {.nWaitMs = nWaitMs, .nTries = 1, .nSilencePolls = 0});
    return m_pEngine->Evaluate(kParaRead, frame, eEnd);
}

CCommResult CmySerialCommunication::Modbus_SendRaw_CS(const uint8_t* pData, int nLen, int nExpectLen, int nTries,
                                                      std::vector<uint8_t>* pReply) {
    std::lock_guard lock(m_csComm);
    CCommEngine& engine = *m_pEngine;
    // Clamped before the cast, since a length of 300 would otherwise wrap to 44 in one byte. pData
    // must hold at least the clamped number of bytes, as that many are copied.
    engine.m_nSendLen = static_cast<uint8_t>(std::clamp(nLen, 0, kRawReplyMax));
    std::memcpy(engine.m_SendBuf, pData, engine.m_nSendLen);
    ModbusRecvFrame frame;
    frame.nExpectLen = static_cast<uint8_t>(std::clamp(nExpectLen, 0, kRawReplyMax));
    // A host delay of 50 gives 150 here; ComputeReplyWait then applies the multiple of the baud
    // rate and its bounds.
    m_nCmdDelay = m_nHostDelay + kRawAddend;
    const int nWaitMs = engine.ComputeReplyWait(m_nCmdDelay);
    const EExchange eEnd =
        engine.SendRecv(frame, {.nWaitMs = nWaitMs, .nTries = std::clamp(nTries, 1, 3), .bRaw = true});
    if (const std::optional<CCommResult> result = ResultWithoutFrame(eEnd))
        return *result;
    // Only Replied and TriesSpent get this far. Spent tries leave an empty frame, which has to end
    // as a time-out and not as a short reply.
    if (eEnd != EExchange::Replied)
        return COMM_TIMEOUT;
    // A short reply is handed over too, before the length error is returned, so the caller can
    // look at what came. The earlier returns leave *pReply as it was.
    if (pReply)
        pReply->assign(frame.data, frame.data + frame.nRecvLen);
    return frame.nRecvLen < frame.nExpectLen ? COMM_LENGTH_ERROR : COMM_OK;
}

// ---- withdrawn ----

CCommResult CmySerialCommunication::Modbus_ReadNow_Command42_CS() {
    // Returns without the lock, so the refusal comes at once even during an exchange.
    return COMM_WITHDRAWN;
}

CCommResult CmySerialCommunication::Modbus_Command_Withdrawn_CS() {
    return COMM_WITHDRAWN;
}
