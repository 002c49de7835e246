// Fuzz target for the FoxPro dialect: the input is a statement. It is translated, and what
// translates runs on the engine over a small table set - a select on tables that are never
// written (so their indexes are built and used), anything else on a second set inside a
// transaction that is rolled back. Every input either runs or is refused with sql::Error;
// anything else is a finding, and so is a statement that leaves a file behind or changes the
// rows of a table after its rollback.
#include "dbf/dbf.h"
#include "sql/engine.h"
#include "sql/foxsql.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using dbf::FieldSpec;
using dbf::FieldType;
using dbf::Value;

// C builds a Character column of width w with no decimals, and N builds a Numeric column with d
// decimals (0 by default). Each table's column list can then be written as one call per column.
FieldSpec C(const char* n, int w) {
    return {n, FieldType::Character, w, 0};
}
FieldSpec N(const char* n, int w, int d = 0) {
    return {n, FieldType::Numeric, w, d};
}

// Creates dir/name.dbf and reopens it. For each row it takes a blank record and encodes value i
// into field i, then appends the record. A row with fewer values than fields leaves the remaining
// fields as the blank record has them.
void table(const std::string& dir, const std::string& name, const std::vector<FieldSpec>& fields,
           const std::vector<std::vector<Value>>& rows) {
    const std::string path = dir + "/" + name + ".dbf";
    dbf::Table::create(path, fields);
    auto t = dbf::Table::open(path, true);
    for (const auto& row : rows) {
        std::string raw = t->blankRecord();
        for (std::size_t i = 0; i < row.size(); ++i)
            t->encode(raw, static_cast<int>(i), row[i]);
        t->append(raw);
    }
}

