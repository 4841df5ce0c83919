#pragma once
// The two-point trim: the live pressure and the raw pressure ADC count polled while the technician
// sets the reference pressure, and the instrument's zero-drift command that trims against it.

#include "ops/opcontext.h"
#include "ops/opoutcome.h"

#include <functional>
#include <optional>

// Zero-drift modes of the instrument.
enum ETrimMode : int { TRIM_PV_CLEAR = 0, TRIM_ZERO = 1, TRIM_FULL = 2 };

// The poll period of the live reading.
inline constexpr int kTrimPollMs = 500;

struct CTrimReading {
    float fPressure = 0;
    int nAdc = 0;
};

struct CTrimPollOutcome : COpOutcome {
    CTrimReading reading;
};

// Waits out one poll period, then reads the live pressure and the ADC count.
CTrimPollOutcome PollTrimReading(const COpContext& ctx);

// Sends the zero-drift command with nMode (ETrimMode). The message says how it went, as the
// technician reads it: "零点微调成功!", "产品未校准，微调失败!", ...
COpOutcome TrimZeroDrift(const COpContext& ctx, int nMode);

// How the poller meets its front end while it runs. Both are called on the poller's thread.
struct CTrimPollerHooks {
    // The trim asked for since the last call, if any; it is sent once.
    std::function<std::optional<int>()> fnTakeTrim;
    // Each reading as it comes in.
    std::function<void(const CTrimReading&)> fnReading;
};

struct CTrimPollerOutcome : COpOutcome {
    // Ended by a trim that succeeded while no stop was asked for: once its message has been shown,
    // polling goes on.
    bool bGoesOn = false;
};

// Polls until a stop, a failed reading or a trim: a trim asked for is sent before the next poll.
CTrimPollerOutcome RunTrimPoller(const COpContext& ctx, const CTrimPollerHooks& hooks);
