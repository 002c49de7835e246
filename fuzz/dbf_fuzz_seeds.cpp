/*
 * Builds the fuzzer's starting inputs. Each seed is a table, plus a memo file if it has one,
 * written to a temporary directory, read back as bytes and packed with pack(). The first two seeds
 * are made with dbf::Table's create, encode and append; the third is assembled byte by byte. The
 * directory is removed before returning, and no seeds are returned when it cannot be made.
 */
#include "dbf_fuzz.h"

#include "dbf/dbf.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace dbffuzz {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

std::vector<std::string> makeSeeds() {
    using dbf::FieldType;
    std::vector<std::string> seeds;
    char tmpl[] = "/tmp/dbf_seeds_XXXXXX";
    if (!::mkdtemp(tmpl)) return seeds;
    const std::string dir = tmpl;
    const std::string path = dir + "/s.dbf";

    // Every type, with memos.
    dbf::Table::create(path, {{"c", FieldType::Character, 6, 0},
                              {"n", FieldType::Numeric, 7, 2},
                              {"f", FieldType::Float, 5, 0},
                              {"l", FieldType::Logical, 0, 0},
                              {"d", FieldType::Date, 0, 0},
                              {"t", FieldType::DateTime, 0, 0},
                              {"i", FieldType::Integer, 0, 0},
                              {"b", FieldType::Double, 0, 2},
                              {"y", FieldType::Currency, 0, 0},
                              {"m", FieldType::Memo, 0, 0}});
    {
        auto t = dbf::Table::open(path, true);
        const std::vector<std::vector<dbf::Value>> rows = {
            {"中文ab", 12.5, std::int64_t{-3}, std::int64_t{1}, "2009-01-02", "2009-01-02 03:04:05",
             std::int64_t{7}, 1.25, 2.5, "备注 memo"},
            {"x", -1.0, std::int64_t{0}, std::int64_t{0}, "", "", std::int64_t{-1}, 0.0, 0.0,
             std::string(70, 'm')},
        };
        // Values are encoded by position into a blank record, so each row must follow the field
        // order given to create.
        for (const auto& row : rows) {
            std::string raw = t->blankRecord();
            for (std::size_t i = 0; i < row.size(); ++i)
                t->encode(raw, static_cast<int>(i), row[i]);
            t->append(raw);
        }
        // A third, all-blank row is added, and one row gets the deletion flag.
        t->append(t->blankRecord());
        t->setDeleted(1, true);
    }
    seeds.push_back(pack(slurp(path), slurp(dir + "/s.fpt")));

    // No memo: the memo part stays empty.
    dbf::Table::create(path, {{"k", FieldType::Character, 3, 0}, {"v", FieldType::Numeric, 4, 0}});
    {
        auto t = dbf::Table::open(path, true);
        std::string raw = t->blankRecord();
        t->encode(raw, 0, "abc");
        t->encode(raw, 1, std::int64_t{1234});
        t->append(raw);
    }
    seeds.push_back(pack(slurp(path), std::string()));

    // FoxPro 2 layout: version 0xF5, ASCII memo pointers, 512-byte memo blocks.
    std::string dbf(32 + 64 + 1, '\0');
    dbf[0] = '\xF5';
    // Header length 97: the 32-byte header, two 32-byte field descriptors and the 0x0D terminator
    // at 96.
    dbf[8] = static_cast<char>(dbf.size());
    // Record length 14: the deletion flag plus the widths 3 and 10 set at offset 16 of each
    // descriptor.
    dbf[10] = 1 + 3 + 10;
    std::string("ID\0\0\0\0\0\0\0\0\0N", 12).copy(dbf.data() + 32, 12);
    dbf[32 + 16] = 3;
    std::string("MEMO\0\0\0\0\0\0\0M", 12).copy(dbf.data() + 64, 12);
    dbf[64 + 16] = 10;
    dbf[96] = 0x0D;
    // The one record: a blank deletion flag, ID "  1" and a 10-character memo pointer to block 1.
    // The record count at byte 4 is set afterwards.
    dbf += "   1         1";
    dbf[4] = 1;
    dbf += '\x1A';
    std::string fpt(512, '\0');
    fpt[3] = 2;
    fpt[6] = 2; // 512
    // Block 1 starts at byte 512; the resize pads it to a whole block.
    fpt += std::string("\0\0\0\x01\0\0\0\x05hello", 13);
    fpt.resize(1024, '\0');
    seeds.push_back(pack(dbf, fpt));

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return seeds;
}

} // namespace dbffuzz
