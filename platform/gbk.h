#pragma once
// Text is UTF-8 in memory and GBK (code page 936) in files and on the wire.

#include <string>
#include <string_view>

// Bytes that are not valid GBK become '?'; the result is always valid UTF-8.
std::string GbkToUtf8(std::string_view gbk);
// Characters GBK cannot represent become '?'.
std::string Utf8ToGbk(std::string_view utf8);