// The tables the seeds name: an application's tables under a unit prefix (one large enough to
// be indexed), the check's rule and work tables, and one of every column type.
void tables(const std::string& dir) {
    // The prefix is joined only to the three application table names below. The rule table's rows
    // name those same tables without it.
    const std::string p = "SH2009_10001_";
    const std::vector<FieldSpec> key = {C("XMBH", 20), C("XXDM", 5), C("YJXKM", 4), C("EJXKM", 6),
                                        C("SQLBM", 2)};
    // Puts the five key columns in front of a table's own columns, so every application table
    // starts with XMBH, XXDM, YJXKM, EJXKM and SQLBM in that order.
    auto keyed = [&](std::vector<FieldSpec> rest) {
        std::vector<FieldSpec> f = key;
        f.insert(f.end(), rest.begin(), rest.end());
        return f;
    };
    // Fills the five key columns from app. For app 3: 3 % 3 is 0, so XMBH is "项目"; 3 % 2 is 1, so
    // YJXKM is "0812"; 3 % 4 is 3, so SQLBM is "10". The remaining values follow the key.
    auto row = [](int app, std::vector<Value> rest) {
        std::vector<Value> r = {std::string(app % 3 ? "SH2009" : "项目"), std::string("10001"),
                                std::string(app % 2 ? "0812" : "0813"), std::string("000000"),
                                std::string(app % 4 ? "10" : "20")};
        r.insert(r.end(), rest.begin(), rest.end());
        return r;
    };
    std::vector<std::vector<Value>> meetings;
    // 240 rows with app = i % 12, so the key values repeat every 12 rows. XH runs 0 to 239, ZRS is
    // i % 50 and GWRS is i % 7. Every fifth row (i % 5 == 0) gets the shorter name, which has a
    // trailing space.
    for (int i = 0; i < 240; ++i)
        meetings.push_back(row(i % 12, {std::int64_t{i}, std::string(i % 5 ? "国际会议" : "研讨会 "),
                                        std::string("2007") + (i % 2 ? "05" : "11"),
                                        std::int64_t{i % 50}, std::int64_t{i % 7}}));
    table(dir, p + "XM_SH_XSJL_XSHY",
          keyed({N("XH", 4), C("HYMC", 100), C("JBSJ", 10), N("ZRS", 6), N("GWRS", 6)}), meetings);
    table(dir, p + "XM_SH_XKFX_FXDTR",
          keyed({N("FXNM", 4), N("DTRNM", 4), N("SFDTR", 1), C("XM", 60), N("PYBSBY", 4)}),
          {row(1, {std::int64_t{1}, std::int64_t{1}, std::int64_t{1}, std::string("张三"),
                   std::int64_t{3}}),
           row(1, {std::int64_t{2}, std::int64_t{2}, std::int64_t{0}, std::string(""),
                   std::int64_t{0}})});
    table(dir, p + "XM_SH_XKFX_DTRKYXM",
          keyed({N("DTRNM", 4), {"XMMC", FieldType::Memo, 4, 0}, C("KSSJ", 10), N("JF", 10, 2)}),
          {row(1, {std::int64_t{1}, std::string("高性能计算"), std::string("200601"), 20.5})});
    // Rule rows name their tables without the unit prefix. SQLBMS holds a comma-separated list of
    // codes.
    table(dir, "xm_sh_xt_zdys",
          {C("YWBM", 40), C("YWZDM", 20), C("LX", 10), N("ISNULL", 1), N("CHECKTYPE", 2),
           C("SQLBMS", 20), N("ZDXH", 4), C("XSBM10", 60)},
          {{std::string("XM_SH_XSJL_XSHY"), std::string("HYMC"), std::string("CHAR"),
            std::int64_t{0}, std::int64_t{12}, std::string("10,11,20,21"), std::int64_t{1},
            std::string("Ⅶ-1 学术会议")},
           {std::string("XM_SH_XKFX_DTRKYXM"), std::string("XMMC"), std::string("MEMO"),
            std::int64_t{0}, std::int64_t{20}, std::string("10"), std::int64_t{1},
            std::string("Ⅳ-1-2")}});
    table(dir, "temp_check",
          {N("XH", 6), C("SFTG", 10), C("CWLX", 10), C("JCXM", 254), C("YJXKM", 4), C("SQLBM", 2)},
          {{std::int64_t{1}, std::string("未通过"), std::string("错误"), std::string("x"),
            std::string("0812"), std::string("10")}});
    table(dir, "temp_checky", {C("YEARS", 4)}, {{std::string("2008")}, {std::string("2009")}});
    table(dir, "temp_checkm", {C("MONTHS", 2)}, {{std::string("01")}, {std::string("12")}});
    // One column of each type. The second row carries an empty string, a negative number, an empty
    // date, a false logical, -1 and a null memo.
    table(dir, "t",
          {C("A", 10), N("N", 8, 2), {"D", FieldType::Date, 8, 0}, {"L", FieldType::Logical, 1, 0},
           {"I", FieldType::Integer, 4, 0}, {"M", FieldType::Memo, 4, 0}},
          {{std::string("甲"), 1.5, std::string("2009-01-02"), std::int64_t{1}, std::int64_t{7},
            std::string("备注")},
           {std::string(""), -2.0, std::string(""), std::int64_t{0}, std::int64_t{-1}, Value{}}});
}

// Built once per process by the fuzz target. ro serves selects and rw serves everything else.
// files is the entry count both directories must keep. rowsBefore is the snapshot of rw that every
// rollback must restore.
struct Fixture {
    std::string root, ro, rw;
    sql::Database reader{"fuzz-ro"}, writer{"fuzz-rw"};
    std::size_t files = 0;
    std::string rowsBefore;

