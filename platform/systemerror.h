#pragma once
// The system's reason for a failure (errno) as the user reads it: the common reasons in Chinese,
// the rest in the system's own words.

#include <string>

// UTF-8 text for nErrno.
std::string SystemErrorText(int nErrno);
