/*
 * Fills a work database with one application's rows for the sheet tests, and writes its narrative
 * documents. Every row goes through insert(), which puts the five key columns bound from the
 * AppKey first and then the given columns as named parameters, into the prefix plus the table
 * name. fill() writes the repeated lists, the fixed tables and the directions with their persons,
 * sized by Options. narratives() separately copies templates into a document folder with generated
 * text. words() gives repeatable text, so the same seed always yields the same content.
 */
#pragma once
// A filled application for the sheet tests and the benchmark: every section's table given rows
// of plausible values through SQL (the key columns of the application, GBK text, numbers,
// memos), and its narratives written into copies of their templates.
#include "client/flows/form/apptables.h"
#include "client/flows/narrative/narrative.h"
#include "doc/docx.h"
#include "sql/database.h"

#include <map>
#include <string>
#include <vector>

namespace sheetdata {

struct Options {
    int directions = 6; // research directions, each with 4 persons (the first a leader)
    int rows = 3;       // rows of every list (leader lists included)
    int narrativechars = 600; // characters of each narrative; 0 writes no narrative files
};

// `n` characters of text, different for every seed.
inline std::string words(int seed, int n) {
    // Each piece is taken only for its first three bytes, which is one character when the literal
    // is UTF-8, so n characters make 3n bytes.
    static const char* const pieces[] = {"计算机", "软件", "理论", "系统", "网络", "安全", "数据",
                                         "智能", "研究", "方法", "应用", "分析", "模型", "算法"};
    std::string s;
    for (int i = 0; i < n; ++i) {
        // The piece index is (seed*7 + i*3) mod 14. For seed 0 the pieces are 0, 3, 6, and so on;
        // for seed 1 the first piece is 7, so neighbouring seeds start on different pieces.
        const char* p = pieces[static_cast<unsigned>(seed * 7 + i * 3) % 14];
        s += std::string(p, 3); // one character of the piece
    }
    return s;
}

class Filler {
public:
    Filler(sql::Database& work, std::string prefix, form::AppKey key)
        : work_(work), prefix_(std::move(prefix)), key_(std::move(key)) {}

    // The given columns follow std::map key order and are bound as v0, v1 and so on, so their
    // parameter names cannot clash with the key placeholders. Values are bound, while table and
    // column names are joined into the SQL text.
    void insert(const std::string& table, const std::map<std::string, sql::Value>& values) {
        std::string cols = "xmbh,xxdm,yjxkm,ejxkm,sqlbm", vals = ":xmbh,:xxdm,:yjxkm,:ejxkm,:sqlbm";
        sql::Params p;
        // The fixed column list uses :xmbh to :sqlbm as placeholders, which form::bindkey must
        // bind from key_.
        form::bindkey(p, key_);
        int i = 0;
        for (const auto& [c, v] : values) {
            const std::string name = "v" + std::to_string(i++);
            cols += "," + c;
            vals += ",:" + name;
            p.set(name, v);
        }
        work_.execute("insert into " + prefix_ + table + " (" + cols + ") values (" + vals + ")", p);
    }

    static sql::Value s(const std::string& v) { return sql::Value{v}; }
    static sql::Value n(long long v) { return sql::Value{static_cast<std::int64_t>(v)}; }

