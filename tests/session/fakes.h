/*
 * Provides a scripted TLoginData whose answers come from editable fields and which records what a
 * login asked it to do. Also provides a gtest fixture that gives each test its own temporary
 * installation directory and resets the global session records around it. A test sets the fake's
 * fields first, runs the login, then inspects copied, copiedprefix, updatedwmodelcalls and
 * prepared. root is only set in SetUp, so the fixture's helpers depend on SetUp having run.
 */
#pragma once
// A data module stand-in for the login, a temporary installation for recent.TXT, and a
// clean session per test.
#include "client/flows/session/loginflow.h"
#include "client/flows/session/terminate.h"
#include "common/session.h"
#include "common/ubasefuncation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

class FakeLoginData : public TLoginData {
public:
    std::vector<std::pair<std::string, std::string>> projects{{"P1", "学位授权审核"},
                                                              {"P2", "专项评估"}};
    std::map<std::string, std::string> units{{"10001", "北方大学"}, {"50002", "南方研究所"}};
    std::vector<std::string> zsdw{"10001"};
    std::vector<std::string> missing{"xm_sh_dwxkhz.dbf", "xm_sh_dwxkhz.fpt"};
    bool failprojects = false;
    std::string failprepretable; // throws this text when set

    // What the login did.
    std::vector<std::string> copied;
    std::string copiedprefix;
    int updatedwmodelcalls = 0;
    std::vector<std::string> prepared; // yhlx of every prepretable

    std::vector<std::pair<std::string, std::string>> startedprojects() override {
        // Throws instead of returning, so tests can drive the path where the project query itself
        // fails.
        if (failprojects) throw std::runtime_error("Table xm_gg_bh cannot be opened.");
        return projects;
    }
    // Exact key match only: a code with blanks around it, or a shorter prefix such as "1000",
    // finds nothing and yields nullopt.
    std::optional<std::string> unitname(const std::string& code) override {
        auto it = units.find(code);
        if (it == units.end()) return std::nullopt;
        return it->second;
    }
    // Ignores the prefix and reports the same list every time, so every login that reaches this
    // step sees those names as missing.
    std::vector<std::string> missingunittables(const std::string&) override { return missing; }
    bool copyunittables(const std::string& prefix, const std::vector<std::string>& names) override {
        copiedprefix = prefix;
        copied = names;
        return true;
    }
    void updatedwmodel(const TLoginSession&) override { ++updatedwmodelcalls; }
    void prepretable(const TLoginSession& login) override {
        if (!failprepretable.empty()) throw std::runtime_error(failprepretable);
        prepared.push_back(login.yhlx);
    }
    bool iszsdw(const std::string& xxdm) override {
        return std::find(zsdw.begin(), zsdw.end(), xxdm) != zsdw.end();
    }
};

// A temporary installation directory whose binfile holds recent.TXT; resets the session
// records and the termination flag.
class ShellFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name make the directory distinct per test and per run.
        // remove_all then clears anything an aborted earlier run left behind.
        root = std::filesystem::temp_directory_path() /
               ("shell_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "binfile");
        // readrecent is expected to find the file that writerecentfile puts in binfile, which
        // relies on this program directory setting with its trailing slash.
        setprogramdir((root / "binfile").string() + "/");
        LoginSession = TLoginSession{};
        CurrentApplication = TCurrentApplication{};
        resetterminate();
        setterminateaction([] {});
    }
    void TearDown() override {
        setterminateaction({});
        resetterminate();
        setprogramdir("");
        std::filesystem::remove_all(root);
    }
    void writerecentfile(const std::string& line) {
        // Ends the line with CR LF; binary mode keeps both bytes on every platform.
        std::ofstream(root / "binfile" / "recent.TXT", std::ios::binary) << line << "\r\n";
    }
    std::string recentline() {
        std::string text;
        // The result of readrecent is ignored, so an empty string here means no line was read.
        readrecent(text);
        return text;
    }

    std::filesystem::path root;
    FakeLoginData data;
};
