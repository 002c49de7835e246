/*
 * Builds the sample application the check tests start from. copytables copies the model's XM_SH_
 * table files into a work folder under a prefix, and tablepre derives that prefix from a Spec.
 * fill then writes one application into those tables through Writer, which puts the spec's five
 * key columns before every row, and it creates placeholder documents under docdir named by the
 * spec's own prefix. All rows go in one transaction, rolled back and rethrown if any insert fails;
 * the last document is created only after the commit.
 */
#include "sampleapp.h"

#include "fs/filenames.h"
#include "sql/quote.h"
#include "text/textutil.h"

#include <fstream>
#include <stdexcept>
#include <utility>
#include <variant>

namespace sampleapp {

namespace {

// A column value: text or a number.
using Cell = std::variant<std::string, double>;
using Cols = std::vector<std::pair<std::string, Cell>>;

// Strings go through sql::quote; whole numbers print without a fraction, e.g. 40.0 gives "40",
// while 12.5 gives "12.500000" from std::to_string.
std::string literal(const Cell& c) {
    if (auto* s = std::get_if<std::string>(&c)) return sql::quote(*s);
    double d = std::get<double>(c);
    if (d == static_cast<double>(static_cast<long long>(d)))
        return std::to_string(static_cast<long long>(d));
    return std::to_string(d);
}

class Writer {
public:
    // Holds references to db and spec, so a Writer must not outlive either; fill keeps it local.
    Writer(sql::Database& db, std::string prefix, const Spec& spec)
        : db_(db), prefix_(std::move(prefix)), spec_(spec) {}

