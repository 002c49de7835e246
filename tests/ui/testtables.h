#pragma once
// Helpers for tests that need a small installation: binfile and modeldb in a temporary
// directory, with a few table files written directly.
#include "dbf/dbf.h"

#include <QTemporaryDir>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_ui {

using Row = std::vector<dbf::Value>;

inline dbf::FieldSpec C(const char* name, int width) {
    return {name, dbf::FieldType::Character, width, 0};
}

// Creates `path` with the given columns and rows (values in column order).
inline void makeTable(const std::string& path, const std::vector<dbf::FieldSpec>& fields,
                      const std::vector<Row>& rows) {
    dbf::Table::create(path, fields);
    auto t = dbf::Table::open(path, true);
    for (const Row& r : rows) {
        std::string raw = t->blankRecord();
        for (std::size_t i = 0; i < r.size() && i < fields.size(); ++i)
            t->encode(raw, t->fieldIndex(fields[i].name), r[i]);
        t->append(raw);
    }
    t->flush();
}

inline dbf::Value S(const char* s) {
    return dbf::Value{std::string(s)};
}

// An installation root (optionally with a blank in its name) holding binfile/ and modeldb/.
struct Installation {
    QTemporaryDir tmp;
    std::string root, binfile, modeldb;
    explicit Installation(const char* rootName = "inst") {
        root = tmp.filePath(QString::fromUtf8(rootName)).toStdString() + "/";
        binfile = root + "binfile/";
        modeldb = root + "modeldb/";
        std::filesystem::create_directories(binfile);
        std::filesystem::create_directories(modeldb);
    }
};

// Copies the table files and skins of a model directory into `to`.
inline void copyModel(const std::string& from, const std::string& to) {
    for (const auto& e : std::filesystem::directory_iterator(from))
        if (e.is_regular_file())
            std::filesystem::copy_file(e.path(), to + e.path().filename().string(),
                                       std::filesystem::copy_options::overwrite_existing);
}

} // namespace testing_ui
