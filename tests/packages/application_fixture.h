#pragma once
// A filled discipline application for tests and benchmarks: every table of the table-file list
// created from the model under the application's prefix and given rows of plausible values
// (GBK text, numbers, dates, memos), and its narrative documents as Word documents.
#include "dbf/dbf.h"
#include "doc/docx.h"
#include "zip/zipx.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace app_fixture {

struct Key {
    std::string xmbh = "SH2009";
    std::string xxdm = "10001";
    std::string yjxkm = "0101";
    std::string ejxkm = "000000";
    std::string sqlbm = "10";
    std::string xkm() const { return sqlbm == "10" || sqlbm == "20" ? yjxkm : ejxkm; }
    std::string tablepre() const { return xmbh + "_" + xxdm + "_" + xkm() + "_" + sqlbm + "_"; }
};

// Deterministic pseudo-random numbers, so two runs build the same files.
class Rng {
public:
    explicit Rng(std::uint32_t seed) : s_(seed) {}
    std::uint32_t next() {
        s_ = s_ * 1664525u + 1013904223u;
        return s_ >> 8;
    }

private:
    std::uint32_t s_;
};

inline std::string text(Rng& r, std::size_t chars) {
    static const char* const words[] = {"北京大学", "哲学", "马克思主义", "研究方向", "教授",
                                        "国家自然科学基金", "论文", "专著", "实验室", "学位点",
                                        "Journal of Philosophy", "2008", "重点学科", "培养",
                                        "学术交流", "博士生导师", "科研项目", "获奖", "；"};
    std::string s;
    while (s.size() < chars * 3)
        s += words[r.next() % (sizeof words / sizeof *words)];
    return s;
}

// Appends `rows` rows to the table at `path` (which must exist).
inline void fill(const std::string& path, const Key& key, int rows, Rng& r) {
    auto t = dbf::Table::open(path, true);
    const auto& fields = t->fields();
    for (int row = 0; row < rows; ++row) {
        std::string raw = t->blankRecord();
        for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
            const dbf::Field& f = fields[i];
            if (f.system) continue;
            const std::string n = f.name;
            dbf::Value v;
            if (n == "XMBH") v = key.xmbh;
            else if (n == "XXDM") v = key.xxdm;
            else if (n == "YJXKM") v = key.yjxkm;
            else if (n == "EJXKM") v = key.ejxkm;
            else if (n == "SQLBM") v = key.sqlbm;
            else if (n == "XH") v = std::int64_t{row + 1};
            else {
                switch (f.type) {
                case dbf::FieldType::Character:
                    v = text(r, static_cast<std::size_t>(f.width));
                    break;
                case dbf::FieldType::Memo:
                    v = text(r, 200 + r.next() % 400);
                    break;
                case dbf::FieldType::Numeric:
                case dbf::FieldType::Float: {
                    int digits = f.width - (f.decimals ? f.decimals + 1 : 0);
                    std::int64_t limit = 1;
                    for (int d = 0; d < std::min(digits, 6); ++d)
                        limit *= 10;
                    const std::int64_t x = static_cast<std::int64_t>(r.next()) % limit;
                    if (f.decimals) v = static_cast<double>(x) / 4.0;
                    else v = x;
                    break;
                }
                case dbf::FieldType::Integer:
                    v = std::int64_t{static_cast<std::int64_t>(r.next() % 100000)};
                    break;
                case dbf::FieldType::Logical:
                    v = std::int64_t{r.next() % 2};
                    break;
                case dbf::FieldType::Date:
                    v = std::string("2008-0") + std::to_string(1 + r.next() % 9) + "-1" +
                        std::to_string(r.next() % 10);
                    break;
                default:
                    break;
                }
            }
            t->encode(raw, i, v);
        }
        t->append(raw);
    }
    t->flush();
}

// A Word document of one paragraph holding about `words` characters of text.
inline void writeDocx(const std::string& path, Rng& r, std::size_t words) {
    doc::Document d = doc::Document::blank();
    pugi::xml_node p = d.body().child("w:p");
    p.append_child("w:r").append_child("w:t").text().set(text(r, words).c_str());
    d.save(path);
}

// Creates the application's tables in `dir` from the templates in `modeldir` (names of
// `tablefiles`) under `pre` (the application's prefix unless given) and fills every .dbf with
// `rows` rows; writes its narratives into dir + "doc/" and returns their names.
inline std::vector<std::string> build(const std::string& modeldir, const std::string& dir,
                                      const std::vector<std::string>& tablefiles, const Key& key,
                                      int rows, int directions = 3, std::string pre = {}) {
    Rng r(12345);
    if (pre.empty()) pre = key.tablepre();
    for (const auto& name : tablefiles) {
        std::ifstream in(modeldir + name, std::ios::binary);
        std::ofstream out(dir + pre + name, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    for (const auto& name : tablefiles) {
        if (name.size() > 4 && (name.ends_with(".dbf") || name.ends_with(".DBF")))
            fill(dir + pre + name, key, rows, r);
    }
    std::vector<std::string> docs;
    for (int fx = 1; fx <= directions; ++fx)
        docs.push_back(pre + std::to_string(fx) + "_XKFXJJ.docx");
    if (key.sqlbm == "20" || key.sqlbm == "21") docs.push_back(pre + "bkpyjj.docx");
    docs.push_back(pre + "XKJJ.DOCX");
    for (const auto& d : docs)
        writeDocx(dir + "doc/" + d, r, 900);
    return docs;
}

} // namespace app_fixture
