/*
 * TempDir makes a fresh directory under /tmp with mkdtemp and removes the whole tree when it goes
 * out of scope; its / operator joins a name on with a slash. readFile and writeFile move whole
 * files as raw bytes, and writeFile truncates. buildDbf and buildFpt assemble table and memo files
 * byte by byte in other programs' layouts, for tests to write and then open with Table.
 */
#pragma once
// Temporary directories and file bytes for the table-file tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace dbftest {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/dbf_test_XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so tmpl then holds the created path.
        if (::mkdtemp(tmpl)) path_ = tmpl;
    }
    ~TempDir() {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace dbftest

#include <cstdint>
#include <vector>

namespace dbftest {

// Hand-built table files in the layouts other programs write.
struct RawField {
    std::string name;
    char type;
    int width;
    int decimals = 0;
    int flags = 0;
};

inline std::string buildDbf(std::uint8_t version, const std::vector<RawField>& fields,
                            const std::vector<std::string>& records, bool backlink) {
    // Header size adds 263 zero bytes only when backlink is set. Record length is 1 for the flag
    // byte plus the widths.
    std::size_t headerLength = 32 + 32 * fields.size() + 1 + (backlink ? 263 : 0);
    int recordLength = 1;
    for (const auto& f : fields)
        recordLength += f.width;
    std::string h(headerLength, '\0');
    h[0] = static_cast<char>(version);
    h[1] = 124, h[2] = 1, h[3] = 1;
    // Record count little-endian in bytes 4 to 7; header and record lengths follow in bytes 8-9
    // and 10-11.
    for (int i = 0; i < 4; ++i)
        h[4 + i] = static_cast<char>(records.size() >> (8 * i));
    h[8] = static_cast<char>(headerLength & 0xFF), h[9] = static_cast<char>(headerLength >> 8);
    h[10] = static_cast<char>(recordLength & 0xFF), h[11] = static_cast<char>(recordLength >> 8);
    h[29] = static_cast<char>(0x7A);
    int offset = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Each descriptor holds the name in its first 10 bytes, the type letter at 11 and the
        // column offset at 12 as a single byte. Width sits at 16, decimals at 17 and flags at 18.
        char* p = h.data() + 32 + 32 * i;
        fields[i].name.copy(p, 10);
        p[11] = fields[i].type;
        p[12] = static_cast<char>(offset);
        p[16] = static_cast<char>(fields[i].width);
        p[17] = static_cast<char>(fields[i].decimals);
        p[18] = static_cast<char>(fields[i].flags);
        offset += fields[i].width;
    }
    h[32 + 32 * fields.size()] = 0x0D;
    // Records are appended as given, so each must already start with its flag byte and be
    // recordLength long; nothing here checks that.
    for (const auto& r : records)
        h += r;
    h += '\x1A';
    return h;
}

// A memo file whose blocks hold the given texts; blockNumbers receives where each went.
inline std::string buildFpt(std::uint32_t blockSize, const std::vector<std::string>& texts,
                            std::vector<std::uint32_t>& blockNumbers) {
    std::string f(512, '\0');
    // The first block starts at the 512-byte header rounded up to a whole block, which is 512 for
    // block sizes of 64 or 512.
    std::size_t pos = (512 + blockSize - 1) / blockSize * blockSize;
    f.resize(pos, '\0');
    for (const auto& t : texts) {
        blockNumbers.push_back(static_cast<std::uint32_t>(pos / blockSize));
        std::string b(8, '\0');
        // Block layout: a big-endian type 1 in bytes 0-3, then the big-endian text length in bytes
        // 4-7, then the text zero-padded to whole blocks.
        b[3] = 1;
        for (int i = 0; i < 4; ++i)
            b[4 + i] = static_cast<char>(t.size() >> (24 - 8 * i));
        b += t;
        b.resize((b.size() + blockSize - 1) / blockSize * blockSize, '\0');
        f += b;
        pos += b.size();
    }
    // The next free block goes big-endian into bytes 0-3 and the block size into bytes 6-7. Two
    // short texts in 512-byte blocks take blocks 1 and 2, which leaves 3.
    auto next = static_cast<std::uint32_t>(pos / blockSize);
    for (int i = 0; i < 4; ++i)
        f[i] = static_cast<char>(next >> (24 - 8 * i));
    f[6] = static_cast<char>(blockSize >> 8);
    f[7] = static_cast<char>(blockSize & 0xFF);
    return f;
}

} // namespace dbftest
