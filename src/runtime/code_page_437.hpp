// Code page 437, the tool's own: each byte's character, for the screen that
// shows it and for a message that quotes the tool's words in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace runtime {

/// The character (Unicode) of `byte` in code page 437.
char32_t codePage437(unsigned char byte);

/// Appends a character of the Basic Multilingual Plane as UTF-8.
void appendUtf8(std::string& out, char32_t cp);

/// A text of code page 437 bytes in UTF-8.
std::string codePage437ToUtf8(std::string_view text);

}  // namespace runtime
