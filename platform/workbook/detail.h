#pragma once
// Inside the workbook module: what the readers share beyond the public interface.
#include "workbook/workbook.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace workbook {

// A relationship target as a part name: relative to `dir` (the source part's folder, "" for
// the package root, else ending in "/"), or from the root when it starts with "/"; "." and
// ".." resolved, %XX decoded. "" when it leaves the package or is empty.
std::string resolvetarget(const std::string& dir, std::string_view target);

// Decodes the _xHHHH_ escapes of spreadsheet strings (UTF-16 code units, pairs joined; a
// lone surrogate becomes U+FFFD).
std::string decodeescapes(std::string_view text);

// Reads an ISO 8601 date, date and time or time ("2009-05-01", "2009-05-01T08:30:00Z",
// "08:30:00") into "yyyy-MM-dd[ hh:mm:ss]" (a time alone counts from 1899-12-31, as a serial
// below 1 does). False when malformed.
bool isodate(std::string_view text, std::string& out);

// An OLE compound file (the container of .xls, and of password-protected .xlsx).
bool iscompoundfile(std::string_view bytes);
// A compound file holding an encrypted OOXML package (its "EncryptedPackage" stream).
bool isencryptedpackage(std::string_view bytes);

// The cells libfreexl would allocate for an .xls held in `bytes`: the sum over its sheets of
// the rows times the columns their DIMENSIONS records claim. Nothing when the compound file
// or its workbook stream cannot be read.
std::optional<std::uint64_t> xlscellcount(std::string_view bytes);

// A legacy .xls workbook on disk (libfreexl reads from a path).
std::unique_ptr<Book> openxls(const std::string& path, const Limits& limits);

// Appends the UTF-8 form of a code point.
void appendutf8(std::string& out, char32_t c);

} // namespace workbook
