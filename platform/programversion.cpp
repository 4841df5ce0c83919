/*
 * Builds the version text and prints it when the command line asks for it.
 */
#include "platform/programversion.h"

#include <cstdio>
#include <cstring>

#ifndef QUORVEL_VERSION
#error "QUORVEL_VERSION comes from the project version (CMakeLists.txt)"
#endif

std::string ProgramVersionText(const char* pszProgram) {
    // The version sits between string literals that the compiler joins, so QUORVEL_VERSION must
    // itself be a quoted literal.
    return std::string(pszProgram) + " (Quorvel) " QUORVEL_VERSION "\n"
                                     "Copyright (C) 2026 the Quorvel developers\n"
                                     "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                                     "This is free software: you are free to change and redistribute it.\n"
                                     "There is NO WARRANTY, to the extent permitted by law.\n";
}

bool PrintVersionIfAsked(int argc, char* const argv[], const char* pszProgram) {
    // Starts after the program name and needs an exact match: "-x --version" prints, "--
    // --version" does not.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(ProgramVersionText(pszProgram).c_str(), stdout);
            return true;
        }
    return false;
}
