// Just enough of the compound file format to measure an .xls before libfreexl opens it:
// libfreexl allocates every sheet's cell table at once from the sizes its DIMENSIONS record
// claims (up to 65,536 x 256 cells, 16 bytes each, per sheet), so a tiny file could ask for
// gigabytes. The workbook stream is read through the file's allocation tables and its
// records are walked to add up those claims.
#include "workbook/detail.h"

#include <cstring>
#include <vector>

namespace workbook {
namespace {

constexpr std::uint32_t kEnd = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;

std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t u32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

class Compound {
public:
    explicit Compound(std::string_view bytes) : b_(bytes) {}

    // The bytes of the stream named `name` (ASCII, any case); false when the file is damaged
    // or has no such stream.
    bool stream(std::string_view name, std::string& out) {
        if (b_.size() < 512 || !iscompoundfile(b_)) return false;
        const std::uint16_t shift = u16(b_, 0x1E);
        if (shift != 9 && shift != 12) return false;
        sector_ = std::size_t{1} << shift;
        const std::uint16_t minishift = u16(b_, 0x20);
        if (minishift != 6) return false;
        if (!readfat()) return false;
        std::string directory;
        if (!chain(u32(b_, 0x30), fat_, directory, b_.size())) return false;
        std::uint32_t ministart = kEnd;
        std::uint64_t ministreamsize = 0;
        for (std::size_t at = 0; at + 128 <= directory.size(); at += 128) {
            const std::uint16_t length = u16(directory, at + 0x40);
            const auto type = static_cast<unsigned char>(directory[at + 0x42]);
            const std::uint32_t start = u32(directory, at + 0x74);
            const std::uint64_t size = u32(directory, at + 0x78);
            if (type == 5) {
                ministart = start;
                ministreamsize = size;
            }
            if (type != 2 || length < 2 || length > 64 || static_cast<std::size_t>(length / 2 - 1) != name.size()) continue;
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i) {
                char c = directory[at + 2 * i];
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                char w = name[i];
                if (w >= 'a' && w <= 'z') w = static_cast<char>(w - 'a' + 'A');
                same = c == w && directory[at + 2 * i + 1] == 0;
            }
            if (!same) continue;
            if (size >= u32(b_, 0x38)) return chain(start, fat_, out, size);
            // a small stream lives in the mini stream, in 64-byte sectors
            std::string mini, minifat;
            if (!chain(ministart, fat_, mini, ministreamsize) || !chain(u32(b_, 0x3C), fat_, minifat, b_.size()))
                return false;
            std::vector<std::uint32_t> table;
            for (std::size_t k = 0; k + 4 <= minifat.size(); k += 4)
                table.push_back(u32(minifat, k));
            out.clear();
            std::uint32_t s = start;
            for (std::size_t guard = 0; s != kEnd && out.size() < size; ++guard) {
                if (guard > table.size() || s >= table.size() || (std::size_t{s} + 1) * 64 > mini.size())
                    return false;
                out.append(mini, std::size_t{s} * 64, 64);
                s = table[s];
            }
            if (out.size() < size) return false;
            out.resize(static_cast<std::size_t>(size));
            return true;
        }
        return false;
    }

private:
    bool readfat() {
        std::vector<std::uint32_t> fatsectors;
        for (std::size_t i = 0; i < 109; ++i)
            fatsectors.push_back(u32(b_, 0x4C + 4 * i));
        std::uint32_t difat = u32(b_, 0x44);
        for (std::size_t guard = 0; difat != kEnd && difat != kFree; ++guard) {
            const std::size_t at = offset(difat);
            if (guard > b_.size() / sector_ || at + sector_ > b_.size()) return false;
            for (std::size_t k = 0; k + 4 < sector_; k += 4)
                fatsectors.push_back(u32(b_, at + k));
            difat = u32(b_, at + sector_ - 4);
        }
        for (const std::uint32_t s : fatsectors) {
            if (s == kFree || s == kEnd) continue;
            const std::size_t at = offset(s);
            if (at + sector_ > b_.size()) return false;
            for (std::size_t k = 0; k < sector_; k += 4)
                fat_.push_back(u32(b_, at + k));
        }
        return !fat_.empty();
    }

    std::size_t offset(std::uint32_t s) const { return (std::size_t{s} + 1) * sector_; }

    // Follows a chain of sectors from `start`, at most `limit` bytes.
    bool chain(std::uint32_t start, const std::vector<std::uint32_t>& table, std::string& out,
               std::uint64_t limit) const {
        out.clear();
        std::uint32_t s = start;
        for (std::size_t guard = 0; s != kEnd && out.size() < limit; ++guard) {
            if (guard > table.size() || s >= table.size() || offset(s) + sector_ > b_.size()) return false;
            out.append(b_.substr(offset(s), sector_));
            s = table[s];
        }
        if (limit < out.size()) out.resize(static_cast<std::size_t>(limit));
        return limit == b_.size() || out.size() == limit;
    }

    std::string_view b_;
    std::size_t sector_ = 512;
    std::vector<std::uint32_t> fat_;
};

} // namespace

std::optional<std::uint64_t> xlscellcount(std::string_view bytes) {
    Compound file(bytes);
    std::string book;
    if (!file.stream("Workbook", book) && !file.stream("Book", book)) return std::nullopt;
    std::uint64_t cells = 0;
    for (std::size_t at = 0; at + 4 <= book.size();) {
        const std::uint16_t type = u16(book, at);
        const std::uint16_t length = u16(book, at + 2);
        if (at + 4 + length > book.size()) break;
        if (type == 0x0200 && length >= 14) // BIFF8: first and last+1 row (32 bits), columns
            cells += std::uint64_t{u32(book, at + 8)} * u16(book, at + 14);
        else if (type == 0x0200 && length >= 10) // BIFF5: rows in 16 bits
            cells += std::uint64_t{u16(book, at + 6)} * u16(book, at + 10);
        at += 4 + std::size_t{length};
    }
    return cells;
}

} // namespace workbook
