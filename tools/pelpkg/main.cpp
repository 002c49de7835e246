// pelpkg: submission packages from the command line, for support staff and scripts.
//   pelpkg list PKG                          entries, sizes, methods and encryption
//   pelpkg check PKG XMBH XXDM               is PKG an unchanged discipline package of the
//                                            project and school, and if not, why: its names,
//                                            then its content as an import verifies it
//   pelpkg unpack PKG DIR [--require-encryption] [--prefix P]
//                                            unpacks into DIR and DIR/doc with the checks of an
//                                            import (a discipline package's content verified)
//   pelpkg pack OUT DIR PREFIX BASE [--docs NAME...] [--plain]
//                                            writes OUT/BASE.zip from DIR (tables PREFIX+name,
//                                            documents from DIR/doc)
//   pelpkg recover DIR                       rolls back a replacement of DIR's files that a
//                                            crash interrupted and removes the leftovers
// Common option: --install DIR (the installation whose settings file holds the package
// password; by default the one this program is installed in). The password is read from that
// file only. Exit status 0 on success, 1 with the reason on standard error. DIR of unpack and
// pack is recovered (as by recover) before it is written or read.
#include "common/packages.h"
#include "common/stagedswap.h"
#include "common/ubasefuncation.h"
#include "fs/filenames.h"
#include "zip/zipx.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

int usage() {
    std::cerr << "usage:\n"
                 "  pelpkg list PKG\n"
                 "  pelpkg check PKG XMBH XXDM\n"
                 "  pelpkg unpack PKG DIR [--require-encryption] [--prefix P]\n"
                 "  pelpkg pack OUT DIR PREFIX BASE [--docs NAME...] [--plain]\n"
                 "  pelpkg recover DIR\n"
                 "options: --install DIR  the installation whose settings hold the password\n";
    return 1;
}

int failed(const std::string& why) {
    std::cerr << "pelpkg: " << why << "\n";
    return 1;
}

std::string password() {
    std::string pw;
    readsetting("center", "docpassword", pw);
    return pw;
}

std::string fileName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a package of this name may hold: a discipline package carries the application's prefix
// and key (its content is verified), every unit-level package (unit package, center copy,
// backups) "{xmbh}_{unit}_".
PackageRules rulesFor(const std::string& path) {
    std::string stem = fileName(path);
    if (stem.size() > 4) stem.resize(stem.size() - 4);
    auto parts = splitstr(stem, "_");
    DisciplinePackageName d;
    if (parts.size() >= 2 && parsedisciplinepackagename(path, parts[0], d))
        return disciplinepackagerules(d.key());
    PackageRules r;
    r.prefix = parts.size() >= 2 ? parts[0] + "_" + parts[1] + "_" : stem + "_";
    if (parts.size() >= 2) r.extras = {"xm_gg_bbh.dbf"};
    return r;
}

// Makes DIR whole before it is read or written; false (reason printed) when it cannot be.
bool recovered(const std::string& dir) {
    const FolderRecovery r = recoverworkfolder(dir);
    if (!r.ok) std::cerr << "pelpkg: " << r.problem << "\n";
    return r.ok;
}

int recover(const std::string& dir) {
    const FolderRecovery r = recoverworkfolder(dir);
    for (const auto& j : r.rolledback) std::cout << "rolled back " << j << "\n";
    std::cout << "removed " << r.removed << " leftover files\n";
    if (!r.ok) return failed(r.problem);
    return 0;
}

