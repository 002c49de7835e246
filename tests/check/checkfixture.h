/*
 * Test fixture for the check tests: App copies a per-spec template work folder into its own
 * TempDir, opens the work and model databases, and hands CheckEngine a CheckSetup that points back
 * at them. templateFor builds each template once per process, keyed by the spec. It does this by
 * copying the model's tables, preparing the check work and filling the sample application. After
 * App::check runs, readFindings and lines turn temp_check into values a test can compare. An App
 * must outlive any CheckSetup it returns, since the setup holds pointers to its databases and a
 * log callback into it.
 */
#pragma once
// Work folders holding a realistic application for the check tests: built once per kind of
// application and copied for every test, so each test seeds its fault into fresh files.
#include "client/flows/check/checkengine.h"
#include "sampleapp.h"

#include "sql/query.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace checktest {

namespace fs = std::filesystem;

inline const std::string& modeldir() {
    // Initialised once, on the first call, from RAVEL_MODELDB; every template and App opens the
    // model from this folder.
    static const std::string dir = RAVEL_MODELDB;
    return dir;
}

struct TempDir {
    std::string path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "checktest-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why the writable tmpl buffer is passed
        // and its result kept as the path.
        path = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Copying is deleted so no two objects remove the same folder.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

inline void copyTree(const std::string& from, const std::string& to) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

struct Finding {
    long long xh = 0;
    std::string sftg, cwlx, jcxm, sqlb;
    check::Location at;
};

// temp_check of a work folder in xh order.
inline std::vector<Finding> readFindings(const std::string& workdir) {
    // Opens its own Database on the folder, independent of any connection an App holds.
    sql::Database db;
    db.open(workdir);
    sql::Query q(&db);
    q.setSql("select * from temp_check order by xh");
    q.open();
    std::vector<Finding> out;
    for (q.first(); !q.eof(); q.next()) {
        Finding f;
        f.xh = q.fieldByName("xh").asInteger();
        f.sftg = q.fieldByName("sftg").asString();
        f.cwlx = q.fieldByName("cwlx").asString();
        f.jcxm = q.fieldByName("jcxm").asString();
        f.sqlb = q.fieldByName("sqlb").asString();
        // The place columns are optional: a temp_check without wzbm leaves each Finding's at
        // default-constructed.
        if (q.findField("wzbm")) {
            f.at.table = q.fieldByName("wzbm").asString();
            f.at.field = q.fieldByName("wzzd").asString();
            f.at.fxnm = q.fieldByName("wzfxnm").asInteger();
            f.at.dtrnm = q.fieldByName("wzdtrnm").asInteger();
            f.at.row = q.fieldByName("wzjlxh").asInteger();
        }
        out.push_back(f);
    }
    return out;
}

// "xh level message" lines, for comparing a run's findings with a table of expectations.
inline std::vector<std::string> lines(const std::vector<Finding>& fs) {
    std::vector<std::string> out;
    // Any level other than 错误, the empty one included, prints as W; e.g. xh 3 with 错误 and text X
    // gives "3 E X".
    for (const auto& f : fs)
        out.push_back(std::to_string(f.xh) + " " + (f.cwlx == "错误" ? "E" : "W") + " " + f.jcxm);
    return out;
}

// A work folder with one application of its own (tables under its own prefix) or, with a unit
// prefix, several applications sharing one table set.
class App {
public:
    explicit App(sampleapp::Spec spec = {}) : spec(std::move(spec)) {
        const std::string& tmpl = templateFor(this->spec);
        // dir already exists here, made by TempDir's constructor as a member, so
        // overwrite_existing lets the template's tree land in it.
        copyTree(tmpl, dir.path);
        work = dir.path + "/";
        doc = work + "doc/";
        prefix = sampleapp::tablepre(this->spec);
        open();
    }

    void open() {
        // Closing first makes open() usable again for reopening after a test closed or altered the
        // folder.
        db.close();
        db.open(work);
        db.execute("set null off");
        model.open(modeldir());
    }

    void exec(const std::string& statement) { db.execute(statement); }
    // The statement with ":p" replaced by the application's prefix.
    void execp(const std::string& statement) {
        std::string s = statement;
        // Every occurrence is replaced, e.g. "update :pT set x=1" becomes "update <prefix>T set
        // x=1"; the search resumes at the replaced position.
        for (auto pos = s.find(":p"); pos != std::string::npos; pos = s.find(":p", pos))
            s.replace(pos, 2, prefix);
        db.execute(s);
    }

    check::CheckKey key() const {
        return {spec.xmbh, spec.xxdm, spec.yjxkm, spec.ejxkm, spec.sqlbm};
    }
    check::CheckSetup setup(bool unit = false) {
        check::CheckSetup s;
        s.model = &model;
        s.work = &db;
        s.key = key();
        s.prefix = prefix;
        s.docdir = doc;
        s.unitmode = unit;
        // Captures this, so the setup must not be used after the App is gone; engine log lines
        // collect in log for logged().
        s.log = [this](const std::string& line) { log.push_back(line); };
        return s;
    }

    // Runs the whole check; the findings are then in findings().
    bool check(bool unit = false) {
        check::CheckEngine engine(setup(unit));
        bool ok = engine.checkxkxx();
        // The run state is copied out before the engine is destroyed at the end of this call.
        state = engine.state();
        return ok;
    }
    std::vector<Finding> findings() const { return readFindings(work); }
    // Substring match over all collected log lines; false when nothing was logged.
    bool logged(const std::string& part) const {
        for (const auto& l : log)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }

    sampleapp::Spec spec;
    TempDir dir;
    std::string work, doc, prefix;
    sql::Database db, model;
    std::vector<std::string> log;
    check::CheckRunState state;

private:
    static const std::string& templateFor(const sampleapp::Spec& s) {
        // One template per key for the whole test run; the TempDirs, and so the template folders,
        // are removed when this map is destroyed at exit.
        static std::map<std::string, std::unique_ptr<TempDir>> cache;
        // directions and backbone are in the key because fill writes different rows for them;
        // tests with equal specs share one template.
        std::string k = s.xmbh + s.xxdm + s.yjxkm + s.ejxkm + s.sqlbm + "/" +
                        std::to_string(s.directions) + "/" + std::to_string(s.backbone);
        auto& slot = cache[k];
        // Only the first App of a key pays for copying, preparing and filling; later ones just
        // copy the finished folder.
        if (!slot) {
            slot = std::make_unique<TempDir>();
            const std::string w = slot->path + "/";
            fs::create_directories(w + "doc");
            sampleapp::copytables(modeldir(), w, sampleapp::tablepre(s));
            std::string reason;
            // A failed preparation throws with its reason, failing the App constructor and so the
            // test.
            if (!check::preparecheckwork(modeldir(), w, sampleapp::tablepre(s), false, true,
                                         reason))
                throw std::runtime_error(reason);
            sql::Database db;
            db.open(w);
            db.execute("set null off");
            // Filled after preparation, with the application's own prefix and the template's doc
            // folder.
            sampleapp::fill(db, sampleapp::tablepre(s), w + "doc", s);
        }
        return slot->path;
    }
};

} // namespace checktest
