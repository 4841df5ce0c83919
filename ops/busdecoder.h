#pragma once
// What a frame heard on the bus says: the command by name, parameters by name and unit, live values,
// identification text, communication changes and exceptions by meaning. Remembers per station the
// units it has heard (a range unit read or written), so that later values carry them.

#include "comm/busframer.h"

#include <map>
#include <string>
#include <vector>

struct CBusValue {
    std::string strKey;  // the JSON key
    std::string strJson; // the JSON value (a number, a quoted string, true/false)
    std::string strText; // as a technician reads it ("100 KPa", "READ_SLL 变送器下限")
};

struct CBusDecoded {
    std::string strCommand; // "读参数", "未识别", "未知命令 0x05"
    std::vector<CBusValue> values;
    bool bCommChange = false; // a request that changes the line settings or the station
};

class CBusDecoder {
public:
    CBusDecoded Decode(const CBusFrame& frame);

    // The command's name by its function code (an exception reply's code without bit 7).
    static std::string CommandName(const std::vector<uint8_t>& bytes);

private:
    struct CUnits {
        int nRange = -1;  // READ_UNI
        int nStatic = -1; // READ_SPUNI
        int nOutput = -1; // READ_AMOD: 1 is a voltage output
    };
    void DecodeRequest(const std::vector<uint8_t>& b, CBusDecoded& decoded);
    void DecodeReply(const std::vector<uint8_t>& b, const std::vector<uint8_t>& request, CBusDecoded& decoded);
    void DecodePara(uint8_t byStation, uint8_t byId, const uint8_t* pValue, CBusDecoded& decoded);
    void Learn(uint8_t byStation, uint8_t byId, float fValue);
    std::string UnitOf(uint8_t byStation, uint8_t byId) const;

    std::map<int, CUnits> m_units; // by station
};
