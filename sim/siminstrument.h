#pragma once
// One simulated instrument: parameter table, identification blocks, live values, outputs and trims.
// It answers requests that the bus has already addressed to it and checked for their CRC.

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

enum class ESimModel { PressureSwitch, MultiParamSensor, Transmitter };

// The model name as the tool offers it (UTF-8).
const char* SimModelName(ESimModel eModel);

// Line settings in the instrument's own codes (station, READ_BT code, READ_ODDP code, stop bits 1 or 2).
struct CSimLineSettings {
    int nStation = 1;
    int nBaudCode = 2;
    int nParityCode = 2;
    int nStopBits = 1;

    int BaudRate() const;
    bool operator==(const CSimLineSettings&) const = default;
};

class CSimInstrument {
public:
    static constexpr int kIdentBlocks = 4;
    static constexpr int kIdentBlockLen = 32;
    using IdentBlock = std::array<uint8_t, kIdentBlockLen>;

    CSimInstrument(int nStation, ESimModel eModel);

    // The reply to one request (own station byte, CRC appended); empty when the command expects none.
    std::vector<uint8_t> Answer(const std::vector<uint8_t>& request);

    // An exception reply from this instrument.
    std::vector<uint8_t> ExceptionReply(uint8_t byFc, uint8_t byCode) const;

    ESimModel Model() const { return m_eModel; }
    int Station() const { return m_line.nStation; }
    // Settings in force on the line; written values wait for the reset command.
    const CSimLineSettings& ActiveLine() const { return m_line; }
    // Puts line settings in force at once and stores them as the parameters (set-up, no reset needed).
    void SetActiveLine(const CSimLineSettings& line);
    // The pause before every reply (READ_CDLY).
    int ResponseDelayMs() const;
    int ResetCount() const { return m_nResets; }

    bool HasParam(uint8_t byId) const { return m_params.count(byId) != 0; }
    // The stored value; 0 for an unknown ID.
    float Param(uint8_t byId) const;
    // Stores without the range check of the write command (test set-up).
    void SetParam(uint8_t byId, float fValue);

    const IdentBlock& Ident(int nBlock) const { return m_ident.at(nBlock); }
    // Stores a UTF-8 text as GBK, zero-padded; longer texts are cut at 32 bytes.
    void SetIdentText(int nBlock, const std::string& strUtf8);

    // Holds the live pressure at a value (the reading stops moving) or lets it move again.
    void HoldPressure(std::optional<float> fPressure) { m_heldPressure = fPressure; }
    float Pressure() const;
    float Temperature() const;
    float StaticPressure() const;
    float LoopCurrent() const;
    float Percentage() const;

    uint8_t OutputMask() const { return m_byOutMask; }
    // The analog output value held by the fixed-output command, if any.
    std::optional<float> FixedOutput() const { return m_fixedOutput; }
    // Exception code for the trim commands (0x64): 0 succeed, 4 not calibrated, 5 trim out of range.
    void SetZeroDriftException(uint8_t byCode) { m_byZeroDriftException = byCode; }
    // The last trim the instrument accepted (0 PV zero, 1 zero trim, 2 full-scale trim), -1 none.
    int LastZeroDrift() const { return m_nLastZeroDrift; }
    int FactoryRecoveries() const { return m_nRecoveries; }

private:
    using Frame = std::vector<uint8_t>;
    Frame Reply(uint8_t byFc, std::initializer_list<uint8_t> body) const;
    Frame ReadParam(const Frame& req) const;
    Frame WriteParam(const Frame& req);
    Frame LiveValues(const Frame& req) const;
    Frame CurrentAndPercent(const Frame& req) const;
    Frame AdcCounts(const Frame& req) const;
    Frame ReadIdent(const Frame& req) const;
    Frame WriteIdent(const Frame& req);
    Frame ZeroDrift(const Frame& req);
    Frame Reset(const Frame& req);
    Frame Command68(const Frame& req);
    Frame OutputMaskCmd(const Frame& req);
    Frame FixedOutputCmd(const Frame& req);
    Frame Command6C(const Frame& req);
    Frame Read6D(const Frame& req) const;
    Frame ReadCalBlock(const Frame& req) const;
    Frame WriteCalBlock(const Frame& req);

    void LoadDefaults();
    void LoadIdentDefaults();
    float MovingPressure() const;
    double Seconds() const;

    ESimModel m_eModel;
    CSimLineSettings m_line;
    std::map<uint8_t, float> m_params;
    std::array<IdentBlock, kIdentBlocks> m_ident{};
    // Calibration blocks by (function code of the read, channel, data code): 84 bytes each.
    std::map<std::array<uint8_t, 3>, std::vector<uint8_t>> m_calBlocks;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::optional<float> m_heldPressure;
    float m_fZeroOffset = 0.0f;
    uint8_t m_byOutMask = 0;
    std::optional<float> m_fixedOutput;
    uint8_t m_byZeroDriftException = 0;
    int m_nLastZeroDrift = -1;
    int m_nResets = 0;
    int m_nRecoveries = 0;
};
