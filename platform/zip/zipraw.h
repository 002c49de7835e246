#pragma once
// The few places where the zip module reads or patches the archive's records itself instead of
// going through libzip: the end-of-central-directory records (so that an absurd entry count is
// refused before libzip allocates for it) and the flag words of a file just written.
#include <cstdint>
#include <string>
#include <vector>

namespace zipx::raw {

// What the end records of an archive claim. Every candidate record found in the file's tail
// is read; the largest claims are kept, so a file cannot hide a huge count behind a small one.
struct EndRecords {
    bool found = false;              // at least one end-of-central-directory record
    std::uint64_t maxEntries = 0;    // largest entry count any record claims
    bool inconsistent = false;       // a record claims more entries than its directory can hold
};

// Reads the tail of `path`. Throws zipx::Error when the file cannot be read.
EndRecords readEndRecords(const std::string& path);

// Clears general-purpose bit 11 ("name is UTF-8") in the local and central headers of the
// entries at the given indices. Used on an archive this module has just written, for GBK names
// whose bytes happen to form valid UTF-8 and that libzip therefore flags as UTF-8. Throws
// zipx::Error when the records cannot be found or written.
void clearUtf8Flags(const std::string& path, const std::vector<std::uint64_t>& indices);

// The 22 bytes of an archive without entries.
std::string emptyArchive();

} // namespace zipx::raw