// A discipline package's names, then its content: unpacked into a scratch folder with the
// import's checks and removed again.
int check(const std::string& pkg, const std::string& xmbh, const std::string& xxdm) {
    std::string why;
    if (!isvalidpackage(pkg, xmbh, xxdm, &why)) return failed("not valid: " + why);
    DisciplinePackageName name;
    parsedisciplinepackagename(pkg, xmbh, name);
    const std::string pw = password();
    if (pw.empty()) return failed(std::string("not checked: ") + kNoPackagePassword);
    std::string scratch = (std::filesystem::temp_directory_path() / "pelpkg-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) return failed("cannot create a scratch folder");
    const bool ok = unpacksubmission(pkg, scratch, "", true, pw, disciplinepackagerules(name.key()),
                                     {}, &why);
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    if (!ok) return failed("not valid: " + why);
    std::cout << "valid discipline package\n";
    return 0;
}

const char* methodName(std::uint16_t m) {
    switch (m) {
    case zipx::kStored:
        return "stored";
    case zipx::kDeflated:
        return "deflated";
    default:
        return "other";
    }
}

int list(const std::string& pkg) {
    std::vector<zipx::Entry> entries;
    try {
        entries = zipx::list(pkg);
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    std::string out = "name\tsize\tcompressed\tmethod\tencryption\n";
    for (const auto& e : entries) {
        const std::string enc = e.encryption == zipx::Encryption::None          ? "none"
                                : e.encryption == zipx::Encryption::Traditional ? "zip password"
                                                                                : "other";
        out += (e.name.empty() ? "?" : e.name) + "\t" + std::to_string(e.size) + "\t" +
               std::to_string(e.compressedSize) + "\t" + methodName(e.method) + "\t" + enc + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    FileInUseLock inuse("/proc/self/exe"); // the updater waits until it ends
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--install") {
            if (++i >= argc) return usage();
            std::string dir = argv[i];
            if (!dir.empty() && dir.back() != '/') dir += '/';
            setprogramdir(dir + "binfile/");
        } else {
            args.push_back(std::move(a));
        }
    }
    if (args.empty()) return usage();
    const std::string& cmd = args[0];

    if (cmd == "list" && args.size() == 2) return list(args[1]);
    if (cmd == "recover" && args.size() == 2) return recover(args[1]);

    // Narratives are laid out when a package is verified: fonts need a QGuiApplication. Made
    // only here, as starting one (the platform plugin, the font configuration) costs ten times
    // what listing a package does.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);

    if (cmd == "check" && args.size() == 4) return check(args[1], args[2], args[3]);

    if (cmd == "unpack" && args.size() >= 3) {
        bool require = false;
        PackageRules rules = rulesFor(args[1]);
        for (std::size_t i = 3; i < args.size(); ++i) {
            if (args[i] == "--require-encryption") {
                require = true;
            } else if (args[i] == "--prefix" && i + 1 < args.size()) {
                // Another prefix than the name's: the names are checked, not a key.
                rules.prefix = args[++i];
                rules.key.reset();
            } else {
                return usage();
            }
        }
        if (!fsx::makeDirs(args[2])) return failed(args[2] + ": cannot create the directory");
        if (!recovered(args[2])) return 1;
        std::string why;
        if (!unpacksubmission(args[1], args[2], "", require, password(), rules, {}, &why))
            return failed(why);
        std::cout << "unpacked into " << args[2] << "\n";
        return 0;
    }

    if (cmd == "pack" && args.size() >= 5) {
        std::vector<std::string> docs;
        bool plain = false;
        for (std::size_t i = 5; i < args.size(); ++i) {
            if (args[i] == "--plain") {
                plain = true;
            } else if (args[i] == "--docs") {
                while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0)
                    docs.push_back(args[++i]);
            } else {
                return usage();
            }
        }
        const std::string pw = plain ? std::string() : password();
        if (!plain && pw.empty()) return failed(kNoPackagePassword);
        if (!recovered(args[2])) return 1;
        std::string why;
        if (!packsubmission(args[1], args[2], args[3], args[4], docs, nullptr, pw, {}, &why))
            return failed(why);
        std::cout << "written " << args[1] << (args[1].ends_with("/") ? "" : "/") << args[4]
                  << ".zip\n";
        return 0;
    }
    return usage();
}
