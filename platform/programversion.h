#pragma once
// The version every Quorvel program reports, taken from the project's version in the build files,
// and the answer to --version in the GNU form (help2man reads its first line for the manual pages).

#include <string>

// "PROGRAM (Quorvel) X.Y.Z", then the copyright and licence lines.
std::string ProgramVersionText(const char* pszProgram);

// Prints the version text and returns true when an argument before a lone "--" is --version; the
// program then ends with status 0 before it looks at anything else (no port, no display needed).
bool PrintVersionIfAsked(int argc, char* const argv[], const char* pszProgram);
