/*
 * Exercises dbf::Table end to end against real files in a temporary directory. Table::create
 * writes the header, the field descriptors and a memo file. Table::open reads them back, read-only
 * unless the second argument is true. Records move as raw byte strings: blankRecord, encode, then
 * append or write on the way in; readRecord or a Scanner, then decode or rawField on the way out.
 * The tests check exact bytes on disk, the errors raised for values that do not fit, locking
 * against other writers, and tables built by hand in the layouts of other programs.
 */
#include "dbf/dbf.h"
#include "dbf_test_util.h"
#include "text/gbk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <variant>

using dbf::FieldType;
using dbf::Table;
using dbf::Value;
using dbftest::readFile;
using dbftest::TempDir;

namespace {

// One column of each FieldType the writer produces. Widths of 0 are filled in by create for the
// fixed-size types, as the record-length sum in the first test shows.
const std::vector<dbf::FieldSpec> kAllTypes = {
    {"name", FieldType::Character, 10, 0}, {"amount", FieldType::Numeric, 8, 2},
    {"cnt", FieldType::Numeric, 5, 0},     {"ratio", FieldType::Float, 10, 3},
    {"ok", FieldType::Logical, 0, 0},      {"day", FieldType::Date, 0, 0},
    {"stamp", FieldType::DateTime, 0, 0},  {"qty", FieldType::Integer, 0, 0},
    {"dbl", FieldType::Double, 0, 2},      {"money", FieldType::Currency, 0, 0},
    {"notes", FieldType::Memo, 0, 0},
};

// Each helper unwraps a decoded Value. std::get throws bad_variant_access when decode returned
// another alternative, which fails the test.
std::string str(const Value& v) {
    return std::get<std::string>(v);
}
std::int64_t num(const Value& v) {
    return std::get<std::int64_t>(v);
}
double dbl(const Value& v) {
    return std::get<double>(v);
}

// Builds one record the way callers must. encode needs a string of the full record length, so it
// starts from blankRecord. Values map to columns by position, and columns without a value stay
// blank. Returns the zero-based record number that append assigns.
std::uint32_t appendValues(Table& t, const std::vector<Value>& values) {
    std::string raw = t.blankRecord();
    for (std::size_t i = 0; i < values.size(); ++i)
        t.encode(raw, static_cast<int>(i), values[i]);
    return t.append(raw);
}

TEST(DbfTable, CreateWritesVisualFoxProLayout) {
    TempDir dir;
    Table::create(dir / "t.dbf", kAllTypes);
    std::string bytes = readFile(dir / "t.dbf");
    // Header size for 11 fields: a 32-byte table header, 32 bytes per descriptor, one terminator
    // byte and a 263-byte backlink area, so 32 + 352 + 1 + 263 = 648. An empty table adds only the
    // end-of-file byte.
    const std::size_t header = 32 + 32 * kAllTypes.size() + 1 + 263;
    ASSERT_EQ(bytes.size(), header + 1);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x30);
    // Bytes 8 and 9 hold the header length little-endian, which is where record 0 starts.
    EXPECT_EQ(static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8),
              header);
    EXPECT_EQ(bytes[28], 0x02); // has memo
    EXPECT_EQ(static_cast<unsigned char>(bytes[29]), dbf::kCodePage936);
    // The descriptor array ends with 0x0D right after the last 32-byte entry, before the backlink
    // area.
    EXPECT_EQ(bytes[32 + 32 * kAllTypes.size()], 0x0D);
    EXPECT_EQ(bytes.back(), 0x1A);

    std::string fpt = readFile(dir / "t.fpt");
    // A fresh memo file is only its 512-byte header. With 64-byte blocks the header fills blocks 0
    // to 7, so block 8 is the first free one.
    ASSERT_EQ(fpt.size(), 512u);
    EXPECT_EQ(fpt.substr(0, 8),
              std::string("\0\0\0\x08\0\0\0\x40", 8)); // next free 8, blocks of 64

    // Opening as T.DBF finds t.dbf, so the file name is matched without regard to case.
    auto t = Table::open(dir / "T.DBF");
    EXPECT_EQ(t->recordCount(), 0u);
    // One deletion-flag byte plus each column's width: 10+8+5+10+1+8+8+4+8+8+4 = 74, so 75 bytes.
    EXPECT_EQ(t->recordLength(), 1 + 10 + 8 + 5 + 10 + 1 + 8 + 8 + 4 + 8 + 8 + 4);
    EXPECT_TRUE(t->hasMemo());
    // Names come back upper-case whatever case create was given.
    EXPECT_EQ(t->fields()[0].name, "NAME");
    // Offsets count from the start of the record: the first column starts at 1 after the flag
    // byte, and the second at 1 + 10.
    EXPECT_EQ(t->fields()[1].offset, 11);
    // fieldIndex matches without regard to case and returns -1 for an unknown name.
    EXPECT_EQ(t->fieldIndex("Notes"), 10);
    EXPECT_EQ(t->fieldIndex("nothing"), -1);
    Table::Scanner s(*t);
    // On an empty table the first next already returns false.
    EXPECT_FALSE(s.next());
}

