#pragma once
// The result of a device operation: a code the engine defines (named below) or, for the live-value
// read, the instrument's own exception code passed through (5..255). Compared by name, printed with
// its message text; the number itself only through Code() ("%d" in a message, the JSON "result").
// A few results share the code and text users have always seen but mean something else to the
// program (a stop is not a time-out): those differ in their cause, which comparisons include.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

class CCommResult {
public:
    enum class ECause : uint8_t { Line, PortClosed, Stopped, BadDataCode, Withdrawn, WrongStation };

    constexpr explicit CCommResult(int nCode, ECause eCause = ECause::Line) : m_nCode(nCode), m_eCause(eCause) {}
    constexpr int Code() const { return m_nCode; }
    constexpr ECause Cause() const { return m_eCause; }
    constexpr bool IsOk() const { return m_nCode == 1; }
    constexpr bool operator==(const CCommResult&) const = default;

private:
    int m_nCode;
    ECause m_eCause;
};

inline constexpr CCommResult COMM_OK{1};
// The table's code 2. The engine does not return it: a write fails only when the device is gone,
// which closes the port, so a failed write ends with COMM_PORT_CLOSED like a failed read.
inline constexpr CCommResult COMM_SEND_FAILED{2};
inline constexpr CCommResult COMM_TIMEOUT{3}; // no reply within the tries
// The port is not open (never opened, or closed after a failed device: nothing was sent), or the
// device failed a write or read during the exchange and the port was closed. Said as a failed send.
inline constexpr CCommResult COMM_PORT_CLOSED{2, CCommResult::ECause::PortClosed};
// A stop request ended the exchange (or it was started while a stop was pending). Said as a
// time-out, as it is traced.
inline constexpr CCommResult COMM_STOPPED{3, CCommResult::ECause::Stopped};
inline constexpr CCommResult COMM_UNKNOWN{5};
// Refusals before anything is sent; their text is what the user is told.
inline constexpr CCommResult COMM_BAD_DATA_CODE{2, CCommResult::ECause::BadDataCode}; // "数据代码为0或1或2!"
inline constexpr CCommResult COMM_WITHDRAWN{5, CCommResult::ECause::Withdrawn};       // "此命令已经作废!"
// A whole reply with a good CRC, but from another station than the one asked. Code 5 as always.
inline constexpr CCommResult COMM_WRONG_STATION{5, CCommResult::ECause::WrongStation}; // "站号不符"
inline constexpr CCommResult COMM_CRC_ERROR{6};
inline constexpr CCommResult COMM_LENGTH_ERROR{14};
// Exception replies of the instrument, mapped per command.
inline constexpr CCommResult COMM_DEV_CRC_ERROR{7};
inline constexpr CCommResult COMM_DEV_FUNCTION_ERROR{8};
inline constexpr CCommResult COMM_DEV_LENGTH_ERROR{9};
inline constexpr CCommResult COMM_DEV_SUBFUNCTION_ERROR{10};
inline constexpr CCommResult COMM_DEV_TEMP_COMP_ERROR{11};
inline constexpr CCommResult COMM_DEV_PARA_ID_ERROR{15};
inline constexpr CCommResult COMM_DEV_OUT_OF_RANGE{16};
inline constexpr CCommResult COMM_DEV_NOT_CALIBRATED{17};
inline constexpr CCommResult COMM_DEV_TRIM_RANGE_ERROR{18};
inline constexpr CCommResult COMM_DEV_RECOVERY_REFUSED{19}; // exception 4 to the factory recovery
inline constexpr CCommResult COMM_DEV_COMMAND_REFUSED{20};  // exception 5 (6 for 0x6D) to an action
inline constexpr CCommResult COMM_DEV_STATE_REFUSED{21};    // exception 4 to 0x68 sub 00 and sub 5A

constexpr int kCommResultCount = 30;
// UTF-8 texts of the result codes 0..29 (GBK only at the file and wire boundaries).
extern const char* const g_szCommResult[kCommResultCount];
// The text of any result: the refusals' own, else the table's; codes without a table entry get a
// text that names the code.
std::string CommResultText(CCommResult result);
// The result an exception reply with code byCode to the device command with function code byFunc
// gives; nullopt when byFunc is none of the device commands.
std::optional<CCommResult> DeviceExceptionResult(uint8_t byFunc, uint8_t byCode);
// "CODE (text)", for test failures and logs.
std::ostream& operator<<(std::ostream& out, CCommResult result);
