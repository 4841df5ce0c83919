#pragma once
// The identification and settings of an instrument that head its acquisition data file: read for
// every online station by the acquisition page's "读取在线从机参数", and by the acquisition itself for
// a station whose file still has the blank header.

#include "model/myproductorpara.h"
#include "ops/opcontext.h"
#include "ops/opoutcome.h"

#include <array>
#include <functional>
#include <vector>

// One record per station (index = station 0..32).
using CStationRecords = std::array<CmyProductorPara, MAX_STATION + 1>;

// What a header read does when its first read gets no reply at all (the station or the line gone):
// go on like after any failed read, or give up at once with that result, said to nobody.
enum class EUnheardStation { GoOn, GiveUp };

// Reads the identification blocks 1 and 3, its sensor and range limits and, as
// the selected product model has them, its output channels into para. A failed read is said in the
// outcome and keeps "ERROR" or -1, and the read goes on; a stop ends it (COMM_STOPPED), keeping what
// was read. fnStep marks each step of progress.
COpOutcome ReadStationHeader(const COpContext& ctx, CmyProductorPara& para, const std::function<void()>& fnStep,
                             EUnheardStation eUnheard = EUnheardStation::GoOn);

struct CHeadersOutcome : COpOutcome {
    CStationRecords para; // the records handed in, with every value read since
};

// "读取在线从机参数": the header of every station in stations (ascending) into a copy of para. The
// progress bar runs over 10 steps per station up to nMaxStation; pane 0 names the station being read
// and at the end says that the reading is over. Each read names its station: the engine's target
// station is left alone.
CHeadersOutcome ReadOnlineHeaders(const COpContext& ctx, const std::vector<int>& stations, int nMaxStation,
                                  const CStationRecords& para);