TEST(DbfTable, CreateRefusesBadFieldLists) {
    TempDir dir;
    // Each list breaks one rule. The cases are no fields, a name over 10 characters, a space in a
    // name, and two names equal but for case. Then come a Character width of 0 or of 255, a
    // Numeric width of 21, decimals too large for the width, and a type create does not write.
    const std::vector<std::vector<dbf::FieldSpec>> bad = {
        {},
        {{"toolongname", FieldType::Character, 5, 0}},
        {{"a b", FieldType::Character, 5, 0}},
        {{"a", FieldType::Character, 5, 0}, {"A", FieldType::Numeric, 5, 0}},
        {{"a", FieldType::Character, 0, 0}},
        {{"a", FieldType::Character, 255, 0}},
        {{"a", FieldType::Numeric, 21, 0}},
        {{"a", FieldType::Numeric, 4, 3}},
        {{"a", FieldType::Other, 4, 0}},
    };
    for (const auto& fields : bad)
        EXPECT_THROW(Table::create(dir / "bad.dbf", fields), dbf::Error);
    // Refusal comes before any file is made, so a failed create leaves nothing behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.dbf"));
}

TEST(DbfTable, RoundTripsEveryType) {
    TempDir dir;
    Table::create(dir / "all.dbf", kAllTypes);
    // Long enough to span several 64-byte memo blocks, with non-ASCII text in the middle so the
    // memo passes through GBK conversion.
    const std::string longMemo = std::string(300, 'x') + "学科简介：" + std::string(200, 'y');
    {
        auto t = Table::open(dir / "all.dbf", true);
        EXPECT_EQ(appendValues(*t, {"学科名称", 12345.67, std::int64_t{99999}, 1.5, std::int64_t{1},
                                    "2024-02-29", "2024-02-29 13:45:10", std::int64_t{-7}, 3.25,
                                    12.3456, longMemo}),
                  0u);
        // Edge values throughout. Leading blanks are kept, and -9999.99 and -9999 fill their
        // widths exactly. A ratio rounds to zero at 3 decimals, a date comes without dashes and a
        // datetime is given only as a date. The largest 32-bit integer and a one-character memo
        // complete the record.
        EXPECT_EQ(appendValues(*t, {"  lead", -9999.99, std::int64_t{-9999}, -0.0004,
                                    std::int64_t{0}, "19991231", "1900-01-01",
                                    std::int64_t{2147483647}, -1e300, -0.5, "短"}),
                  1u);
        // A blank record appended unchanged, to see what unset columns decode to.
        EXPECT_EQ(t->append(t->blankRecord()), 2u);
    }
    auto t = Table::open(dir / "all.dbf");
    ASSERT_EQ(t->recordCount(), 3u);
    std::string raw;
    t->readRecord(0, raw);
    EXPECT_EQ(str(t->decode(raw, 0)), "学科名称");
    // The column holds 8 bytes of GBK for four characters plus two blanks to reach width 10.
    // decode trims those trailing blanks and converts back to UTF-8.
    EXPECT_EQ(t->rawField(raw, 0), gbk::fromUtf8("学科名称") + "  ");
    EXPECT_DOUBLE_EQ(dbl(t->decode(raw, 1)), 12345.67);
    // Numerics are right-aligned ASCII; 12345.67 fills the 8-character column with no padding.
    EXPECT_EQ(t->rawField(raw, 1), "12345.67");
    EXPECT_EQ(num(t->decode(raw, 2)), 99999);
    EXPECT_DOUBLE_EQ(dbl(t->decode(raw, 3)), 1.5);
    EXPECT_EQ(num(t->decode(raw, 4)), 1);
    EXPECT_EQ(str(t->decode(raw, 5)), "2024-02-29");
    EXPECT_EQ(str(t->decode(raw, 6)), "2024-02-29 13:45:10");
    EXPECT_EQ(num(t->decode(raw, 7)), -7);
    EXPECT_DOUBLE_EQ(dbl(t->decode(raw, 8)), 3.25);
    EXPECT_DOUBLE_EQ(dbl(t->decode(raw, 9)), 12.3456);
    EXPECT_EQ(str(t->decode(raw, 10)), longMemo);

    t->readRecord(1, raw);
    EXPECT_EQ(str(t->decode(raw, 0)), "  lead"); // leading blanks are data
    EXPECT_DOUBLE_EQ(dbl(t->decode(raw, 1)), -9999.99);
    EXPECT_EQ(num(t->decode(raw, 2)), -9999);
    EXPECT_EQ(t->rawField(raw, 3), "     0.000"); // rounds to zero, not to -0
    EXPECT_EQ(num(t->decode(raw, 4)), 0);
    EXPECT_EQ(str(t->decode(raw, 5)), "1999-12-31");
    // A date-only input to a DateTime column reads back at midnight.
    EXPECT_EQ(str(t->decode(raw, 6)), "1900-01-01 00:00:00");
    EXPECT_EQ(num(t->decode(raw, 7)), 2147483647);
    EXPECT_DOUBLE_EQ(dbl(t->decode(raw, 8)), -1e300);
    EXPECT_DOUBLE_EQ(dbl(t->decode(raw, 9)), -0.5);
    EXPECT_EQ(str(t->decode(raw, 10)), "短");

    // A record left blank reads as zeros and empty texts, never as null.
    t->readRecord(2, raw);
    EXPECT_EQ(str(t->decode(raw, 0)), "");
    EXPECT_DOUBLE_EQ(dbl(t->decode(raw, 1)), 0.0);
    EXPECT_EQ(num(t->decode(raw, 2)), 0);
    EXPECT_EQ(num(t->decode(raw, 4)), 0);
    EXPECT_EQ(str(t->decode(raw, 5)), "");
    EXPECT_EQ(str(t->decode(raw, 6)), "");
    EXPECT_EQ(num(t->decode(raw, 7)), 0);
    EXPECT_EQ(str(t->decode(raw, 10)), "");
    // An empty memo stores a zero pointer rather than a block number.
    EXPECT_EQ(t->rawField(raw, 10), std::string(4, '\0'));
}

