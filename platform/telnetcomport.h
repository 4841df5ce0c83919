#pragma once
// The telnet side of an RFC 2217 line: the client's option negotiation (binary both ways, COM-PORT
// option), the line-settings commands and their acknowledgements, and the 0xFF escaping of line
// data in both directions. No I/O: bytes in, bytes out, so every case can be checked byte by byte.

#include "platform/serialstream.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class CTelnetComPort {
public:
    static constexpr uint8_t kIac = 255;
    static constexpr uint8_t kDont = 254;
    static constexpr uint8_t kDo = 253;
    static constexpr uint8_t kWont = 252;
    static constexpr uint8_t kWill = 251;
    static constexpr uint8_t kSb = 250;
    static constexpr uint8_t kSe = 240;
    static constexpr uint8_t kBinary = 0;
    static constexpr uint8_t kSuppressGoAhead = 3;
    static constexpr uint8_t kComPort = 44;
    static constexpr uint8_t kSetBaudRate = 1;
    static constexpr uint8_t kSetDataSize = 2;
    static constexpr uint8_t kSetParity = 3;
    static constexpr uint8_t kSetStopSize = 4;
    static constexpr uint8_t kServerOffset = 100; // a server's answer to command c comes as c + 100

    // The bytes that open a session: offer and ask for binary, offer the COM-PORT option, then set
    // baud rate, data bits, parity and stop bits.
    std::vector<uint8_t> Opening(const CSerialLineSettings& settings);

    // Line data as it goes on the wire: every 0xFF doubled.
    static void EncodeData(const uint8_t* pData, int nLen, std::vector<uint8_t>& out);

    // Splits received bytes into line data and telnet commands; appends the data to data and the
    // answers the commands call for to replies. A command cut across two calls is completed by the next.
    void Decode(const uint8_t* pData, int nLen, std::vector<uint8_t>& data, std::vector<uint8_t>& replies);

    // The server refused the COM-PORT option.
    bool Refused() const { return m_bRefused; }
    // The server acknowledged all four line settings.
    bool SettingsAcknowledged() const;
    // The baud rate the server acknowledged, once it has.
    std::optional<uint32_t> AcknowledgedBaudRate() const { return m_ackBaud; }

private:
    enum class EState { kData, kIac, kOption, kSub, kSubIac };

    void OnOption(uint8_t byOption, std::vector<uint8_t>& replies);
    void OnSubnegotiation();
    static void AppendCommand(std::vector<uint8_t>& out, uint8_t byCommand, uint8_t byOption);
    static void AppendComPort(std::vector<uint8_t>& out, uint8_t byCode, const std::vector<uint8_t>& value);

    EState m_eState = EState::kData;
    uint8_t m_byVerb = 0;
    std::vector<uint8_t> m_sub;
    std::array<bool, 256> m_bLocal{};      // options we perform
    std::array<bool, 256> m_bRemote{};     // options the server performs
    std::array<bool, 256> m_bLocalSaid{};  // a WONT already sent for an option we refuse
    std::array<bool, 256> m_bRemoteSaid{}; // a DONT already sent for an option we refuse
    std::array<bool, 5> m_bAcked{};        // per setting command 1..4
    std::optional<uint32_t> m_ackBaud;
    bool m_bRefused = false;
};
