#pragma once
// Value coding of table-file columns, shared by the table reader/writer and its tests.
#include "dbf/dbf.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace dbf::detail {

inline constexpr const char* kTypeMismatch = "Data type mismatch.";

bool equalsNoCase(std::string_view a, std::string_view b);
// Without trailing blanks and NULs (both are padding in table files).
std::string_view trimRight(std::string_view s);

// Stored N/F text -> int64 (no decimals, integral) or double; blank reads as 0.
bool parseStoredNumber(std::string_view stored, int decimals, Value& out);
// Stored yyyyMMdd -> "yyyy-MM-dd"; blank -> "".
bool decodeDate(std::string_view stored, std::string& out);
// Stored Julian day + milliseconds -> "yyyy-MM-dd hh:mm:ss"; zero -> "".
bool decodeDateTime(std::string_view stored, std::string& out);
// Binary (width 4) or ASCII digits (width 10); blank -> 0.
bool decodeMemoPointer(std::string_view stored, std::uint32_t& block);

// Writes the blank form of a column at `out` (f.width bytes).
void blankField(const Field& f, char* out);
// Writes a value into a non-memo column; throws Error(kValueOutOfBounds) or
// Error(kTypeMismatch).
void encodeValue(const Field& f, const Value& v, char* out);
void encodeMemoPointer(const Field& f, std::uint32_t block, char* out);
// A value as text (memo and character columns take numbers as their text).
std::string valueText(const Value& v);

// N(w,d) text of a number rounded half away from zero; empty when it is not finite.
std::string formatFixed(double v, int decimals);

// Civil date <-> Julian day number.
std::int64_t julianDay(int y, int m, int d);
void civilFromJulian(std::int64_t jd, int& y, int& m, int& d);

} // namespace dbf::detail