TEST(DbfTable, RoundingNeverLeavesNegativeZero) {
    TempDir dir;
    Table::create(dir / "z.dbf", {{"a", FieldType::Numeric, 6, 2}});
    auto t = Table::open(dir / "z.dbf", true);
    std::string raw = t->blankRecord();
    // -0.001 rounds to zero at 2 decimals. The stored text carries no minus sign and is
    // right-aligned in 6 characters.
    t->encode(raw, 0, -0.001);
    EXPECT_EQ(t->rawField(raw, 0), "  0.00");
}

// One table-driven encode check. error decides whether stored is compared with the thrown message
// or with the column bytes. Column bytes are compared over the column width, so stored may hold
// zero bytes.
struct EncodeCase {
    dbf::FieldSpec field;
    Value value;
    const char* stored; // expected bytes of the column, or the error text
    bool error = false;
};

TEST(DbfTable, EncodesNumbersToFitOrRefuses) {
    // Errors are compared by message text: kValueOutOfBounds for values that do not fit, the
    // mismatch text for values that cannot be read as the column's type.
    const std::string oob = dbf::kValueOutOfBounds;
    const std::string mismatch = "Data type mismatch.";
    // Numeric n,d must fit sign, digits and point in n characters. 99.995 rounds to 100.00, which
    // is 6 characters, so width 5 refuses it, as it refuses -10.00. Strings are parsed after
    // trimming blanks, and an empty string stores blanks. The expected 2.68 shows rounding is not
    // a plain print of the double, whose value lies just below 2.675. The 20-digit case keeps an
    // int64 that a double cannot hold exactly. Integer refuses anything outside 32 bits, including
    // the double 3e9.
    const std::vector<EncodeCase> cases = {
        {{"n", FieldType::Numeric, 5, 2}, 99.99, "99.99"},
        {{"n", FieldType::Numeric, 5, 2}, 99.994, "99.99"},
        {{"n", FieldType::Numeric, 5, 2}, 99.995, oob.c_str(), true}, // rounds up to 100.00
        {{"n", FieldType::Numeric, 5, 2}, 100.0, oob.c_str(), true},
        {{"n", FieldType::Numeric, 5, 2}, -9.99, "-9.99"},
        {{"n", FieldType::Numeric, 5, 2}, -10.0, oob.c_str(), true},
        {{"n", FieldType::Numeric, 5, 2}, 2.675, " 2.68"},
        {{"n", FieldType::Numeric, 5, 2}, std::int64_t{7}, " 7.00"},
        {{"n", FieldType::Numeric, 5, 2}, "12.5", "12.50"},
        {{"n", FieldType::Numeric, 5, 2}, " -1 ", "-1.00"},
        {{"n", FieldType::Numeric, 5, 2}, "", "     "},
        {{"n", FieldType::Numeric, 5, 2}, "1x", mismatch.c_str(), true},
        {{"n", FieldType::Numeric, 5, 2}, "nan", mismatch.c_str(), true},
        {{"n", FieldType::Numeric, 3, 0}, std::int64_t{999}, "999"},
        {{"n", FieldType::Numeric, 3, 0}, std::int64_t{-99}, "-99"},
        {{"n", FieldType::Numeric, 3, 0}, std::int64_t{1000}, oob.c_str(), true},
        {{"n", FieldType::Numeric, 3, 0}, std::int64_t{-100}, oob.c_str(), true},
        {{"n", FieldType::Numeric, 3, 0}, 12.5, " 13"},
        {{"n", FieldType::Numeric, 20, 0}, std::int64_t{9007199254740993}, "    9007199254740993"},
        {{"n", FieldType::Numeric, 10, 2}, 1e300, oob.c_str(), true},
        {{"f", FieldType::Float, 6, 1}, std::monostate{}, "      "},
        {{"i", FieldType::Integer, 0, 0}, std::int64_t{2147483648}, oob.c_str(), true},
        {{"i", FieldType::Integer, 0, 0}, std::int64_t{-2147483648}, "\0\0\0\x80"},
        {{"i", FieldType::Integer, 0, 0}, 3e9, oob.c_str(), true},
        {{"i", FieldType::Integer, 0, 0}, "abc", mismatch.c_str(), true},
        {{"y", FieldType::Currency, 0, 0}, 1.0, "\x10\x27\0\0\0\0\0\0"},
        {{"y", FieldType::Currency, 0, 0}, 1e20, oob.c_str(), true},
    };
    // Each case recreates the one-column table over the previous file, so every case starts from
    // an empty table of its own field.
    TempDir dir;
    for (const auto& c : cases) {
        Table::create(dir / "n.dbf", {c.field});
        auto t = Table::open(dir / "n.dbf", true);
        std::string raw = t->blankRecord();
        // Width comes from the opened table, not the spec, because types such as Integer and
        // Currency are specified with width 0.
        const int width = t->fields()[0].width;
        // Trace label: type letter, width and the index of the variant alternative being encoded.
        SCOPED_TRACE(std::string(1, static_cast<char>(c.field.type)) + std::to_string(width) +
                     " <- " + std::to_string(c.value.index()));
        if (c.error) {
            try {
                t->encode(raw, 0, c.value);
                ADD_FAILURE() << "accepted";
            } catch (const dbf::Error& e) {
                EXPECT_STREQ(e.what(), c.stored);
            }
            EXPECT_EQ(raw, t->blankRecord()); // a refused value leaves the record alone
        } else {
            t->encode(raw, 0, c.value);
            // Building the expected string with an explicit length keeps embedded zero bytes of
            // the binary values.
            EXPECT_EQ(t->rawField(raw, 0), std::string(c.stored, static_cast<std::size_t>(width)));
        }
    }
}

