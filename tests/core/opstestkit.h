#pragma once
// Operations on the in-memory line: simulated instruments behind the engine, a manual clock, the
// progress an operation reports, and a stop raised the moment a chosen request reaches the line.

#include "ops/opcontext.h"
#include "sim/simbus.h"
#include "tests/core/commtestkit.h"

#include <optional>
#include <string>
#include <vector>

// What an operation reported while it ran.
class CRecordedProgress : public COpProgress {
public:
    void SetPos(int nPos) override { positions.push_back(nPos); }
    void SetStatus(int nPane, std::string_view strText) override {
        statuses.push_back(std::to_string(nPane) + ":" + std::string(strText));
    }
    void ShowStation(int nStation) override { stations.push_back(nStation); }

    std::vector<int> positions;
    std::vector<std::string> statuses;
    std::vector<int> stations;
};

class COpsFixture : public CCommFixture {
protected:
    void SetUp() override {
        CCommFixture::SetUp();
        m_com.SetStationAddress(1);
        m_responder = [this](const Bytes& request) -> std::vector<CMemoryChunk> {
            if (m_stopAtFc && request.size() > 1 && request[1] == *m_stopAtFc) {
                m_stopAtFc.reset();
                m_com.SetStopRequested(true); // the request is lost: the reply wait is what the stop ends
                return {};
            }
            return m_bus.HandleRequest(request);
        };
    }

    COpContext Context() { return ContextOf(m_com, m_progress); }
    // The stop is raised when the next request with this function code goes out.
    void StopAtRequest(uint8_t byFc) { m_stopAtFc = byFc; }
    // The function codes of the requests the instruments received, in order.
    std::vector<int> FunctionCodes() const {
        std::vector<int> codes;
        for (const Bytes& request : m_requests)
            codes.push_back(request.size() > 1 ? request[1] : -1);
        return codes;
    }

    CSimBus m_bus{{1}};
    CRecordedProgress m_progress;

private:
    std::optional<uint8_t> m_stopAtFc;
};