    void fill(const Options& o) {
        // second is true only for sqlbm "11" or "21". Its only use is the bz value below, which is
        // "是" only when sqlbm is "21".
        const bool second = key_.sqlbm == "11" || key_.sqlbm == "21";
        const int r = o.rows;
        // month(i) builds year 2005 + i%5 and month 1 + i%9 behind a literal "0": i=0 gives
        // "200501" and i=7 gives "200708". The month never exceeds 9, so the value always has six
        // digits.
        auto month = [](int i) { return std::to_string(2005 + i % 5) + "0" + std::to_string(1 + i % 9); };
        // Each of the r passes adds one row to every list, with xh starting at 1. The degree-point
        // list gets three rows per pass and the key-discipline list two.
        for (int i = 0; i < r; ++i) {
            for (const char* kind : {"二级学科博士点", "一级学科硕士点", "二级学科硕士点"})
                insert("XM_SH_JBQK_XWD", {{"xh", n(i + 1)}, {"xwsqd", s(kind)},
                                          {"xkzymc", s("0812" + std::to_string(10 + i) + "-" + words(i, 6))},
                                          {"pzsj", s(month(i))}, {"dtr1", s("张" + words(i, 1))},
                                          {"dtr2", s("李" + words(i + 1, 1))}});
            for (const char* level : {"国家级", "省部级"})
                insert("XM_SH_JBQK_ZDXK", {{"xh", n(i + 1)}, {"jb", s(level)},
                                           {"mc", s("0812-" + words(i + 2, 8))},
                                           {"pzbm", s("教育部")}, {"pzsj", s(month(i))}});
            insert("XM_SH_JBQK_ZDSYS", {{"xh", n(i + 1)}, {"mc", s(words(i + 3, 10) + "实验室")},
                                        {"pzbm", s("科技部")}, {"pzsj", s(month(i))}});
            insert("XM_SH_KXYJ_ZZZL", {{"xh", n(i + 1)}, {"mc", s(words(i, 20))}, {"zz", s("王" + words(i, 2))},
                                       {"sj", s(month(i))}, {"ms", s("科学出版社 ISBN 978-7-03-0" + std::to_string(i))}});
            insert("XM_SH_KXYJ_HJQD", {{"xh", n(i + 1)}, {"cgmc", s(words(i, 16))}, {"wcr", s("赵" + words(i, 2))},
                                       {"hjmc", s("国家科技进步奖")}, {"hjdj", s("二等")},
                                       {"zsh", s("2008-J-" + std::to_string(100 + i))}, {"hjsj", s(month(i))}});
            insert("XM_SH_RCPY_JXCG", {{"xh", n(i + 1)}, {"cgmc", s(words(i + 4, 14))}, {"hjr", s("钱" + words(i, 2))},
                                       {"hjmc", s("国家级教学成果奖")}, {"hjdj", s("一等")},
                                       {"zsh", s("JX" + std::to_string(i))}, {"hjsj", s(month(i))}});
            insert("XM_SH_RCPY_ZYKC", {{"XH", n(i + 1)}, {"kcmc", s(words(i + 5, 8))}, {"xm", s("孙" + words(i, 2))},
                                       {"zyjszw", s(std::to_string(1 + i % 3))}, {"szdw", s("信息学院")},
                                       {"xs", n(40 + i)}, {"bz", s(second && key_.sqlbm == "21" ? "是" : "已开")}});
            insert("XM_SH_RCPY_XSDBCG", {{"xh", n(i + 1)}, {"xm", s("周" + words(i, 2))},
                                         {"cgmc", s(words(i + 6, 18))}, {"cgms", s("计算机学报")}, {"sj", s(month(i))}});
            insert("XM_SH_RCPY_BKSPY", {{"xh", n(i + 1)}, {"bkzymc", s(words(i + 7, 6) + "专业")},
                                        {"zxbkss", n(300 + i)}, {"nd1", n(80)}, {"nd2", n(81)}, {"nd3", n(82)},
                                        {"nd4", n(83)}, {"nd5", n(84)}});
            insert("XM_SH_XSJL_XSHY", {{"xh", n(i + 1)}, {"hymc", s(words(i + 8, 12) + "国际会议")},
                                       {"jbsj", s(month(i))}, {"zrs", n(100 + i)}, {"gwrs", n(20 + i)}});
            insert("XM_SH_XSJL_JXBG", {{"xh", n(i + 1)}, {"xm", s("吴" + words(i, 2))},
                                       {"dxhymc", s("Stanford University")}, {"sj", s(month(i))},
                                       {"nr", s(words(i + 9, 12))}});
            insert("XM_SH_XSJL_JLXM", {{"xh", n(i + 1)}, {"xmmc", s(words(i + 10, 14))}, {"kssj", s(month(i))},
                                       {"jssj", s(month(i + 2))}, {"hzdx", s("MIT")}});
            insert("XM_SH_GZTJ_YQSB", {{"xh", n(i + 1)}, {"sysmc", s(words(i + 11, 6) + "实验室")},
                                       {"sbms", s(words(i + 12, 20))}, {"rypb", n(5 + i)}, {"sbts", n(30 + i)},
                                       {"sbzz", sql::Value{120.5 + i}}});
            insert("XM_SH_GZTJ_DGTSQK", {{"xh", n(i + 1)}, {"tsmc", s(words(i + 13, 6) + "学报")},
                                         {"tscs", n(3 + i)}, {"dgsj", s(month(i))}});
            insert("XM_SH_GZTJ_DGDZQK", {{"xh", n(i + 1)}, {"dgsj", s(month(i))},
                                         {"zlmc", s("IEEE Xplore " + std::to_string(i))}});
        }
        // These tables do not depend on Options. The 教授 row gets jszs1 = 1, the value the print
        // test changes through the form.
        const char* titles[] = {"教授", "副教授", "讲师"};
        for (int i = 0; i < 3; ++i)
            insert("XM_SH_XSDW_NLJG", {{"zyjszw", s(titles[i])}, {"jszs1", n(1 + i)}, {"jszs2", n(2 + i)},
                                       {"jszs3", n(3)}, {"jszs4", n(4)}, {"jszs5", n(5)}});
        insert("XM_SH_XSDW_XWJG", {{"BSXWS", n(40)}, {"SSXWS", n(25)}});
        const char* levels[] = {"国家级", "省部级", "高校人文社科奖", "其他科研奖"};
        for (int i = 0; i < 4; ++i)
            insert("XM_SH_KXYJ_HJQK", {{"hjjb", s(levels[i])}, {"hjjbxh", n(i + 1)}, {"tdj", n(0)},
                                       {"ydj", n(1)}, {"edj", n(2)}, {"sdj", n(3)}, {"qtj", n(i)}});
        const char* kinds[] = {"SSZS", "SSSY", "BSZS", "BSSY"};
        for (int i = 0; i < 4; ++i)
            insert("XM_SH_RCPY_XSS", {{"lb", s(kinds[i])}, {"lbxh", n(i + 1)}, {"nd1", n(10 + i)},
                                      {"nd2", n(11)}, {"nd3", n(12)}, {"nd4", n(13)}, {"nd5", n(14)}});
        insert("XM_SH_GZTJ_ZYSYS", {{"rypb", n(50)}, {"sbts", n(300)}, {"sbzz", sql::Value{2500.5}}});
        insert("XM_SH_GZTJ_TSZL", {{"gczl", n(800)}, {"zwcs", n(600)}, {"wwcs", n(200)}, {"zwqk", n(3000)},
                                   {"wwqk", n(1500)}, {"sjk", n(60)}, {"zwdzts", n(100)}, {"wwdzts", n(50)},
                                   {"zwdzqk", n(8000)}, {"wwdzqk", n(9000)}});
        insert("XM_SH_SHYJ", {{"dwshyj", s("同意申报。" + words(1, 40))}});
        // Directions, their persons and the lists of leaders and directions.
        int dtrnm = 0;
        // fxnm is d*10 (10, 20, ...). dtrnm counts across all directions, so the persons are
        // numbered 1 to 4*directions; with 2 directions the leaders are persons 1 and 5.
        for (int d = 1; d <= o.directions; ++d) {
            insert("XM_SH_XSDW_XKFX", {{"fxnm", n(d * 10)}, {"fxxh", n(d)}, {"XKFX", s("方向" + std::to_string(d) + words(d, 6))}});
            for (int p = 1; p <= 4; ++p) {
                ++dtrnm;
                insert("XM_SH_XKFX_FXDTR",
                       {{"fxnm", n(d * 10)}, {"dtrnm", n(dtrnm)}, {"xmxh", n(p)}, {"sfdtr", n(p == 1 ? 1 : 0)},
                        {"xm", s("学者" + std::to_string(d) + std::to_string(p))}, {"xb", s("男")},
                        {"csny", s("196501")}, {"hbsny", s("199507")}, {"hssny", s("199007")},
                        {"zyjszw", s("正高")}, {"zjcw", s("长江学者")}, {"pybsby", n(p)}, {"pyzxbs", n(p + 1)},
                        {"pyssby", n(p + 2)}, {"pyzxss", n(p + 3)}, {"gzdw", s("信息科学技术学院")},
                        {"xlms", s("北京大学，计算机，1995")}});
                // Only the first person of each direction, the one with sfdtr 1, gets the result,
                // project and course lists and the five yearly rows.
                if (p != 1) continue;
                for (int i = 0; i < r; ++i) {
                    insert("XM_SH_XKFX_DTRCG", {{"dtrnm", n(dtrnm)}, {"xh", n(i + 1)}, {"cgmc", s(words(i + d, 14))},
                                                {"cgms", s("软件学报 ISSN 1000-9825")}, {"sj", s(month(i))},
                                                {"zwcx", s("1/3")}});
                    insert("XM_SH_XKFX_DTRKYXM", {{"dtrnm", n(dtrnm)}, {"xh", n(i + 1)}, {"xmmc", s(words(i + d + 1, 12))},
                                                  {"xmly", s("国家自然科学基金")}, {"kssj", s(month(i))},
                                                  {"jssj", s(month(i + 3))}, {"jf", sql::Value{20.5 + i}},
                                                  {"brcdrw", s("负责人")}});
                    insert("XM_SH_XKFX_DTRKC", {{"dtrnm", n(dtrnm)}, {"xh", n(i + 1)}, {"sj", s(month(i))},
                                                {"kcmc", s(words(i + d + 2, 6))}, {"xs", n(48)}, {"skdx", s("博士生")}});
                }
                // One row for each year from 2005 to 2009.
                for (int y = 0; y < 5; ++y)
                    insert("XM_SH_XKFX_DTRXS", {{"dtrnm", n(dtrnm)}, {"sj", s(std::to_string(2005 + y))},
                                                {"zsbss", n(2)}, {"zssss", n(5)}, {"hxwbss", n(1)}, {"hxwsss", n(4)}});
            }
            // Each direction gets r papers and r projects, with the direction's first person named
            // as author.
            for (int i = 0; i < r; ++i) {
                insert("XM_SH_XKFX_FBLW", {{"fxnm", n(d * 10)}, {"xh", n(i + 1)}, {"lwmc", s(words(i + d, 18))},
                                           {"zz", s("学者" + std::to_string(d) + "1(1)")}, {"fbsj", s(month(i))},
                                           {"fbms", s("计算机学报 ISSN 0254-4164 EI")}});
                insert("XM_SH_XKFX_KYXM", {{"fxnm", n(d * 10)}, {"xh", n(i + 1)}, {"xmmc", s(words(i + d + 3, 14))},
                                           {"xmly", s("973计划")}, {"kssj", s(month(i))}, {"jssj", s(month(i + 4))},
                                           {"cdr", s("学者" + std::to_string(d) + "1(1)")}, {"jf", sql::Value{50.0 + i}}});
            }
        }
    }

