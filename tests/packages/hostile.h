#pragma once
// What a hostile discipline package may hold inside well-formed zips: rows of another unit,
// discipline or category, tables that cannot be read through, narratives that are not the
// application's or not documents. Each case changes a folder laid out as an unpacked package
// (the application's table files, its narratives in doc/) and names what the refusal says.
#include "application_fixture.h"

#include "dbf/dbf.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace hostile {

// Sets column `field` of record `recno` of the table at `path`.
inline void setField(const std::string& path, std::uint32_t recno, const char* field,
                     const dbf::Value& value) {
    auto t = dbf::Table::open(path, true);
    std::string raw;
    t->readRecord(recno, raw);
    t->encode(raw, t->fieldIndex(field), value);
    t->write(recno, raw);
    t->flush();
}

// Replaces the table at `path` by one of `fields` holding one row of the key.
inline void replaceTable(const std::string& path, const std::vector<dbf::FieldSpec>& fields,
                         const app_fixture::Key& key) {
    dbf::Table::create(path, fields);
    auto t = dbf::Table::open(path, true);
    std::string raw = t->blankRecord();
    const std::pair<const char*, const std::string*> values[] = {
        {"XMBH", &key.xmbh}, {"XXDM", &key.xxdm}, {"YJXKM", &key.yjxkm},
        {"EJXKM", &key.ejxkm}, {"SQLBM", &key.sqlbm}};
    for (const auto& [name, value] : values)
        if (t->fieldIndex(name) >= 0) t->encode(raw, t->fieldIndex(name), *value);
    t->append(raw);
    t->flush();
}

struct Case {
    const char* what;
    // Changes the folder `dir` (tables, doc/) and the list of narratives the package holds.
    std::function<void(const std::string& dir, std::vector<std::string>& docs)> change;
    // What the refusal says; "" for a package that must be accepted.
    std::string refusal;
};

inline std::vector<Case> contentCases(const app_fixture::Key& key) {
    const std::string pre = key.tablepre();
    const std::vector<dbf::FieldSpec> keyColumns = {{"XMBH", dbf::FieldType::Character, 20, 0},
                                                    {"XXDM", dbf::FieldType::Character, 5, 0},
                                                    {"YJXKM", dbf::FieldType::Character, 4, 0},
                                                    {"EJXKM", dbf::FieldType::Character, 6, 0},
                                                    {"SQLBM", dbf::FieldType::Character, 2, 0}};
    auto table = [pre](const std::string& dir, const char* name) { return dir + pre + name; };
    return {
        {"a row of another unit",
         [=](const std::string& d, auto&) {
             setField(table(d, "XM_SH_XKJJ.dbf"), 2, "XXDM", std::string("10002"));
         },
         "row 3: xxdm \"10002\""},
        {"a row of another discipline",
         [=](const std::string& d, auto&) {
             setField(table(d, "XM_SH_XSDW_XKFX.dbf"), 0, "YJXKM", std::string("0102"));
         },
         "yjxkm \"0102\""},
        {"a row of another category",
         [=](const std::string& d, auto&) {
             setField(table(d, "XM_SH_KXYJ_HJQD.dbf"), 4, "SQLBM", std::string("20"));
         },
         "sqlbm \"20\""},
        {"a row of another project",
         [=](const std::string& d, auto&) {
             setField(table(d, "xm_sh_dwxkhz.dbf"), 0, "XMBH", std::string("DQ2009"));
         },
         "xmbh \"DQ2009\""},
        {"a deleted row of another unit (never read by anything)",
         [=](const std::string& d, auto&) {
             const std::string path = table(d, "XM_SH_XKJJ.dbf");
             setField(path, 1, "XXDM", std::string("10002"));
             dbf::Table::open(path, true)->setDeleted(1, true);
         },
         ""},
        {"a table without a key column",
         [=](const std::string& d, auto&) {
             auto columns = keyColumns;
             columns.erase(columns.begin() + 1); // no XXDM
             replaceTable(table(d, "XM_SH_JBQK_XWD.dbf"), columns, key);
         },
         "has no column XXDM"},
        {"a memo file of a table without memos",
         [=](const std::string& d, auto&) {
             replaceTable(table(d, "XM_SH_XKJJ.dbf"), keyColumns, key);
         },
         "XM_SH_XKJJ.fpt: belongs to no table"},
        {"a truncated table",
         [=](const std::string& d, auto&) {
             std::filesystem::resize_file(table(d, "XM_SH_RCPY_XSS.dbf"), 700);
         },
         "XM_SH_RCPY_XSS.dbf: cannot be read"},
        {"a broken memo file",
         [=](const std::string& d, auto&) {
             std::filesystem::resize_file(table(d, "XM_SH_KXYJ_ZZZL.fpt"), 600);
         },
         "XM_SH_KXYJ_ZZZL.dbf: cannot be read"},
        {"a narrative of another discipline",
         [=](const std::string& d, std::vector<std::string>& docs) {
             const std::string other = "SH2009_10001_0102_10_XKJJ.docx";
             std::filesystem::copy_file(d + "doc/" + docs[0], d + "doc/" + other);
             docs.push_back(other);
         },
         "SH2009_10001_0102_10_XKJJ.docx: not a narrative of " + pre},
        {"a file that is no narrative",
         [=](const std::string& d, std::vector<std::string>& docs) {
             std::ofstream(d + "doc/" + pre + "run.sh") << "#!/bin/sh\n";
             docs.push_back(pre + "run.sh");
         },
         pre + "run.sh: not a narrative"},
        {"a narrative that is no document",
         [=](const std::string& d, std::vector<std::string>& docs) {
             std::ofstream(d + "doc/" + docs[0], std::ios::trunc) << "PK\x03\x04 not really";
         },
         "is not a document that can be opened and laid out"},
    };
}

} // namespace hostile
