#include "platform/telnetcomport.h"

#include <algorithm>

namespace {

// RFC 2217 codes: parity 1 none, 2 odd, 3 even; stop size 1 one, 2 two, 3 one and a half.
uint8_t ParityCode(int nParity) {
    return static_cast<uint8_t>(std::clamp(nParity, 0, 2) + 1);
}

uint8_t StopSizeCode(int nStopBits) {
    return nStopBits == 2 ? 2 : nStopBits == 1 ? 3 : 1;
}

// Options we perform ourselves / want the server to perform.
bool WantLocal(uint8_t byOption) {
    return byOption == CTelnetComPort::kBinary || byOption == CTelnetComPort::kComPort;
}

bool WantRemote(uint8_t byOption) {
    return byOption == CTelnetComPort::kBinary || byOption == CTelnetComPort::kSuppressGoAhead;
}

} // namespace

void CTelnetComPort::AppendCommand(std::vector<uint8_t>& out, uint8_t byCommand, uint8_t byOption) {
    out.insert(out.end(), {kIac, byCommand, byOption});
}

void CTelnetComPort::AppendComPort(std::vector<uint8_t>& out, uint8_t byCode, const std::vector<uint8_t>& value) {
    out.insert(out.end(), {kIac, kSb, kComPort, byCode});
    EncodeData(value.data(), static_cast<int>(value.size()), out);
    out.insert(out.end(), {kIac, kSe});
}

std::vector<uint8_t> CTelnetComPort::Opening(const CSerialLineSettings& settings) {
    std::vector<uint8_t> out;
    AppendCommand(out, kWill, kBinary);
    AppendCommand(out, kDo, kBinary);
    AppendCommand(out, kWill, kComPort);
    m_bLocal[kBinary] = m_bRemote[kBinary] = m_bLocal[kComPort] = true;
    const auto uBaud = static_cast<uint32_t>(settings.nBaudRate);
    AppendComPort(out, kSetBaudRate,
                  {static_cast<uint8_t>(uBaud >> 24), static_cast<uint8_t>(uBaud >> 16),
                   static_cast<uint8_t>(uBaud >> 8), static_cast<uint8_t>(uBaud)});
    AppendComPort(out, kSetDataSize, {static_cast<uint8_t>(settings.nDataBits)});
    AppendComPort(out, kSetParity, {ParityCode(settings.nParity)});
    AppendComPort(out, kSetStopSize, {StopSizeCode(settings.nStopBits)});
    return out;
}

void CTelnetComPort::EncodeData(const uint8_t* pData, int nLen, std::vector<uint8_t>& out) {
    for (int i = 0; i < nLen; ++i) {
        out.push_back(pData[i]);
        if (pData[i] == kIac)
            out.push_back(kIac);
    }
}

void CTelnetComPort::Decode(const uint8_t* pData, int nLen, std::vector<uint8_t>& data, std::vector<uint8_t>& replies) {
    for (int i = 0; i < nLen; ++i) {
        const uint8_t by = pData[i];
        switch (m_eState) {
        case EState::kData:
            if (by == kIac)
                m_eState = EState::kIac;
            else
                data.push_back(by);
            break;
        case EState::kIac:
            m_eState = EState::kData;
            if (by == kIac) {
                data.push_back(kIac);
            } else if (by >= kWill && by <= kDont) {
                m_byVerb = by;
                m_eState = EState::kOption;
            } else if (by == kSb) {
                m_sub.clear();
                m_eState = EState::kSub;
            } // any other command (NOP, GA, ...) carries nothing for the line
            break;
        case EState::kOption:
            OnOption(by, replies);
            m_eState = EState::kData;
            break;
        case EState::kSub:
            if (by == kIac)
                m_eState = EState::kSubIac;
            else
                m_sub.push_back(by);
            break;
        case EState::kSubIac:
            if (by == kIac) {
                m_sub.push_back(kIac);
                m_eState = EState::kSub;
            } else {
                if (by == kSe)
                    OnSubnegotiation();
                m_eState = EState::kData;
            }
            break;
        }
    }
}

// Answers change the state only: an option already in the asked state is not answered again, so
// the two sides never loop.
void CTelnetComPort::OnOption(uint8_t byOption, std::vector<uint8_t>& replies) {
    switch (m_byVerb) {
    case kDo:
        if (WantLocal(byOption) && !m_bLocal[byOption]) {
            m_bLocal[byOption] = true;
            AppendCommand(replies, kWill, byOption);
        } else if (!WantLocal(byOption) && !m_bLocalSaid[byOption]) {
            m_bLocalSaid[byOption] = true;
            AppendCommand(replies, kWont, byOption);
        }
        break;
    case kDont:
        if (byOption == kComPort)
            m_bRefused = true;
        if (m_bLocal[byOption]) {
            m_bLocal[byOption] = false;
            AppendCommand(replies, kWont, byOption);
        }
        break;
    case kWill:
        if (WantRemote(byOption) && !m_bRemote[byOption]) {
            m_bRemote[byOption] = true;
            AppendCommand(replies, kDo, byOption);
        } else if (!WantRemote(byOption) && !m_bRemoteSaid[byOption]) {
            m_bRemoteSaid[byOption] = true;
            AppendCommand(replies, kDont, byOption);
        }
        break;
    case kWont:
        if (m_bRemote[byOption]) {
            m_bRemote[byOption] = false;
            AppendCommand(replies, kDont, byOption);
        }
        break;
    }
}

void CTelnetComPort::OnSubnegotiation() {
    if (m_sub.size() < 2 || m_sub[0] != kComPort || m_sub[1] <= kServerOffset)
        return;
    const int nCommand = m_sub[1] - kServerOffset;
    if (nCommand < kSetBaudRate || nCommand > kSetStopSize)
        return; // line and modem state notices
    m_bAcked[static_cast<size_t>(nCommand)] = true;
    if (nCommand == kSetBaudRate && m_sub.size() >= 6)
        m_ackBaud = static_cast<uint32_t>(m_sub[2]) << 24 | static_cast<uint32_t>(m_sub[3]) << 16 |
                    static_cast<uint32_t>(m_sub[4]) << 8 | m_sub[5];
}

bool CTelnetComPort::SettingsAcknowledged() const {
    return std::all_of(m_bAcked.begin() + 1, m_bAcked.end(), [](bool b) { return b; });
}
