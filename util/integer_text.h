// The integer texts of the INI file and of the option -c: optional blanks or
// tabs, an optional sign, then decimal digits or the digits of another base
// after its prefix ("$", "0x" or "x" for hexadecimal, "&" for octal, "%" for
// binary), and nothing after the digits.
#ifndef BRIXA_UTIL_INTEGER_TEXT_H_
#define BRIXA_UTIL_INTEGER_TEXT_H_

#include <cstdint>
#include <string>

namespace brixa {

// Parses `text` as an integer text into *value. Returns false, leaving
// *value untouched, when the text is empty, has no digits, has anything
// after them, or does not fit 32 bits. A decimal value must lie within the
// signed 32-bit range; a hexadecimal, octal or binary one may use all 32
// bits and is then read as a two's-complement pattern ("$FFFFFFFF" is -1),
// as the main application's own reader does.
bool ParseIntegerText(const std::string& text, int32_t* value);

}  // namespace brixa

#endif  // BRIXA_UTIL_INTEGER_TEXT_H_
