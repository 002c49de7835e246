/*
 * Feeds damaged tables and memo files to the dbf reader and expects a dbf::Error naming the file,
 * never a crash, a hang or silently short data. goodTable writes one small table with a character,
 * numeric, date and memo field and returns the bytes of both files. Each case copies those bytes,
 * alters them, writes them under a new name and reads everything back through readEverything. The
 * constants kHeader, kRecord and kMemoField follow the layout of that one table, so changing its
 * fields in goodTable means recomputing them. Further tests cover random noise, a file cut while
 * open, and paths that are a FIFO, a folder or absent.
 */
#include "dbf/dbf.h"
#include "dbf_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include <sys/stat.h>

using dbf::FieldType;
using dbf::Table;
using dbftest::readFile;
using dbftest::TempDir;
using dbftest::writeFile;

namespace {

// Opens the table and reads every column of every record, the way a scan does.
void readEverything(const std::string& path) {
    // Every record is reached twice: once through a Scanner that decodes each field, and once by
    // index through readRecord. Damage that shows only on one path is still hit, and any error
    // propagates to the caller.
    auto t = Table::open(path);
    for (Table::Scanner s(*t); s.next();)
        for (std::size_t f = 0; f < t->fields().size(); ++f)
            t->decode(s.record(), static_cast<int>(f));
    std::string raw;
    for (std::uint32_t i = 0; i < t->recordCount(); ++i)
        t->readRecord(i, raw);
}

// Raw bytes of the .dbf and its .fpt memo file, held in memory so each case starts from an
// unaltered copy.
struct Files {
    std::string dbf, fpt;
};

// A good table: header of 32 + 4 * 32 + 1 + 263 = 424 bytes, records of 1+8+6+8+4 = 27 bytes.
Files goodTable(const TempDir& dir) {
    const std::string path = dir / "good.dbf";
    Table::create(path, {{"name", FieldType::Character, 8, 0},
                         {"amount", FieldType::Numeric, 6, 2},
                         {"day", FieldType::Date, 0, 0},
                         {"memo", FieldType::Memo, 0, 0}});
    // Opened writable to append the records.
    auto t = Table::open(path, true);
    for (int i = 0; i < 5; ++i) {
        std::string raw = t->blankRecord();
        t->encode(raw, 0, "名称" + std::to_string(i));
        // Amounts run 0, 1.5, 3, 4.5 and 6, all within width 6 with 2 decimals.
        t->encode(raw, 1, i * 1.5);
        t->encode(raw, 2, "2009-01-0" + std::to_string(i + 1));
        t->encode(raw, 3, "memo text " + std::to_string(i));
        t->append(raw);
    }
    // Destroys the table before its files are read back.
    t.reset();
    return {readFile(path), readFile(dir / "good.fpt")};
}

constexpr std::size_t kHeader = 424;
constexpr std::size_t kRecord = 27;
// Offset of the memo field inside a record: the leading flag byte plus the widths of name (8),
// amount (6) and day (8), giving 23.
constexpr std::size_t kMemoField = 1 + 8 + 6 + 8;

// Writes v little-endian; putBe32 below writes it big-endian and is used only on the memo file.
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}
void putBe32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// damage edits the bytes in place; removeMemo deletes the .fpt after writing, for the case that
// needs it absent.
struct DamageCase {
    const char* what;
    std::function<void(Files&)> damage;
    bool removeMemo = false;
};

