#pragma once

// The single-byte code pages that meet this system outside Qt: code page 850, which receipt
// printers select with ESC t 2 and which a Spanish Windows console writes, and code page 437,
// the printers' power-on table. Plain C++ so the Windows-only code can use it too.

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::codepage {

enum class Table { cp437, cp850 };

// The character a byte stands for (bytes below 0x80 are ASCII).
char16_t toUnicode(Table table, unsigned char byte);

// The byte of a character, or none when the table lacks it.
std::optional<unsigned char> fromUnicode(Table table, char16_t unit);

// Every byte decoded; every character encoded, "?" for what the table lacks.
std::u16string decode(Table table, std::string_view bytes);
std::string encode(Table table, std::u16string_view text);

}  // namespace tarvo::codepage
