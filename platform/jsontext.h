#pragma once
// JSON text for the machine-readable outputs (the command line's report, the broker's payloads).

#include <string>
#include <string_view>

// The text as a JSON string: quotes, backslashes and control characters escaped; UTF-8 passes
// through as it is.
std::string JsonString(std::string_view str);