TEST(DbfDamaged, EveryDamageIsAnErrorNamingTheFile) {
    // Offsets come from the table above: header bytes 4–7 hold the record count, 8–9 the header
    // length and 10 the record length. Field descriptors start at 32 + 32 × index, with the width
    // at byte 16 of each. The first record starts at kHeader, its amount at +9 and its date at
    // +15. For example, a count of 6 claims one record more than the five written.
    const std::vector<DamageCase> cases = {
        {"empty file", [](Files& f) { f.dbf.clear(); }},
        {"shorter than a header", [](Files& f) { f.dbf.resize(20); }},
        {"cut inside the field list", [](Files& f) { f.dbf.resize(100); }},
        {"cut inside the records", [](Files& f) { f.dbf.resize(kHeader + 2 * kRecord + 5); }},
        {"cut after the header", [](Files& f) { f.dbf.resize(kHeader); }},
        {"unknown version byte", [](Files& f) { f.dbf[0] = 0x42; }},
        {"record count too large", [](Files& f) { put32(f.dbf, 4, 6); }},
        {"record count huge", [](Files& f) { put32(f.dbf, 4, 0xFFFFFFFF); }},
        {"header length past the file", [](Files& f) { f.dbf[8] = '\xFF', f.dbf[9] = '\xFF'; }},
        {"header length inside the fields", [](Files& f) { f.dbf[8] = 80, f.dbf[9] = 0; }},
        {"header length zero", [](Files& f) { f.dbf[8] = 0, f.dbf[9] = 0; }},
        {"record length larger", [](Files& f) { f.dbf[10] = static_cast<char>(kRecord + 1); }},
        {"record length smaller", [](Files& f) { f.dbf[10] = static_cast<char>(kRecord - 1); }},
        {"record length zero", [](Files& f) { f.dbf[10] = 0; }},
        {"field width zero", [](Files& f) { f.dbf[32 + 16] = 0; }},
        {"date field width wrong", [](Files& f) { f.dbf[32 + 64 + 16] = 9; }},
        {"memo field width wrong", [](Files& f) { f.dbf[32 + 96 + 16] = 5; }},
        {"field name empty", [](Files& f) { f.dbf[32] = 0; }},
        {"no end of the field list",
         [](Files& f) {
             f.dbf[32 + 128] = 'X'; // the 0x0D becomes the start of a garbage descriptor
         }},
        {"number field holds garbage", [](Files& f) { f.dbf.replace(kHeader + 9, 6, "1.2.3x"); }},
        {"date field holds garbage", [](Files& f) { f.dbf.replace(kHeader + 15, 8, "2009-1-1"); }},
        {"date field holds an impossible day",
         [](Files& f) { f.dbf.replace(kHeader + 15, 8, "20090231"); }},
        {"memo pointer beyond the memo file",
         [](Files& f) { put32(f.dbf, kHeader + kMemoField, 100000); }},
        {"memo pointer into the memo header",
         [](Files& f) { put32(f.dbf, kHeader + kMemoField, 1); }},
        {"memo length beyond the memo file", [](Files& f) { putBe32(f.fpt, 512 + 4, 0x7FFFFFF0); }},
        {"memo file cut inside a block", [](Files& f) { f.fpt.resize(512 + 64 * 4 + 6); }},
        {"memo file cut inside its header", [](Files& f) { f.fpt.resize(100); }},
        {"memo block size zero", [](Files& f) { f.fpt[6] = 0, f.fpt[7] = 0; }},
        {"memo file missing", [](Files&) {}, true},
    };
    TempDir dir;
    const Files good = goodTable(dir);
    // The undamaged table must read cleanly, so each error below comes from its case's damage.
    ASSERT_NO_THROW(readEverything(dir / "good.dbf"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the good bytes, so damages never accumulate.
        Files f = good;
        c.damage(f);
        writeFile(dir / "dmg.dbf", f.dbf);
        writeFile(dir / "dmg.fpt", f.fpt);
        // Removed after writing, so the table still refers to memo blocks whose file is gone.
        if (c.removeMemo) std::filesystem::remove(dir / "dmg.fpt");
        try {
            readEverything(dir / "dmg.dbf");
            // Reaching this line means the damage was accepted without an error.
            ADD_FAILURE() << "no error";
        } catch (const dbf::Error& e) {
            // The message must contain the path prefix "dmg.", so an error naming either the .dbf
            // or the .fpt passes.
            EXPECT_NE(std::string(e.what()).find(dir / "dmg."), std::string::npos) << e.what();
        }
    }
}

TEST(DbfDamaged, RandomGarbageNeverCrashes) {
    TempDir dir;
    const Files good = goodTable(dir);
    // A fixed seed makes the 300 rounds identical on every run, so a failure can be repeated.
    std::mt19937 rng(1234);
    int errors = 0;
    for (int round = 0; round < 300; ++round) {
        Files f = good;
        // round % 3 chooses the damage: 0 gives pure noise, 1 flips bytes in the .dbf, 2 flips
        // bytes in the .fpt.
        if (round % 3 == 0) {
            // Pure noise of a random size.
            f.dbf.resize(rng() % 1200);
            for (char& c : f.dbf)
                c = static_cast<char>(rng());
        } else {
            // A few flipped bytes in the header, records or memo file.
            std::string& target = round % 3 == 1 ? f.dbf : f.fpt;
            for (int k = 0; k < 4; ++k)
                target[rng() % target.size()] = static_cast<char>(rng());
        }
        writeFile(dir / "noise.dbf", f.dbf);
        writeFile(dir / "noise.fpt", f.fpt);
        try {
            readEverything(dir / "noise.dbf");
        } catch (const dbf::Error& e) {
            ++errors;
            EXPECT_NE(std::string(e.what()).find(dir / "noise."), std::string::npos) << e.what();
        }
    }
    // Only 100 rounds are pure noise, so more than 100 errors means some flipped-byte rounds must
    // be caught too. Rounds without an error pass as long as nothing crashed.
    EXPECT_GT(errors, 100);
}

TEST(DbfDamaged, RecordsCutAfterOpenAreAnErrorNotShortData) {
    TempDir dir;
    goodTable(dir);
    auto t = Table::open(dir / "good.dbf");
    // The file is cut after opening to two whole records plus 3 bytes, while the header still
    // claims five. The very first next, readRecord of record 3 and refresh must all throw.
    std::filesystem::resize_file(dir / "good.dbf", kHeader + 2 * kRecord + 3);
    Table::Scanner s(*t);
    EXPECT_THROW(s.next(), dbf::Error);
    std::string raw;
    EXPECT_THROW(t->readRecord(3, raw), dbf::Error);
    EXPECT_THROW(t->refresh(), dbf::Error);
}

TEST(DbfDamaged, ThingsThatAreNoFilesAreErrorsNotHangs) {
    TempDir dir;
    const Files good = goodTable(dir);
    // Opening a FIFO for reading would wait for a writer; the open must fail instead of hanging.
    ASSERT_EQ(::mkfifo((dir / "fifo.dbf").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.dbf");
    writeFile(dir / "memodir.dbf", good.dbf);
    // memodir.dbf is a valid table whose memo file is a folder.
    std::filesystem::create_directory(dir / "memodir.fpt");
    for (const char* name : {"fifo.dbf", "folder.dbf", "memodir.dbf", "absent.dbf"}) {
        SCOPED_TRACE(name);
        // Each path is tried both read-only and writable.
        for (bool writable : {false, true}) {
            try {
                Table::open(dir / name, writable);
                ADD_FAILURE() << "opened";
            } catch (const dbf::Error& e) {
                // The first four characters of the name must appear in the message; for memodir,
                // "memo" matches either memodir.dbf or memodir.fpt.
                EXPECT_NE(std::string(e.what()).find(std::string(name).substr(0, 4)),
                          std::string::npos)
                    << e.what();
            }
        }
    }
}

} // namespace
