#pragma once
// The multi-instrument acquisition with its data rows published to an MQTT broker as they are
// written: the window and the command line run this when publishing is asked for.

#include "ops/acquisition.h"
#include "ops/mqttconfig.h"
#include "ops/mqttpublisher.h"

#include <functional>

// What the publishing says while the run goes on (after each round, when it changed) and once at
// the end; on the acquisition's thread.
using CPublishStatusSink = std::function<void(const CPublishStatus&)>;

// RunAcquisition with settings (which must save data: the data files are the backlog), every row
// also going to the broker of mqtt. The broker never holds up a round: rows it has not taken by the
// end wait in the files for the next run.
CAcquireOutcome RunPublishedAcquisition(const COpContext& ctx, const CAcquireSettings& settings,
                                        const CMqttSettings& mqtt, CAcquireSink& sink,
                                        const CPublishStatusSink& fnStatus);
