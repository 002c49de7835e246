// Writes a sample table or dumps any table as JSON, for the checks against other readers and
// writers of table files (driven by the Python scripts beside this file).
#include "dbf/dbf.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <variant>

namespace {

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Integers print in decimal, doubles with 17 significant digits so they read back as the same
// double, strings are quoted, and any other alternative prints as null.
std::string json(const dbf::Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        return buf;
    }
    if (const auto* s = std::get_if<std::string>(&v)) return jsonString(*s);
    return "null";
}

int dump(const std::string& path) {
    auto t = dbf::Table::open(path);
    // Prints one JSON object: the version byte, each field as [name, type letter, width, decimals,
    // system], then the records.
    std::cout << "{\"version\": " << int(t->versionByte()) << ", \"fields\": [";
    const auto& fields = t->fields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        std::cout << (i ? ", " : "") << "[" << jsonString(fields[i].name) << ", \""
                  << fields[i].rawType << "\", " << fields[i].width << ", " << fields[i].decimals
                  << ", " << (fields[i].system ? "true" : "false") << "]";
    std::cout << "], \"records\": [";
    bool first = true;
    // Each record the scanner yields is printed with the deletion flag read from its raw bytes;
    // system fields print null and are never decoded.
    for (dbf::Table::Scanner s(*t); s.next(); first = false) {
        std::cout << (first ? "" : ", ")
                  << "{\"deleted\": " << (dbf::Table::isDeleted(s.record()) ? "true" : "false")
                  << ", \"values\": [";
        for (std::size_t i = 0; i < fields.size(); ++i)
            std::cout << (i ? ", " : "")
                      << (fields[i].system ? "null" : json(t->decode(s.record(), int(i))));
        std::cout << "]}";
    }
    std::cout << "]}\n";
    return 0;
}

int write(const std::string& dir) {
    using dbf::FieldType;
    const std::string path = dir + "/OURS.DBF";
    dbf::Table::create(path, {{"name", FieldType::Character, 20, 0},
                              {"notes", FieldType::Memo, 0, 0},
                              {"amount", FieldType::Numeric, 8, 2},
                              {"cnt", FieldType::Numeric, 6, 0},
                              {"day", FieldType::Date, 0, 0},
                              {"ok", FieldType::Logical, 0, 0},
                              {"qty", FieldType::Integer, 0, 0},
                              {"stamp", FieldType::DateTime, 0, 0},
                              {"rate", FieldType::Double, 0, 2},
                              {"money", FieldType::Currency, 0, 0}});
    auto t = dbf::Table::open(path, true);
    std::string longMemo;
    for (int i = 0; i < 500; ++i)
        longMemo += "学位授权审核";
    // The rows cover empty text, dates and memos, negative numbers, the largest 32-bit integer, a
    // leap day, 0 and 1 for the logical column, and a memo of 500 repeats of one phrase.
    const std::vector<std::vector<dbf::Value>> rows = {
        {"学科名称：计算机科学与技术", "多行备注\r\n第二行", 12345.67, std::int64_t{42},
         "2009-12-31", std::int64_t{1}, std::int64_t{-7}, "2009-12-31 23:59:58", 2.5, 12.3456},
        {"abc", "", -0.5, std::int64_t{-99999}, "", std::int64_t{0}, std::int64_t{0}, "", -1.25,
         -3.5},
        {"deleted row", "gone", 1.0, std::int64_t{1}, "2005-01-01", std::int64_t{0},
         std::int64_t{1}, "2005-01-01 00:00:00", 0.0, 0.0},
        {"长备注", longMemo, 0.01, std::int64_t{0}, "2008-02-29", std::int64_t{1},
         std::int64_t{2147483647}, "2008-02-29 12:00:00", 1e10, 123456.7891},
    };
    for (const auto& row : rows) {
        // Each row starts from a blank record, encodes its values column by column by index, and
        // is then appended.
        std::string raw = t->blankRecord();
        for (std::size_t i = 0; i < row.size(); ++i)
            t->encode(raw, static_cast<int>(i), row[i]);
        t->append(raw);
    }
    // Index 2 is the third row, so readers see a deleted record whose values are still there.
    t->setDeleted(2, true);
    return 0;
}

} // namespace

// Usage errors and unknown commands exit with 2, exceptions with 1, and otherwise the command's
// own result is returned.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: dbf_interop_tool write DIR | dump TABLE\n";
        return 2;
    }
    try {
        std::string cmd = argv[1];
        if (cmd == "write") return write(argv[2]);
        if (cmd == "dump") return dump(argv[2]);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    std::cerr << "unknown command\n";
    return 2;
}
