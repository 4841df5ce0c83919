#pragma once
// Text is UTF-8 in memory and GBK (code page 936) in files and on the wire.

#include <string>
#include <string_view>

// Bytes that are not valid GBK become '?'; the result is always valid UTF-8.
std::string GbkToUtf8(std::string_view gbk);
// Characters GBK cannot represent become '?'. Every file and wire text goes through here, so such a
// character is stored as '?', one for one, never dropped or cut in the middle of a key or row.
std::string Utf8ToGbk(std::string_view utf8);
// Whether every character of a UTF-8 text has a GBK form (Utf8ToGbk changes nothing into '?').
// Texts that must read back as typed, like a folder kept for the next run, are checked with it.
bool IsGbkText(std::string_view utf8);