TEST(DbfTable, NarrowDecimalColumnsOfOtherWritersDropTheLeadingZero) {
    TempDir dir;
    // Built with buildDbf in the Visual FoxPro layout with a backlink area and no records, holding
    // N 3,2 and N 4,2 columns.
    dbftest::writeFile(dir / "narrow.dbf",
                       dbftest::buildDbf(0x30, {{"N", 'N', 3, 2}, {"M", 'N', 4, 2}}, {}, true));
    auto t = Table::open(dir / "narrow.dbf", true);
    std::string raw = t->blankRecord();
    // A leading zero would not fit in width 3 with two decimals, so 0.5 is stored as .50; likewise
    // -0.25 becomes -.25 in width 4.
    t->encode(raw, 0, 0.5);
    EXPECT_EQ(t->rawField(raw, 0), ".50");
    t->encode(raw, 1, -0.25);
    EXPECT_EQ(t->rawField(raw, 1), "-.25");
    EXPECT_THROW(t->encode(raw, 0, 0.999), dbf::Error); // rounds to 1.00
    // -0.5 would need -.50, four characters, in a width of 3.
    EXPECT_THROW(t->encode(raw, 0, -0.5), dbf::Error);
    t->append(raw);
    t->readRecord(0, raw);
    EXPECT_DOUBLE_EQ(dbl(t->decode(raw, 0)), 0.5);
    EXPECT_DOUBLE_EQ(dbl(t->decode(raw, 1)), -0.25);
}