    Fixture() {
        std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        std::string tmpl = base + "/foxsql_fuzz_XXXXXX";
        // mkdtemp replaces the XXXXXX in place. Without a directory no input can run, so failure
        // aborts.
        if (!::mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        ro = root + "/ro";
        rw = root + "/rw";
        fs::create_directories(ro);
        fs::create_directories(rw);
        tables(ro);
        tables(rw);
        // The count is taken before either database is opened. Any entry that appears later, even
        // one made by opening, breaks the check after each input.
        files = count();
        for (sql::Database* db : {&reader, &writer}) {
            db->open(db == &reader ? ro : rw);
            // Each database gets the 50 ms bound and the same null setting, so a statement behaves
            // alike on both sets.
            db->setTimeLimit(std::chrono::milliseconds(50));
            db->execute("set null off");
        }
        // Taken after the setup statement, so it is the state every later rollback is compared
        // against.
        rowsBefore = liveRows();
    }
    ~Fixture() {
        reader.close();
        writer.close();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Counts only the entries directly inside ro and rw. The directory iterator does not descend
    // into subdirectories.
    std::size_t count() const {
        std::size_t n = 0;
        for (const auto& dir : {ro, rw})
            for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
                ++n;
        return n;
    }

    // Every value of every live row of the written set. Read without the time bound, which is
    // there for the inputs: on a loaded machine this full read could pass it.
    std::string liveRows() {
        // A limit of 0 lifts the bound. Rebound's destructor puts 50 ms back on every exit,
        // including when a statement throws.
        writer.setTimeLimit(std::chrono::milliseconds(0));
        struct Rebound {
            sql::Database& db;
            ~Rebound() { db.setTimeLimit(std::chrono::milliseconds(50)); }
        } rebound{writer};
        std::string out;
        for (const char* t : {"SH2009_10001_XM_SH_XSJL_XSHY", "SH2009_10001_XM_SH_XKFX_FXDTR",
                              "SH2009_10001_XM_SH_XKFX_DTRKYXM", "xm_sh_xt_zdys", "temp_check",
                              "temp_checky", "temp_checkm", "t"}) {
            // Each table is read in full. Values are joined with '|' and rows with '\n'. A value
            // that is neither a string nor a number adds only its separator, so nulls still shift
            // the text.
            sql::Statement st(writer, std::string("select * from ") + t, {});
            while (st.step()) {
                for (int i = 0; i < st.columnCount(); ++i) {
                    const Value v = st.value(i);
                    if (auto* s = std::get_if<std::string>(&v)) out += *s;
                    else if (auto* n = std::get_if<std::int64_t>(&v)) out += std::to_string(*n);
                    else if (auto* d = std::get_if<double>(&v)) out += std::to_string(*d);
                    out += '|';
                }
                out += '\n';
            }
        }
        return out;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so the tables are built once and reused by every input.
    static Fixture fx;
    const std::string text(reinterpret_cast<const char*>(data), size);
    foxsql::Translation tr;
    try {
        // A refused translation is an expected outcome and ends the input quietly.
        tr = foxsql::translate(text);
    } catch (const foxsql::Error&) {
        return 0;
    }
    // Any kind other than Set must carry SQL text. An empty translation is a finding.
    if (tr.kind != foxsql::Kind::Set && tr.sql.empty()) std::abort();
    sql::Params params;
    // Every statement gets the same two parameters, whether it uses them or not.
    params.set("xmbh", std::string("SH2009"));
    params.set("n", std::int64_t{3});
    if (tr.kind == foxsql::Kind::Select) {
        try {
            sql::Statement st(fx.reader, text, params);
            // At most 1000 rows are stepped, and each column of each row is read, so a huge result
            // cannot stall the run.
            for (int rows = 0; rows < 1000 && st.step(); ++rows)
                for (int i = 0; i < st.columnCount(); ++i)
                    (void)st.value(i);
        } catch (const sql::Error&) {
        }
    } else {
        try {
            // If begin throws, execute is skipped, but the rollback below still runs.
            fx.writer.begin();
            fx.writer.execute(text, params);
        } catch (const sql::Error&) {
        }
        try {
            // A rollback must never fail, even after a failed begin or statement. Any sql::Error
            // here is a finding.
            fx.writer.rollback();
        } catch (const sql::Error&) {
            std::abort();
        }
        // Compares the full text snapshot, so any change to a live value or to the row count is
        // caught.
        if (fx.liveRows() != fx.rowsBefore) {
            std::fprintf(stderr, "rows changed after a rollback: %s\n", text.c_str());
            std::abort();
        }
    }
    // Checked after both paths, so a select that leaves a file behind is caught too.
    if (fx.count() != fx.files) {
        std::fprintf(stderr, "a file appeared or went: %s\n", text.c_str());
        std::abort();
    }
    return 0;
}
