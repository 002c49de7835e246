/*
 * Sets up a fresh installation for each test. It copies the model tables, stores the package
 * password as a setting, fills the login session with the key's project and unit, creates the data
 * module, and writes one filled application into xkworkdb. Packages then gives tests a pack call
 * over that application. snapshot records a folder so a test can check that a refused step left it
 * unchanged.
 */
#pragma once
// A test installation with the built model, the data module, a session of project SH2009 and
// unit 10001, and one filled application (category 10, discipline 0101) in xkworkdb.
#include "application_fixture.h"

#include "../common/installation.h"
#include "common/packages.h"
#include "common/session.h"
#include "common/udbmodel.h"
#include "sql/query.h"
#include "text/textutil.h"
#include "zip/zipx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

using namespace testing_install;
namespace fs = std::filesystem;

namespace packages_testing {

inline const std::string kPassword = "K731586209dmqh";

// Maps each path relative to root to its bytes, or to "<dir>" for anything that is not a regular
// file, so two snapshots are equal only when the same names hold the same contents; a missing root
// gives an empty map.
inline std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> m;
    if (!fs::exists(root)) return m;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        m[rel] = e.is_regular_file() ? readFile(e.path().string()) : "<dir>";
    }
    return m;
}

class Packages : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& e : fs::directory_iterator(RAVEL_MODELDB))
            fs::copy_file(e.path(), inst.dir("modeldb") + e.path().filename().string());
        writesetting("center", "docpassword", kPassword);
        LoginSession = {};
        LoginSession.xmbh = key.xmbh;
        LoginSession.xxdm = key.xxdm;
        // The unit prefix joins project and unit with underscores, e.g. SH2009 and 10001 give
        // "SH2009_10001_".
        LoginSession.dwtablepre = key.xmbh + "_" + key.xxdm + "_";
        ASSERT_TRUE(m.DataModuleCreate());
        setdbmodule(&m);
        // docs keeps the narrative names that build returns; pack and the tests pass this list as
        // the package's documents.
        docs = app_fixture::build(inst.dir("modeldb"), inst.dir("xkworkdb"), m.tablefilelist, key, 5);
        fs::create_directories(out);
    }

    // The package base name is the application's table prefix plus a fixed stamp; base() + ".zip"
    // is the package path in out.
    std::string base() const { return key.tablepre() + "240101_0930"; }
    bool pack(const std::string& password = kPassword) {
        return packsubmission(out, inst.dir("xkworkdb"), key.tablepre(), base(), docs, nullptr,
                              password, {}, &reason);
    }
    PackageRules rules() const { return {key.tablepre(), {}}; }

    Installation inst;
    Tdbmodule m;
    app_fixture::Key key;
    std::vector<std::string> docs;
    std::string out = inst.root() + "/out/";
    std::string reason;
};

} // namespace packages_testing