    void row(const std::string& table, const Cols& cols) {
        // The five key columns always come first, then cols in their given order; e.g. cols
        // {{"xh", n(1)}} yields (xmbh,xxdm,yjxkm,ejxkm,sqlbm,xh) with 1 as the last value.
        std::string names = "xmbh,xxdm,yjxkm,ejxkm,sqlbm";
        std::string values = sql::quote(spec_.xmbh) + "," + sql::quote(spec_.xxdm) + "," +
                             sql::quote(spec_.yjxkm) + "," + sql::quote(spec_.ejxkm) + "," +
                             sql::quote(spec_.sqlbm);
        for (const auto& [name, cell] : cols) {
            names += "," + name;
            values += "," + literal(cell);
        }
        // The prefix is added here, so callers pass the bare model table names.
        db_.execute("insert into " + prefix_ + table + " (" + names + ") values (" + values + ")");
    }

private:
    sql::Database& db_;
    std::string prefix_;
    const Spec& spec_;
};

// t and n keep the row lists short: t wraps text, n a number, and literal later tells them apart.
Cell t(std::string s) {
    return Cell{std::move(s)};
}
Cell n(double v) {
    return Cell{v};
}
std::string str(int i) {
    return std::to_string(i);
}
// Month yyyymm inside the statistics period, varying with i.
std::string month(int i) {
    // The year cycles over five consecutive years from the base and the month steps by seven: i=2
    // gives month 3, i=3 month 10, i=5 month 12 with the year back at the base.
    int y = 2005 + (i % 5);
    int m = 1 + (i * 7) % 12;
    return str(y) + (m < 10 ? "0" : "") + str(m);
}

void touch(const std::string& path) {
    // trunc replaces any existing file; each call writes the same two bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "PK";
}

} // namespace

std::vector<std::string> tablefiles(const std::string& modeldir) {
    // .dbf files are listed before .fpt files, each group in listFiles order.
    std::vector<std::string> out;
    for (const auto& mask : {"XM_SH_*.dbf", "XM_SH_*.fpt"})
        for (const auto& name : fsx::listFiles(modeldir, mask))
            out.push_back(name);
    return out;
}

void copytables(const std::string& modeldir, const std::string& workdir,
                const std::string& prefix) {
    // Each file is copied as prefix+name; the first failure throws, leaving the files already
    // copied in place.
    for (const auto& name : tablefiles(modeldir))
        if (!fsx::copyFile(fsx::join(modeldir, name), fsx::join(workdir, prefix + name)))
            throw std::runtime_error("cannot copy " + name);
}

std::string tablepre(const Spec& s) {
    // Categories 11 and 21 use the second-level code, the others the first-level one; e.g. xmbh A,
    // xxdm 1, ejxkm E and sqlbm 11 give A_1_E_11_.
    std::string xkm = (s.sqlbm == "11" || s.sqlbm == "21") ? s.ejxkm : s.yjxkm;
    return s.xmbh + "_" + s.xxdm + "_" + xkm + "_" + s.sqlbm + "_";
}

void fill(sql::Database& work, const std::string& prefix, const std::string& docdir,
          const Spec& spec) {
    Writer w(work, prefix, spec);
    // doctoral (10, 11) and master (20, 21) choose the optional rows below; the two flags never
    // both hold.
    const bool doctoral = spec.sqlbm == "10" || spec.sqlbm == "11";
    const bool master = spec.sqlbm == "20" || spec.sqlbm == "21";
    // stem comes from the spec, not from prefix, so in a shared unit table set each application's
    // documents still get their own names.
    const std::string stem = tablepre(spec);
    // Every insert from here to the commit belongs to one transaction.
    work.begin();
    try {
        // Ⅰ basic situation
        w.row("XM_SH_JBQK_XWD", {{"xh", n(1)}, {"xwsqd", t("二级学科博士点")},
                                 {"xkzymc", t("计算机应用技术")}, {"pzsj", t("200301")},
                                 {"dtr1", t("张明")}});
        w.row("XM_SH_JBQK_XWD", {{"xh", n(2)}, {"xwsqd", t("二级学科硕士点")},
                                 {"xkzymc", t("计算机软件与理论")}, {"pzsj", t("199801")}});
        w.row("XM_SH_JBQK_ZDXK", {{"xh", n(1)}, {"jb", t("省部级")}, {"mc", t("计算机应用技术")},
                                  {"pzbm", t("北京市教育委员会")}, {"pzsj", t("200212")}});
        w.row("XM_SH_JBQK_ZDSYS", {{"xh", n(1)}, {"mc", t("智能信息处理重点实验室")},
                                   {"pzbm", t("教育部")}, {"pzsj", t("200406")}});
        // Ⅲ staff, directions and persons
        const char* titles[] = {"教授", "副教授", "讲师"};
        // Three title rows, with jszs1 of 0, 1 and 2.
        for (int i = 0; i < 3; ++i)
            w.row("XM_SH_XSDW_NLJG", {{"zyjszw", t(titles[i])}, {"jszs1", n(i)}, {"jszs2", n(5)},
                                      {"jszs3", n(6)}, {"jszs4", n(3)}, {"jszs5", n(1)}});
        w.row("XM_SH_XSDW_XWJG", {{"bsxws", n(30)}, {"ssxws", n(12)}});
        // dtrnm numbers persons across all directions and cg counts leader achievements across all
        // leaders, so both keep growing from one direction to the next.
        int dtrnm = 0, cg = 0;
        for (int f = 1; f <= spec.directions; ++f) {
            w.row("XM_SH_XSDW_XKFX",
                  {{"fxnm", n(f)}, {"fxxh", n(f)}, {"xkfx", t("研究方向" + str(f))}});
            // backbone+1 persons per direction, with p=0 the only leader; with backbone 2,
            // direction 1 gets dtrnm 1-3 and direction 2 gets 4-6.
            for (int p = 0; p <= spec.backbone; ++p) {
                ++dtrnm;
                bool leader = p == 0;
                w.row("XM_SH_XKFX_FXDTR",
                      {{"fxnm", n(f)}, {"dtrnm", n(dtrnm)}, {"xmxh", n(p + 1)},
                       {"sfdtr", n(leader ? 1 : 0)}, {"xm", t("教师" + str(dtrnm))},
                       {"xb", t(p % 2 ? "女" : "男")}, {"csny", t("19" + str(55 + p) + "03")},
                       {"hbsny", t("198" + str(p) + "07")}, {"zyjszw", t("正高")},
                       {"zjcw", t(leader ? "长江学者" : "")}, {"pybsby", n(leader ? 10 : 0)},
                       {"pyzxbs", n(leader ? 6 : 0)}, {"pyssby", n(leader ? 15 : 0)},
                       {"pyzxss", n(leader ? 8 : 0)}, {"gzdw", t("计算机学院")},
                       {"xlms", t("博士，某大学，计算机，198" + str(p))}});
                // Only leaders get achievements, projects, courses and yearly student rows.
                if (!leader) continue;
                // cg feeds month(), so the leaders' achievements carry different months: the first
                // leader's two use cg 0 and 1, the next leader's 2 and 3.
                for (int k = 0; k < 2; ++k, ++cg) {
                    w.row("XM_SH_XKFX_DTRCG",
                          {{"dtrnm", n(dtrnm)}, {"xh", n(k + 1)},
                           {"cgmc", t("代表性成果" + str(dtrnm) + "-" + str(k))},
                           {"cgms", t("计算机学报，ISSN 0254-4164")}, {"sj", t(month(cg))},
                           {"zwcx", t("1/3")}, {"cx", n(1)}, {"sftxzz", t("是")}, {"zrs", n(3)}});
                    w.row("XM_SH_XKFX_DTRKYXM",
                          {{"dtrnm", n(dtrnm)}, {"xh", n(k + 1)},
                           {"xmmc", t("国家自然科学基金项目" + str(dtrnm) + "-" + str(k))},
                           {"xmly", t("国家自然科学基金")}, {"kssj", t("200801")},
                           {"jssj", t("201012")}, {"qqsj", t("200801-201012")},
                           {"jf", n(30 + k)}, {"brcdrw", t("负责人")}});
                    w.row("XM_SH_XKFX_DTRKC",
                          {{"dtrnm", n(dtrnm)}, {"xh", n(k + 1)}, {"sj", t("2008-2009")},
                           {"kcmc", t("课程" + str(dtrnm) + "-" + str(k))}, {"xs", n(40)},
                           {"skdx", t(k ? "硕士生" : "博士生")}});
                }
                // 10 doctorates and 15 master's degrees over the five years, as stated.
                const int bs[] = {1, 2, 2, 2, 3}, ss[] = {3, 3, 3, 3, 3};
                // bs sums to 10 and ss to 15, matching the leader's pybsby of 10 and pyssby of 15.
                for (int y = 0; y < 5; ++y)
                    w.row("XM_SH_XKFX_DTRXS",
                          {{"dtrnm", n(dtrnm)}, {"sj", t(str(2005 + y))}, {"zsbss", n(2)},
                           {"zssss", n(4)}, {"hxwbss", n(bs[y])}, {"hxwsss", n(ss[y])}});
            }
            // Ⅳ the direction's papers and projects
            for (int k = 0; k < 3; ++k)
                w.row("XM_SH_XKFX_FBLW",
                      {{"fxnm", n(f)}, {"xh", n(k + 1)},
                       {"lwmc", t("论文" + str(f) + "-" + str(k) + "：一种新的方法")},
                       {"zz", t("教师" + str(f) + "（1）")}, {"fbsj", t(month(f + k))},
                       {"fbms", t("软件学报，EI 2008" + str(f * 10 + k))}, {"zwcx", t("1/2")},
                       {"cx", n(1)}, {"sftxzz", t("是")}, {"zrs", n(2)}});
            for (int k = 0; k < 2; ++k)
                w.row("XM_SH_XKFX_KYXM",
                      {{"fxnm", n(f)}, {"xh", n(k + 1)},
                       {"xmmc", t("863计划项目" + str(f) + "-" + str(k))},
                       {"xmly", t("科技部")}, {"kssj", t("200601")}, {"jssj", t("200912")},
                       {"qqsj", t("200601-200912")}, {"cdr", t("教师" + str(f) + "（1）")},
                       {"jf", n(120)}, {"zwcx", t("1/5")}, {"cx", n(1)}, {"zrs", n(5)}});
            // One document per direction, named stem + direction number + _xkfxjj.docx.
            touch(fsx::join(docdir, stem + str(f) + "_xkfxjj.docx"));
        }
        // Ⅴ research
        for (int k = 0; k < 3; ++k)
            w.row("XM_SH_KXYJ_ZZZL", {{"xh", n(k + 1)}, {"mc", t("专著" + str(k))},
                                      {"zz", t("张明（1）")}, {"sj", t(month(k))},
                                      {"ms", t("科学出版社，ISBN 7-03-0000" + str(k))},
                                      {"cx", n(1)}, {"zrs", n(2)}});
        const char* levels[] = {"国家级", "省部级", "高校人文社科奖", "其他科研奖"};
        for (int k = 0; k < 4; ++k)
            w.row("XM_SH_KXYJ_HJQK", {{"hjjb", t(levels[k])}, {"hjjbxh", n(k + 1)},
                                      {"ydj", n(k < 2 ? 1 : 0)}, {"edj", n(2)}, {"sdj", n(1)}});
        for (int k = 0; k < 2; ++k)
            w.row("XM_SH_KXYJ_HJQD", {{"xh", n(k + 1)}, {"cgmc", t("获奖成果" + str(k))},
                                      {"wcr", t("张明（1）")}, {"hjmc", t("科学技术进步奖")},
                                      {"hjdj", t("二等")}, {"zsh", t("2008-J-" + str(k))},
                                      {"hjsj", t(month(k + 2))}, {"cx", n(1)}, {"zrs", n(5)}});
        // Ⅵ teaching
        if (!(spec.sqlbm == "21")) {
            // Category 21 skips these teaching rows; doctoral specs get all four kinds, the others
            // only the first two.
            const char* kinds[] = {"SSZS", "SSSY", "BSZS", "BSSY"};
            for (int k = 0; k < (doctoral ? 4 : 2); ++k)
                w.row("XM_SH_RCPY_XSS", {{"lb", t(kinds[k])}, {"lbxh", n(k + 1)}, {"nd1", n(20)},
                                         {"nd2", n(20)}, {"nd3", n(20)}, {"nd4", n(20)},
                                         {"nd5", n(20)}});
            for (int k = 0; k < 2; ++k)
                w.row("XM_SH_RCPY_XSDBCG", {{"xh", n(k + 1)}, {"xm", t("研究生" + str(k))},
                                            {"cgmc", t("学生成果" + str(k))},
                                            {"cgms", t("计算机研究与发展")}, {"sj", t(month(k))},
                                            {"zwcx", t("1/2")}});
        }
        w.row("XM_SH_RCPY_JXCG", {{"xh", n(1)}, {"cgmc", t("教学成果")}, {"hjr", t("张明（1）")},
                                  {"hjmc", t("国家级教学成果奖")}, {"hjdj", t("二等")},
                                  {"zsh", t("JX-2009-1")}, {"hjsj", t("200909")}, {"cx", n(1)},
                                  {"zrs", n(4)}});
        // Three course rows, each with xs 40; the tests seed a fault by zeroing one of them.
        for (int k = 0; k < 3; ++k)
            w.row("XM_SH_RCPY_ZYKC", {{"xh", n(k + 1)}, {"kcmc", t("研究生课程" + str(k))},
                                      {"xm", t("教师" + str(k + 1))}, {"zyjszw", t("1")},
                                      {"szdw", t("计算机学院")}, {"xs", n(40)},
                                      {"bz", t(spec.sqlbm == "21" ? "是" : "已开")}});
        // Only the master categories get the undergraduate row and its bkpyjj document.
        if (master) {
            w.row("XM_SH_RCPY_BKSPY", {{"xh", n(1)}, {"bkzymc", t("计算机科学与技术")},
                                       {"zxbkss", n(400)}, {"nd1", n(100)}, {"nd2", n(100)},
                                       {"nd3", n(100)}, {"nd4", n(100)}, {"nd5", n(100)}});
            touch(fsx::join(docdir, stem + "bkpyjj.docx"));
        }
        // Ⅶ exchange
        for (int k = 0; k < 2; ++k)
            w.row("XM_SH_XSJL_XSHY", {{"xh", n(k + 1)}, {"hymc", t("国际学术会议" + str(k))},
                                      {"jbsj", t(month(k))}, {"zrs", n(200)}, {"gwrs", n(50)}});
        w.row("XM_SH_XSJL_JXBG", {{"xh", n(1)}, {"xm", t("张明")}, {"dxhymc", t("某国际会议")},
                                  {"sj", t("200710")}, {"nr", t("特邀报告")}});
        w.row("XM_SH_XSJL_JLXM", {{"xh", n(1)}, {"xmmc", t("国际合作项目")},
                                  {"kssj", t("200601")}, {"jssj", t("200812")},
                                  {"qzsj", t("200601-200812")}, {"hzdx", t("某国外大学")}});
        // Ⅷ working conditions
        for (int k = 0; k < 2; ++k)
            w.row("XM_SH_GZTJ_YQSB", {{"xh", n(k + 1)}, {"sysmc", t("实验室" + str(k))},
                                      {"sbms", t("服务器集群" + str(k))}, {"rypb", n(5)},
                                      {"sbts", n(120)}, {"swyysbs", n(3)}, {"sbzz", n(800)}});
        w.row("XM_SH_GZTJ_ZYSYS",
              {{"rypb", n(10)}, {"sbts", n(240)}, {"swyysbs", n(6)}, {"sbzz", n(1600)}});
        w.row("XM_SH_GZTJ_TSZL", {{"gczl", n(12.5)}, {"zwcs", n(10)}, {"wwcs", n(2.5)},
                                  {"zwqk", n(200)}, {"wwqk", n(80)}, {"sjk", n(20)}});
        for (int k = 0; k < 2; ++k)
            w.row("XM_SH_GZTJ_DGTSQK", {{"xh", n(k + 1)}, {"tsmc", t("专业期刊" + str(k))},
                                        {"tscs", n(3)}, {"dgsj", t(month(k))}});
        w.row("XM_SH_GZTJ_DGDZQK", {{"xh", n(1)}, {"dgsj", t("200801")}, {"zlmc", t("IEEE全文库")}});
        // the summary row
        w.row("xm_sh_dwxkhz", {{"jss", n(20)}, {"bss", n(30)}, {"kyjf", n(2000)},
                               {"zxkyjf", n(1000)}, {"sbkyjls", n(6)}, {"sbbxws", n(40)},
                               {"sssxws", n(80)}, {"sqxxdm", t(spec.xxdm)}});
        // The summary row's jss of 20 is the value the pelcheck tests lower to 11 or 1 to raise
        // the professor-count warning; the commit follows it.
        work.commit();
    } catch (...) {
        // A failed insert rolls back the whole application and rethrows to the caller.
        work.rollback();
        throw;
    }
    // Placed outside the try, so this document is created only when the commit succeeded.
    touch(fsx::join(docdir, stem + "xkjj.docx"));
}

} // namespace sampleapp