    // Narratives from the templates in `modeldir`, each holding `chars` characters.
    static void narrative(narrative::Kind kind, const std::string& modeldir, const std::string& path,
                          int chars, int seed) {
        // Opens the template for the kind, replaces the text of its editable region and saves the
        // result to path.
        doc::Document d = doc::Document::open(modeldir + narrative::templatename(kind));
        doc::Cell(d.editableRegion()).setText(words(seed, chars));
        d.save(path);
    }

    void narratives(const Options& o, const std::string& modeldir, const std::string& docdir,
                    const std::string& stem) {
        // A nonpositive length writes no files at all.
        if (o.narrativechars <= 0) return;
        using narrative::Kind;
        narrative(Kind::Discipline, modeldir, docdir + narrative::filename(Kind::Discipline, stem),
                  o.narrativechars, 1);
        // Direction files are named by fxnm (d*10), matching the XKFX rows written in fill().
        // Their length is four fifths of the setting with integer division: 600 gives 480 and 100
        // gives 80.
        for (int d = 1; d <= o.directions; ++d)
            narrative(Kind::Direction, modeldir,
                      docdir + narrative::filename(Kind::Direction, stem, std::to_string(d * 10)),
                      o.narrativechars * 4 / 5, d + 1);
        // The undergraduate narrative is written only for sqlbm "20" or "21", at three fifths of
        // the length: 600 gives 360.
        if (key_.sqlbm == "20" || key_.sqlbm == "21")
            narrative(Kind::Undergraduate, modeldir,
                      docdir + narrative::filename(Kind::Undergraduate, stem), o.narrativechars * 3 / 5, 9);
    }

private:
    // This is a reference, so the database must outlive the Filler.
    sql::Database& work_;
    std::string prefix_;
    form::AppKey key_;
};

} // namespace sheetdata
