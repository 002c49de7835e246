#pragma once
// The few places where the zip module reads or patches the archive's records itself instead of
// going through libzip: the end-of-central-directory records (so that an absurd entry count is
// refused before libzip allocates for it), where each entry's data lies (so that entries sharing
// their data, a zip bomb by overlap, are refused) and the flag words of a file just written.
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

// Where one entry lies in the file, as its central directory record and local header say.
struct EntrySpan {
    std::string rawName;             // name bytes of the central record
    std::uint64_t compressedSize = 0;
    std::uint64_t begin = 0;         // offset of the local header
    std::uint64_t end = 0;           // just past its data (and the data descriptor's least size)
};

// One central directory with the spans of its entries, in directory order.
struct CentralDirectory {
    std::uint64_t offset = 0; // where the directory begins
    std::uint64_t fileSize = 0;
    std::vector<EntrySpan> entries;
};

// Every central directory an end record in the file's tail describes, the last record first
// (libzip reads one of them; the caller finds which by comparing the entries). A directory of
// more than `maxEntries` entries, or one that cannot be read whole, is left out. Throws
// zipx::Error when the file cannot be read.
std::vector<CentralDirectory> readDirectories(const std::string& path, std::uint64_t maxEntries);

// "" when every entry lies inside the file before the directory and no two share a byte;
// otherwise what is wrong, naming the entries (a zip bomb by overlap reuses one entry's data
// for many).
std::string spanProblem(const CentralDirectory& directory);

// Clears general-purpose bit 11 ("name is UTF-8") in the local and central headers of the
// entries at the given indices. Used on an archive this module has just written, for GBK names
// whose bytes happen to form valid UTF-8 and that libzip therefore flags as UTF-8. Throws
// zipx::Error when the records cannot be found or written.
void clearUtf8Flags(const std::string& path, const std::vector<std::uint64_t>& indices);

// The 22 bytes of an archive without entries.
std::string emptyArchive();

} // namespace zipx::raw
