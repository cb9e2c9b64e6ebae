#pragma once
// The platform's half of the names encoding: conversion between UTF-8 and one Windows code
// page with the system's own converters (glibc's iconv, or the Win32 conversion calls). Only
// core/names_encoding.cpp uses it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelp {

// Empty when the text is not valid in the encoding it comes from, or has a character that
// the other encoding lacks. Neither direction guesses a best fit or puts in a default.
std::optional<std::string> convertFromUtf8(std::string_view utf8, uint32_t codePage);
std::optional<std::string> convertToUtf8(std::string_view bytes, uint32_t codePage);
// Whether this platform converts that code page at all.
bool canConvert(uint32_t codePage);
// The system's ANSI code page, where the system has one (Windows).
std::optional<uint32_t> systemCodePage();

} // namespace kelp