TEST(DbfTable, EncodesTextLogicalsAndDates) {
    const std::string mismatch = "Data type mismatch.";
    // GBK stores each Chinese character in two bytes, and a cut never splits one: the three
    // characters take 6 bytes, so width 5 keeps two and a blank. Logicals accept 1, 0 and the
    // spellings listed, and refuse other numbers and words. Dates take dashed or compact form and
    // drop a time part. They reject impossible days, unpadded parts and integers. An empty string
    // stores blanks for Date but zero bytes for DateTime.
    const std::vector<EncodeCase> cases = {
        {{"c", FieldType::Character, 5, 0}, "中文字", "\xD6\xD0\xCE\xC4 "}, // cut before 字
        {{"c", FieldType::Character, 5, 0}, "abcdefg", "abcde"},
        {{"c", FieldType::Character, 5, 0}, "a中", "a\xD6\xD0  "},
        {{"c", FieldType::Character, 5, 0}, std::int64_t{42}, "42   "},
        {{"c", FieldType::Character, 5, 0}, std::monostate{}, "     "},
        {{"l", FieldType::Logical, 0, 0}, std::int64_t{1}, "T"},
        {{"l", FieldType::Logical, 0, 0}, std::int64_t{0}, "F"},
        {{"l", FieldType::Logical, 0, 0}, ".t.", "T"},
        {{"l", FieldType::Logical, 0, 0}, "Y", "T"},
        {{"l", FieldType::Logical, 0, 0}, ".F.", "F"},
        {{"l", FieldType::Logical, 0, 0}, "N", "F"},
        {{"l", FieldType::Logical, 0, 0}, std::int64_t{2}, mismatch.c_str(), true},
        {{"l", FieldType::Logical, 0, 0}, "maybe", mismatch.c_str(), true},
        {{"d", FieldType::Date, 0, 0}, "2009-12-31", "20091231"},
        {{"d", FieldType::Date, 0, 0}, "20050101", "20050101"},
        {{"d", FieldType::Date, 0, 0}, "2008-02-29 23:59:59", "20080229"},
        {{"d", FieldType::Date, 0, 0}, "", "        "},
        {{"d", FieldType::Date, 0, 0}, "2009-02-29", mismatch.c_str(), true},
        {{"d", FieldType::Date, 0, 0}, "2009-13-01", mismatch.c_str(), true},
        {{"d", FieldType::Date, 0, 0}, "2009-1-1", mismatch.c_str(), true},
        {{"d", FieldType::Date, 0, 0}, std::int64_t{20090101}, mismatch.c_str(), true},
        // Julian day 2460370 (0x258AD2) and 49510000 ms (0x02F37670).
        {{"t", FieldType::DateTime, 0, 0}, "2024-02-29 13:45:10", "\xD2\x8A\x25\0\x70\x76\xF3\x02"},
        {{"t", FieldType::DateTime, 0, 0}, "", "\0\0\0\0\0\0\0\0"},
        {{"t", FieldType::DateTime, 0, 0}, "2024-02-29 24:00:00", mismatch.c_str(), true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Table::create(dir / "v.dbf", {c.field});
        auto t = Table::open(dir / "v.dbf", true);
        std::string raw = t->blankRecord();
        const int width = t->fields()[0].width;
        SCOPED_TRACE(std::string(1, static_cast<char>(c.field.type)) + " <- " +
                     (std::holds_alternative<std::string>(c.value) ? str(c.value) : "?"));
        if (c.error) {
            try {
                t->encode(raw, 0, c.value);
                ADD_FAILURE() << "accepted";
            } catch (const dbf::Error& e) {
                EXPECT_STREQ(e.what(), c.stored);
            }
        } else {
            t->encode(raw, 0, c.value);
            EXPECT_EQ(t->rawField(raw, 0), std::string(c.stored, static_cast<std::size_t>(width)));
        }
    }
}

TEST(DbfTable, MemosGoToNewBlocksAndEmptyOnesStoreNoPointer) {
    TempDir dir;
    Table::create(dir / "M.DBF", {{"id", FieldType::Integer, 0, 0}, {"m", FieldType::Memo, 0, 0}});
    ASSERT_TRUE(std::filesystem::exists(dir / "M.FPT")); // extension spelled like the table's
    auto t = Table::open(dir / "m.dbf", true);
    std::string raw = t->blankRecord();
    t->encode(raw, 1, "一");
    t->append(raw);
    std::string fpt = readFile(dir / "M.FPT");
    // One memo of a two-byte text takes one whole 64-byte block after the 512-byte header, so the
    // big-endian next-free counter moves from 8 to 9.
    ASSERT_EQ(fpt.size(), 512u + 64u);
    EXPECT_EQ(fpt.substr(0, 4), std::string("\0\0\0\x09", 4));
    // Each block starts with a big-endian type word of 1 and a big-endian length of 2, then the
    // text bytes.
    EXPECT_EQ(fpt.substr(512, 10), std::string("\0\0\0\x01\0\0\0\x02\xD2\xBB", 10));
    // The record holds the block number as a 4-byte little-endian integer, here 8.
    EXPECT_EQ(t->rawField(raw, 1), std::string("\x08\0\0\0", 4));

    // Exactly one block of payload (56 bytes) and one byte more.
    t->encode(raw, 1, std::string(56, 'a'));
    // A 64-byte block less its 8-byte type and length header leaves 56 bytes, so 56 fits in block
    // 9 alone. 57 spills into a second block, taking 10 and 11. encode allocates the blocks itself
    // and does not reuse block 9 when the field is overwritten.
    EXPECT_EQ(t->rawField(raw, 1), std::string("\x09\0\0\0", 4));
    t->encode(raw, 1, std::string(57, 'b'));
    EXPECT_EQ(t->rawField(raw, 1), std::string("\x0A\0\0\0", 4));
    t->write(0, raw);
    // Blocks 8 through 11 are all in use: 512 + 4 × 64.
    EXPECT_EQ(readFile(dir / "M.FPT").size(), 512u + 64u * 4);

    t->encode(raw, 1, "");
    EXPECT_EQ(t->rawField(raw, 1), std::string(4, '\0'));
    t->append(raw);

    auto r = Table::open(dir / "m.DBF");
    std::string rec;
    r->readRecord(0, rec);
    EXPECT_EQ(str(r->decode(rec, 1)), std::string(57, 'b'));
    r->readRecord(1, rec);
    EXPECT_EQ(str(r->decode(rec, 1)), "");

    // Memo text is written by a writable table only.
    std::string other = r->blankRecord();
    EXPECT_THROW(r->encode(other, 1, "x"), dbf::Error);
}

TEST(DbfTable, DeletedFlagsAndUpdatesInPlace) {
    TempDir dir;
    Table::create(dir / "d.dbf", {{"c", FieldType::Character, 4, 0}});
    auto t = Table::open(dir / "d.dbf", true);
    for (const char* s : {"one", "two", "thr"})
        appendValues(*t, {s});
    // Marks record 1 deleted without touching its data.
    t->setDeleted(1, true);
    std::string raw;
    t->readRecord(2, raw);
    // Update in place: read the current bytes, change one column, write them back under the same
    // record number.
    t->encode(raw, 0, "3");
    t->write(2, raw);
    // Record numbers at or past the count are refused. write and append also refuse a string whose
    // length is not the record length.
    EXPECT_THROW(t->setDeleted(3, true), dbf::Error);
    EXPECT_THROW(t->write(5, raw), dbf::Error);
    EXPECT_THROW(t->write(0, "sh"), dbf::Error);
    EXPECT_THROW(t->append("sh"), dbf::Error);

    auto r = Table::open(dir / "d.dbf");
    std::vector<std::pair<bool, std::string>> seen;
    // A scanner also visits deleted records; isDeleted reads the flag byte of the raw record, so
    // callers skip deleted rows themselves.
    for (Table::Scanner s(*r); s.next();)
        seen.emplace_back(Table::isDeleted(s.record()), str(r->decode(s.record(), 0)));
    EXPECT_EQ(seen, (std::vector<std::pair<bool, std::string>>{
                        {false, "one"}, {true, "two"}, {false, "3"}}));
    // A change made through the writable handle shows in the read-only handle r on its next
    // readRecord, without reopening.
    t->setDeleted(1, false);
    r->readRecord(1, raw);
    EXPECT_FALSE(Table::isDeleted(raw));

    EXPECT_THROW(r->append(raw), dbf::Error); // opened read-only
    EXPECT_THROW(r->setDeleted(0, true), dbf::Error);
}

TEST(DbfTable, AppendAfterReopenAndSeenByOtherHandles) {
    TempDir dir;
    Table::create(dir / "a.dbf", {{"n", FieldType::Numeric, 4, 0}});
    {
        auto t = Table::open(dir / "a.dbf", true);
        appendValues(*t, {std::int64_t{1}});
    }
    auto reader = Table::open(dir / "a.dbf");
    // Opened under another spelling while reader still has the table open.
    auto t = Table::open(dir / "A.dbf", true);
    // Numbers continue from the count already on disk: 1, then 2.
    EXPECT_EQ(appendValues(*t, {std::int64_t{2}}), 1u);
    EXPECT_EQ(appendValues(*t, {std::int64_t{3}}), 2u);

    const std::string bytes = readFile(dir / "a.dbf");
    // A header of 32 + 32 + 1 + 263 bytes for one field, three 5-byte records (flag plus N 4), and
    // the end-of-file byte moved past the last record.
    EXPECT_EQ(bytes.size(), 32u + 32 + 1 + 263 + 3 * 5 + 1);
    EXPECT_EQ(bytes.back(), 0x1A);

    // The reader keeps the count it read at open until refresh.
    EXPECT_EQ(reader->recordCount(), 1u);
    std::string raw;
    reader->readRecord(2, raw); // beyond what it knew, but there now
    EXPECT_EQ(num(reader->decode(raw, 0)), 3);
    reader->refresh();
    EXPECT_EQ(reader->recordCount(), 3u);
    // After refresh the count is 3, so record 3 is past the end and throws.
    EXPECT_THROW(reader->readRecord(3, raw), dbf::Error);

    // A second writer appends after the first one's records, never over them.
    auto other = Table::open(dir / "a.dbf", true);
    EXPECT_EQ(appendValues(*other, {std::int64_t{4}}), 3u);
    // t last saw 3 records yet gets number 4, so append takes the count from the file, not from
    // its own copy.
    EXPECT_EQ(appendValues(*t, {std::int64_t{5}}), 4u);
    std::vector<std::int64_t> values;
    reader->refresh();
    for (Table::Scanner s(*reader); s.next();)
        values.push_back(num(reader->decode(s.record(), 0)));
    EXPECT_EQ(values, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
}

TEST(DbfTable, WritersWaitForTheTableLock) {
    TempDir dir;
    Table::create(dir / "l.dbf", {{"n", FieldType::Numeric, 4, 0}});
    auto t = Table::open(dir / "l.dbf", true);
    // A separate descriptor acts as another program. flock locks belong to the open file
    // description, so this lock conflicts with the table's own descriptor even within one process.
    int other = ::open((dir / "l.dbf").c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0); // another program in the middle of a write
    // The append runs on a thread because it blocks until the lock is released.
    std::thread writer([&] { appendValues(*t, {std::int64_t{1}}); });
    // Gives the writer time to reach the lock before the check below.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // While the lock is held, opening for reading succeeds and shows no record yet, so the append
    // is still waiting.
    EXPECT_EQ(Table::open(dir / "l.dbf")->recordCount(), 0u);
    ::flock(other, LOCK_UN);
    writer.join();
    ::close(other);
    // Once the lock is released, the blocked append completes.
    EXPECT_EQ(Table::open(dir / "l.dbf")->recordCount(), 1u);
}

TEST(DbfTable, ScannerCrossesReadBlocks) {
    TempDir dir;
    // Records are 1 + 4 + 95 = 100 bytes, so 3001 of them make about 300 KB.
    Table::create(dir / "big.dbf",
                  {{"id", FieldType::Integer, 0, 0}, {"pad", FieldType::Character, 95, 0}});
    auto t = Table::open(dir / "big.dbf", true);
    const std::uint32_t n = 3001; // 300 KB: several read blocks and a partial last one
    std::string raw = t->blankRecord();
    for (std::uint32_t i = 0; i < n; ++i) {
        t->encode(raw, 0, std::int64_t{i});
        t->append(raw);
    }
    std::uint32_t expect = 0;
    for (Table::Scanner s(*t); s.next(); ++expect) {
        // recno is zero-based and matches the number append returned.
        ASSERT_EQ(s.recno(), expect);
        ASSERT_EQ(num(t->decode(s.record(), 0)), expect);
    }
    EXPECT_EQ(expect, n);
    // A scanner given a start record begins there, so from n - 2 it yields the last two records
    // and then stops.
    Table::Scanner tail(*t, n - 2);
    ASSERT_TRUE(tail.next());
    EXPECT_EQ(num(t->decode(tail.record(), 0)), n - 2);
    ASSERT_TRUE(tail.next());
    EXPECT_FALSE(tail.next());
    // A start past the end yields nothing.
    Table::Scanner past(*t, n + 5);
    EXPECT_FALSE(past.next());

    // Appending while scanning (an insert fed from the same table) must end, not chase itself.
    // The loop is bounded so that a scanner which does chase itself fails the test instead of
    // filling the disk.
    std::uint32_t visited = 0;
    for (Table::Scanner s(*t); visited <= n && s.next(); ++visited)
        t->append(s.record());
    // Only the n records present when the scan began are visited; the n appended during it are
    // not, which leaves 2n.
    EXPECT_EQ(visited, n);
    EXPECT_EQ(t->recordCount(), 2 * n);
}

TEST(DbfTable, CreateReplacesExistingFilesKeepingTheirSpelling) {
    TempDir dir;
    Table::create(dir / "Old.DBF", {{"a", FieldType::Memo, 0, 0}});
    {
        auto t = Table::open(dir / "old.dbf", true);
        appendValues(*t, {"text"});
    }
    // Creating under a third spelling replaces both files of the old table in place. The directory
    // keeps their first spelling, and the old memo column and record are gone.
    Table::create(dir / "OLD.dbf",
                  {{"b", FieldType::Character, 3, 0}, {"m", FieldType::Memo, 0, 0}});
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Old.DBF", "Old.FPT"}));
    auto t = Table::open(dir / "old.dbf");
    EXPECT_EQ(t->recordCount(), 0u);
    EXPECT_EQ(t->fields()[0].name, "B");
}

// Layouts of other writers: dBase III, FoxPro 2 with ASCII memo pointers, Visual FoxPro with
// its hidden null-flag column.
TEST(DbfTable, ReadsOtherWritersLayouts) {
    TempDir dir;
    using dbftest::buildDbf;
    using dbftest::RawField;

    // dBase III layout: version 0x03, no backlink area, no memo file. Each record string begins
    // with its flag byte, a blank for live and * for deleted.
    dbftest::writeFile(dir / "d3.dbf",
                       buildDbf(0x03,
                                {{"NAME", 'C', 6}, {"N", 'N', 6, 2}, {"L", 'L', 1}, {"D", 'D', 8}},
                                {" abc    12.50T20090102", "*      "
                                                           "      ?        "},
                                false));
    auto d3 = Table::open(dir / "D3.DBF");
    std::string raw;
    d3->readRecord(0, raw);
    EXPECT_EQ(d3->versionByte(), 0x03);
    // The blank that opens the record string is the flag byte, so the column holds abc followed by
    // blanks.
    EXPECT_EQ(str(d3->decode(raw, 0)), "abc");
    EXPECT_DOUBLE_EQ(dbl(d3->decode(raw, 1)), 12.5);
    EXPECT_EQ(num(d3->decode(raw, 2)), 1);
    EXPECT_EQ(str(d3->decode(raw, 3)), "2009-01-02");
    d3->readRecord(1, raw);
    EXPECT_TRUE(Table::isDeleted(raw));
    // A blank numeric reads as 0, a Logical ? as 0, and a blank date as empty.
    EXPECT_DOUBLE_EQ(dbl(d3->decode(raw, 1)), 0.0);
    EXPECT_EQ(num(d3->decode(raw, 2)), 0);
    EXPECT_EQ(str(d3->decode(raw, 3)), "");

    std::vector<std::uint32_t> blocks;
    // A memo file with 512-byte blocks; the block numbers of the two texts come back for the
    // pointers below.
    std::string fpt = dbftest::buildFpt(512, {gbk::fromUtf8("第一"), "second memo"}, blocks);
    // FoxPro 2 memo pointers are the block number as right-aligned ASCII in a 10-character column.
    auto ptr = [](std::uint32_t b) {
        std::string s = std::to_string(b);
        return std::string(10 - s.size(), ' ') + s;
    };
    // Version 0xF5 with an M column of width 10; the third record's blank pointer means no memo.
    dbftest::writeFile(dir / "fp.dbf", buildDbf(0xF5, {{"ID", 'N', 3}, {"M", 'M', 10}},
                                                {"   1" + ptr(blocks[0]), "   2" + ptr(blocks[1]),
                                                 "   3" + std::string(10, ' ')},
                                                false));
    // An upper-case FPT next to a lower-case fp.dbf, so the memo file is found without regard to
    // case.
    dbftest::writeFile(dir / "FP.FPT", fpt);
    auto fp = Table::open(dir / "fp.dbf", true);
    std::vector<std::string> memos;
    for (Table::Scanner s(*fp); s.next();)
        memos.push_back(str(fp->decode(s.record(), 1)));
    EXPECT_EQ(memos, (std::vector<std::string>{"第一", "second memo", ""}));
    // New memos in such a table keep its block size and pointer form.
    raw = fp->blankRecord();
    fp->encode(raw, 0, std::int64_t{4});
    fp->encode(raw, 1, "added");
    // Both texts fit one block each, so the first free block is one past the last text's block.
    // The new pointer keeps the ASCII form.
    EXPECT_EQ(fp->rawField(raw, 1), ptr(blocks[1] + 1));
    fp->append(raw);
    fp->readRecord(3, raw);
    EXPECT_EQ(str(fp->decode(raw, 1)), "added");

    std::string nullFlags(1, '\x01');
    // A hidden column of type 0 with a flags byte set in its descriptor, holding one byte per
    // record.
    dbftest::writeFile(dir / "vfp.dbf",
                       buildDbf(0x30, {{"C", 'C', 3}, {"_NullFlags", '0', 1, 0, 0x05}},
                                {" xy " + nullFlags}, true));
    auto vfp = Table::open(dir / "vfp.dbf");
    ASSERT_EQ(vfp->fields().size(), 2u);
    EXPECT_FALSE(vfp->fields()[0].system);
    // The table marks the hidden column as system and keeps its raw type letter.
    EXPECT_TRUE(vfp->fields()[1].system);
    EXPECT_EQ(vfp->fields()[1].rawType, '0');
    vfp->readRecord(0, raw);
    EXPECT_EQ(str(vfp->decode(raw, 0)), "xy");
    // decode returns the hidden column's bytes unchanged as a string.
    EXPECT_EQ(str(vfp->decode(raw, 1)), nullFlags);
}

} // namespace
