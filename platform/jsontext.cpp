/*
 * Wraps a text in quotes and escapes, byte by byte, what JSON forbids inside a string.
 */
#include "platform/jsontext.h"

#include <cstdio>

std::string JsonString(std::string_view str) {
    std::string strOut = "\"";
    for (const char c : str) {
        switch (c) {
        case '"':
            strOut += "\\\"";
            break;
        case '\\':
            strOut += "\\\\";
            break;
        case '\n':
            strOut += "\\n";
            break;
        case '\r':
            strOut += "\\r";
            break;
        case '\t':
            strOut += "\\t";
            break;
        default:
            // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass as
            // control characters without the cast.
            if (static_cast<unsigned char>(c) < 0x20) {
                char szEscape[8];
                std::snprintf(szEscape, sizeof szEscape, "\\u%04x", c);
                strOut += szEscape;
            } else {
                strOut += c;
            }
        }
    }
    return strOut + "\"";
}
