#pragma once
// What the center accepts as a unit's submission, and the center copy it keeps of one.
//
// A unit package ({xmbh}_{unit}.zip, see common/packages.h) is accepted only when it reads
// through as a zip (every entry decompressed and checked against its CRC, no encryption), every
// entry carries the prefix {xmbh}_{unit}_ of the unit that logged in, and all 49 table files of
// the table-file list are there.
//
// Its center copy holds the package's entries unchanged (their compressed bytes are copied, not
// recompressed) and the version table {xmbh}_{unit}_xm_gg_bbh.dbf with one row: XMBH, XXDM,
// BBH (the submission's number) and XLH (the first 40 hex digits of the package's SHA-256).
#include <filesystem>
#include <string>

namespace center {

// Checks an uploaded package of unit `unit`. Returns "" and sets `xmbh` (as the entries spell
// it) when it may be accepted; otherwise a one-line reason for the unit, without brackets.
std::string checkUnitPackage(const std::filesystem::path& zip, const std::string& unit,
                             std::string& xmbh);

// The name of the version table in a center copy.
std::string versionTableName(const std::string& xmbh, const std::string& unit);

// Writes the center copy of `package` as `target` (replaced when present). `scratch` is a
// directory for the version table while it is written. Throws std::runtime_error.
void writeCenterCopy(const std::filesystem::path& package, const std::filesystem::path& target,
                     const std::string& xmbh, const std::string& unit, long number,
                     const std::string& packageSha256, const std::filesystem::path& scratch);

} // namespace center
