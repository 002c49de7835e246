#pragma once
// Zip archives over libzip, as the system's packages need them.
//
// Writing: deflate (level 9 unless told otherwise) on every entry, traditional PKWARE
// encryption when a password is given (the kind every unzip tool opens; never AES), entry
// names stored as GBK bytes without the UTF-8 flag, an explicit empty archive for an empty
// list. The archive is written beside its final name, reopened and checked, and only then
// renamed into place, so a failure leaves an older file of that name untouched.
//
// Reading treats every archive as hostile. Every entry is checked before anything touches the
// disk: plain file names only (no directory part, "." or "..", absolute or drive paths,
// backslashes, control bytes, leading dots), no links, directories or devices, no duplicates
// (also none differing only in letter case), stored or deflated data only, traditional
// encryption or none, caps on the entry count, each entry's size and their total, and no two
// entries sharing their data (a zip bomb by overlap, as Info-ZIP's unzip refuses it). Names
// are read as raw bytes and decoded as UTF-8 only when the entry says so (bit 11 or an Info-ZIP
// Unicode path field), as GBK otherwise. An entry is written to a hidden temporary file in the
// target directory, never past its declared size, checked against its CRC, and renamed into
// place with mode 0644 (stored attributes are ignored) once every entry has been read cleanly.
// Inflation stops at the declared size and at the caps, and fails there.
//
// Temporary files (".zipx-*" while extracting, ".zipx-NAME-*" while writing) hold an exclusive
// advisory lock (flock) while they exist, so a program cleaning up after a crash can tell them
// from the leftovers of a process that died.
#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zipx {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Caps on what an archive may hold. The defaults suit a file of this system that is not a
// package (a sheet's resources, a folder zipped by zipfolder); packages set their own from the
// largest legitimate package of their kind (common/packages.h).
struct Limits {
    std::uint64_t maxEntries = 4096;
    std::uint64_t maxEntrySize = 256ull << 20; // 256 MiB
    std::uint64_t maxTotalSize = 512ull << 20; // 512 MiB
};

// What the archives of one package have taken of its limits so far: a package and the zips
// inside it are bounded together, so an inner zip cannot multiply the outer one's allowance.
// Counted as the entries are checked (declared sizes) and again as they are inflated.
struct Usage {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
};

// Compression methods and encryption kinds as the archive states them.
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;

enum class Encryption { None, Traditional, Other };

struct Entry {
    std::string name;    // decoded, UTF-8 ("" when the raw name cannot be decoded)
    std::string rawName; // the bytes as stored
    bool utf8 = false;   // the entry declares its name UTF-8
    std::uint64_t size = 0;           // declared uncompressed size
    std::uint64_t compressedSize = 0; // declared compressed size
    std::uint16_t method = 0;         // compression method
    Encryption encryption = Encryption::None;
    std::uint32_t crc = 0;
    std::time_t mtime = 0;
    std::uint8_t opsys = 0;      // host system of the attributes
    std::uint32_t attributes = 0; // external attributes

    bool encrypted() const { return encryption != Encryption::None; }
};

// The entries of an archive, in directory order. Throws Error when the file is no zip archive,
// is damaged or claims more entries than the cap.
std::vector<Entry> list(const std::string& path, const Limits& limits = {});

// Why an entry may not be extracted as a plain file; "" when it may. Does not look at sizes
// (see checkEntries).
std::string entryProblem(const Entry& e);

// Checks every entry (entryProblem, duplicates, size caps, with what `usage` has taken
// already); throws Error naming the first offending entry and what is wrong with it.
void checkEntries(const std::vector<Entry>& entries, const Limits& limits = {},
                  const Usage& usage = {});

struct ExtractOptions {
    std::string password;           // used for encrypted entries; "" for none
    bool requireEncryption = false; // every entry must be encrypted
    Limits limits;
    // Shared with the other archives of the same package; nullptr: this archive alone.
    Usage* usage = nullptr;
    // Called with each entry's decoded name before anything is written; a non-empty answer
    // refuses the archive with that reason (the names the caller's kind of archive allows).
    std::function<std::string(const Entry&)> check;
};

// Extracts every entry as a plain file directly inside `targetDir` (which must exist; nothing
// else is created). All or nothing as far as the files go: entries are first read into hidden
// temporary files, which are renamed over their targets (found without regard to letter case)
// only when all were read cleanly. Returns the names written. Throws Error on any failure;
// the target directory then holds no new file.
std::vector<std::string> extract(const std::string& zipPath, const std::string& targetDir,
                                 const ExtractOptions& options);

// Reads every entry through (decryption, decompression, CRC) without writing anything, as the
// receiver would. Throws Error on the first failure.
void test(const std::string& zipPath, const std::string& password, const Limits& limits = {},
          Usage* usage = nullptr);

struct Source {
    std::string name; // entry name, UTF-8 (stored as GBK bytes)
    std::string path; // file whose content the entry holds
};

struct WriteOptions {
    std::string password; // "" writes without encryption
    int level = 9;
    // Reads every entry back after writing (test()) before the archive is renamed into place;
    // otherwise only its directory is compared with what was written.
    bool fullVerify = true;
};

// Writes `zipPath` from `sources` (in order). A source file that does not exist or is not a
// plain file fails the whole write. Throws Error; an older file at `zipPath` stays as it was
// unless the new archive is complete.
void write(const std::string& zipPath, const std::vector<Source>& sources,
           const WriteOptions& options = {});

} // namespace zipx
