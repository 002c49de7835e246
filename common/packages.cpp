/*
 * Builds and unpacks the zip packages that carry an application's table files and documents.
 * packsubmission writes the document zip, then optionally the extra document zip, then an outer
 * zip holding the prefixed table files and those inner zips. unpacksubmission does the reverse
 * into a locked staging folder: it checks every entry name against the rules, optionally verifies
 * a discipline package, and swaps all files into place through installstaged. The size limits of
 * packagelimits bound both directions. The unit-level routines near the end read LoginSession and
 * the data module, so they need a logged-in session.
 */
#include "common/packages.h"

#include "common/session.h"
#include "common/stagedswap.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "fs/filenames.h"
#include "sql/query.h"
#include "text/textutil.h"
#include "ui/port.h"
#include "zip/zipx.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// An empty directory stays empty, so a name joined to it stays relative.
std::string withSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

std::string fileName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Drops a final ".zip" (letter case aside).
std::string withoutZip(const std::string& name) {
    // Only one suffix is dropped: "a.ZIP" gives "a", and "a.zip.zip" gives "a.zip".
    return text::iendsWith(name, ".zip") ? name.substr(0, name.size() - 4) : name;
}

bool inList(const std::vector<std::string>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& n) { return text::iequals(n, name); });
}

bool isDocZip(const std::string& name) {
    return text::iendsWith(name, "_doc.zip") && !text::iendsWith(name, "_xkdoc.zip");
}
bool isExtraDocZip(const std::string& name) {
    return text::iendsWith(name, "_xkdoc.zip");
}

// The log line carries the prefix; the caller's reason gets only the bare cause.
void fail(std::string* reason, const std::string& logprefix, const std::string& why) {
    writelog(logprefix + why);
    if (reason) *reason = why;
}

// A hidden staging folder inside a directory, removed with everything in it. It is locked
// (flock on the folder) while it lives, so a clean-up after a crash leaves it alone.
class StagingDir {
public:
    // mkdtemp replaces the six X's with a unique name and creates the folder. If that fails the
    // constructor throws, so a StagingDir always owns a folder.
    explicit StagingDir(const std::string& parent) {
        std::string tmpl = withSlash(parent) + ".unpack-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error(parent + ": cannot create a staging folder: " +
                                     std::strerror(errno));
        path_ = tmpl + "/";
        // The descriptor holds the flock for the object's lifetime and is closed only after the
        // folder has been removed.
        fd_ = ::open(tmpl.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX | LOCK_NB);
    }
    ~StagingDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
        if (fd_ >= 0) ::close(fd_);
    }
    StagingDir(const StagingDir&) = delete;
    StagingDir& operator=(const StagingDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

// A relative path is joined to the working directory and normalized; if the working directory
// cannot be read, the path is returned unchanged.
std::string absolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    return ec ? path : (cwd / path).lexically_normal().string();
}

} // namespace

// ---- limits and keys ----------------------------------------------------------------------

zipx::Limits packagelimits(PackageKind kind) {
    zipx::Limits l;
    // A discipline package is capped at 256 entries, 64 MiB per entry and 256 MiB in total. Every
    // other kind is capped at 16384 entries, 1 GiB per entry and 2 GiB in total.
    if (kind == PackageKind::Discipline) {
        l.maxEntries = 256;
        l.maxEntrySize = 64ull << 20;
        l.maxTotalSize = 256ull << 20;
    } else {
        l.maxEntries = 16384;
        l.maxEntrySize = 1ull << 30;
        l.maxTotalSize = 2ull << 30;
    }
    return l;
}

std::string PackageKey::xkm() const {
    // Categories "10" and "20" are first-level applications and use yjxkm; "11" and "21" use
    // ejxkm.
    return sqlbm == "10" || sqlbm == "20" ? yjxkm : ejxkm;
}

std::string PackageKey::tablepre() const {
    // For example, xmbh "P", xxdm "10001", sqlbm "11" and ejxkm "081201" give
    // "P_10001_081201_11_".
    return xmbh + "_" + xxdm + "_" + xkm() + "_" + sqlbm + "_";
}

PackageKey DisciplinePackageName::key() const {
    // A first-level name keeps its code as yjxkm, with ejxkm "000000". A second-level code also
    // yields its first four characters as yjxkm, so "081201" gives yjxkm "0812".
    PackageKey k{xmbh, xxdm, xkm, "000000", sqlbm};
    if (sqlbm != "10" && sqlbm != "20") {
        k.yjxkm = xkm.substr(0, 4);
        k.ejxkm = xkm;
    }
    return k;
}

PackageRules disciplinepackagerules(const PackageKey& key) {
    // Setting `key` is what makes unpacksubmission verify the unpacked content and refuse an extra
    // document zip.
    PackageRules r;
    r.prefix = key.tablepre();
    r.limits = packagelimits(PackageKind::Discipline);
    r.key = key;
    return r;
}

std::vector<std::string> packagetablefiles() {
    try {
        const Tdbmodule& m = dm();
        // An empty list on the data module also falls back to the fixed names.
        if (!m.tablefilelist.empty()) {
            std::vector<std::string> all = m.tablefilelist;
            all.insert(all.end(), m.extrafilelist.begin(), m.extrafilelist.end());
            return all;
        }
    } catch (const std::logic_error&) {
        // no data module in this program (pelpkg): the fixed list
    }
    return Tdbmodule::tablefilenames();
}

// ---- packing ------------------------------------------------------------------------------

bool packsubmission(const std::string& outdir, const std::string& rootdir,
                    const std::string& prefix, const std::string& base,
                    const std::vector<std::string>& docs,
                    const std::vector<std::string>* extradocs, const std::string& password,
                    const PackageProgress& progress, std::string* reason) {
    // The progress callback is called a fixed number of times: four times without extra documents
    // and six times with them.
    auto step = [&] {
        if (progress) progress({});
    };
    const std::string out = withSlash(outdir);
    const std::string root = withSlash(rootdir);
    const std::string docZip = out + base + "_doc.zip";
    const std::string extraZip = out + base + "_xkdoc.zip";
    zipx::WriteOptions options;
    options.password = password;

    // Both removals run even when the first fails, because its result is stored before the second
    // call.
    auto removeInner = [&] {
        bool ok = fsx::removeFile(docZip);
        return fsx::removeFile(extraZip) && ok;
    };
    auto docSources = [&](const std::vector<std::string>& names) {
        std::vector<zipx::Source> s;
        // Document entries carry the bare file name and are read from the doc folder under the
        // root.
        for (const auto& n : names)
            s.push_back({n, root + "doc/" + n});
        return s;
    };

    step();
    // The extra zip is removed only when it will be rebuilt. A zip that cannot be removed stops
    // packing before anything is written.
    if (!fsx::removeFile(docZip) || (extradocs && !fsx::removeFile(extraZip))) {
        ui::port().warn(kOldZipNotDeletable);
        if (reason) *reason = kOldZipNotDeletable;
        return false;
    }
    // The older package stays until the new one replaces it (zipx::write).
    step();
    step();
    try {
        zipx::write(docZip, docSources(docs), options);
    } catch (const std::exception& e) {
        removeInner();
        fail(reason, "压缩doc\\", e.what());
        return false;
    }
    if (extradocs) {
        step();
        step();
        try {
            zipx::write(extraZip, docSources(*extradocs), options);
        } catch (const std::exception& e) {
            removeInner();
            fail(reason, "压缩xkdoc\\", e.what());
            return false;
        }
    }
    step();
    try {
        std::vector<zipx::Source> sources;
        for (const auto& name : packagetablefiles())
            sources.push_back({prefix + name, root + prefix + name});
        // Inner zips are stored under base-derived names ending in _doc.zip and _xkdoc.zip, the
        // suffixes the unpacker looks for.
        sources.push_back({base + "_doc.zip", docZip});
        if (extradocs) sources.push_back({base + "_xkdoc.zip", extraZip});
        zipx::write(out + base + ".zip", sources, options);
    } catch (const std::exception& e) {
        removeInner();
        fail(reason, "压缩dbf+doc+xkdoc\\", e.what());
        return false;
    }
    // Packing has already succeeded at this point, so a leftover inner zip is only logged.
    if (!removeInner()) writelog("压缩：临时文件未能删除 " + docZip);
    return true;
}

// ---- unpacking ----------------------------------------------------------------------------

bool unpacksubmission(const std::string& source, const std::string& targetdir,
                      const std::string& base, bool requireencryption,
                      const std::string& password, const PackageRules& rules,
                      const PackageProgress& progress, std::string* reason) {
    // With a base, the package is the source folder + base + ".zip"; for example, "/in" and
    // "P_10001.ZIP" give "/in/P_10001.zip". Without a base, `source` is the package itself.
    const std::string path =
        fsx::resolvePath(base.empty() ? source : withSlash(source) + withoutZip(base) + ".zip");
    const std::string name = withoutZip(base.empty() ? fileName(path) : withoutZip(base));
    // The target is made absolute and slash-terminated, so every later path is plain
    // concatenation.
    const std::string target = withSlash(absolutePath(fsx::resolvePath(withSlash(targetdir))));
    const std::string logprefix = "解压 " + fileName(path) + "：";
    auto step = [&] {
        if (progress) progress({});
    };

    // Refused before any file is touched.
    if (requireencryption && password.empty()) {
        fail(reason, logprefix, "the package must be encrypted, but no password is set");
        return false;
    }
    try {
        // What the package holds decides which inner zips are read, never what an earlier
        // unpack left behind; and those leftovers go.
        for (const std::string& stale : {name + "_doc.zip", name + "_xkdoc.zip"}) {
            // When a leftover's removal reports failure, the unpack stops.
            if (!fsx::removeFile(target + stale))
                throw std::runtime_error(target + stale + ": cannot remove");
        }
        const std::vector<std::string> tables = packagetablefiles();
        // Returns an empty text for an acceptable entry and a text naming the problem otherwise.
        // An entry is acceptable when its name starts with the rule's prefix (letter case aside)
        // and the rest is a known table file or one of the rule's extras, or when it is a document
        // or extra document zip.
        auto tableProblem = [&](const zipx::Entry& e) -> std::string {
            if (!text::istartsWith(e.name, rules.prefix))
                return "does not begin with " + rules.prefix;
            const std::string rest = e.name.substr(rules.prefix.size());
            if (inList(tables, rest) || inList(rules.extras, rest) || isDocZip(e.name) ||
                isExtraDocZip(e.name))
                return {};
            return "is no table file of the package";
        };
        std::string docZip, extraZip;
        // Only the listed names are scanned here, before anything is extracted: exactly one
        // document zip must pass the name check, and at most one extra document zip may.
        for (const zipx::Entry& e : zipx::list(path, rules.limits)) {
            if (isDocZip(e.name) && tableProblem(e).empty()) {
                if (!docZip.empty()) throw std::runtime_error("two document zips");
                docZip = e.name;
            } else if (isExtraDocZip(e.name) && tableProblem(e).empty()) {
                if (!extraZip.empty()) throw std::runtime_error("two extra document zips");
                extraZip = e.name;
            }
        }
        if (docZip.empty()) throw std::runtime_error("the package holds no document zip");
        if (rules.key && !extraZip.empty())
            throw std::runtime_error(extraZip + ": a discipline package holds no other zip");

        // The real doc folder must exist before the swap places documents in it.
        if (!fsx::makeDirs(target + "doc"))
            throw std::runtime_error(target + "doc: cannot create");
        // The stage lives inside the target and is removed by its destructor on every exit,
        // including a throw.
        StagingDir stage(target);
        if (!fsx::makeDirs(stage.path() + "doc"))
            throw std::runtime_error(stage.path() + "doc: cannot create");

        // The package and its document zips share one allowance.
        zipx::Usage usage;
        zipx::ExtractOptions outer;
        outer.password = password;
        outer.requireEncryption = requireencryption;
        outer.limits = rules.limits;
        outer.usage = &usage;
        outer.check = tableProblem;
        const std::vector<std::string> tablefiles = zipx::extract(path, stage.path(), outer);
        step();

        // Inner zips reuse the password, the encryption demand, the limits and the shared usage.
        // Their document names are not restricted, so the check is dropped.
        zipx::ExtractOptions inner = outer;
        inner.check = nullptr;
        std::vector<std::string> docs;
        // Each inner zip extracts into the stage's doc folder and advances progress once; the
        // extra zip is skipped when absent.
        for (const std::string& z : {docZip, extraZip}) {
            if (z.empty()) continue;
            for (auto& d : zipx::extract(fsx::resolvePath(stage.path() + z), stage.path() + "doc/",
                                         inner))
                docs.push_back(std::move(d));
            step();
        }
        if (rules.key) {
            std::string why;
            if (!verifyunpackedpackage(stage.path(), *rules.key, docs, &why))
                throw std::runtime_error(why);
        }

        // Everything is swapped in together, journaled: a crash leaves the old files.
        std::vector<InstallFile> files;
        // Each staged file is paired with its destination: tables go to the target, documents to
        // its resolved doc folder.
        for (const auto& n : tablefiles)
            files.push_back({stage.path() + n, target + n, std::nullopt, true});
        const std::string docdir = withSlash(fsx::resolvePath(target + "doc"));
        for (const auto& n : docs)
            files.push_back({stage.path() + "doc/" + n, docdir + n, std::nullopt, true});
        std::string why;
        // The journal lives in the target and is named after at most 200 characters of the package
        // stem.
        if (!installstaged(target + name.substr(0, 200) + ".unpack.journal", target, files, {},
                           &why))
            throw std::runtime_error(why);
    } catch (const std::exception& e) {
        // On any failure the staging folder is still removed, and the reason carries the exception
        // text.
        fail(reason, logprefix, e.what());
        return false;
    }
    return true;
}

// ---- checking a discipline package ---------------------------------------------------------

bool parsedisciplinepackagename(const std::string& path, const std::string& xmbh,
                                DisciplinePackageName& out) {
    const std::string name = fileName(path);
    // The name must end in ".zip" and start with xmbh + "_", both compared without letter case.
    if (!text::iendsWith(name, ".zip") || xmbh.empty()) return false;
    const std::string stem = name.substr(0, name.size() - 4);
    if (!text::istartsWith(stem, xmbh + "_")) return false;
    // For example, "P_10001_0812_10_x_y.zip" with xmbh "P" splits into "10001", "0812", "10", "x"
    // and "y".
    auto parts = splitstr(stem.substr(xmbh.size() + 1), "_");
    // xxdm, xkm, sqlbm and a stamp that may itself hold "_"
    if (parts.size() < 4) return false;
    auto alnum = [](const std::string& s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
                   return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                          (c >= 'a' && c <= 'z');
               });
    };
    // xxdm is any run of ASCII letters and digits, xkm is four or six of them, and sqlbm is
    // exactly two.
    if (!alnum(parts[0]) || !alnum(parts[1]) || (parts[1].size() != 4 && parts[1].size() != 6) ||
        !alnum(parts[2]) || parts[2].size() != 2)
        return false;
    // xmbh is taken from the file name, keeping its own letter case.
    out.xmbh = stem.substr(0, xmbh.size());
    out.xxdm = parts[0];
    out.xkm = parts[1];
    out.sqlbm = parts[2];
    // The stamp is everything after the three codes and their three underscores; in the example it
    // is "x_y".
    out.stamp = stem.substr(xmbh.size() + 1 + parts[0].size() + parts[1].size() +
                            parts[2].size() + 3);
    return true;
}

bool isvalidpackage(const std::string& path, const std::string& xmbh, const std::string& xxdm,
                    std::string* reason) {
    auto refuse = [&](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    DisciplinePackageName parsed;
    if (!parsedisciplinepackagename(path, xmbh, parsed))
        return refuse("the file name is not " + xmbh + "_{xxdm}_{xkm}_{sqlbm}_{stamp}.zip");
    if (!text::iequals(parsed.xxdm, xxdm))
        return refuse("the file name names school " + parsed.xxdm + ", not " + xxdm);
    // The required prefix comes from the file name, so a renamed file fails the entry check below.
    const std::string prefix = parsed.tablepre();
    std::vector<zipx::Entry> entries;
    try {
        const zipx::Limits limits = packagelimits(PackageKind::Discipline);
        entries = zipx::list(fsx::resolvePath(path), limits);
        // Listing uses the discipline limits, and checkEntries then checks the listed entries
        // against the same limits.
        zipx::checkEntries(entries, limits);
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    // Each table file is crossed off once, letter case aside. A table listed twice is refused on
    // its second appearance as not part of the package.
    std::vector<std::string> missing = packagetablefiles();
    int docZips = 0;
    for (const zipx::Entry& e : entries) {
        if (!text::istartsWith(e.name, prefix))
            return refuse(e.name + ": does not begin with " + prefix +
                          " (the file was renamed or belongs to another application)");
        const std::string rest = e.name.substr(prefix.size());
        auto it = std::find_if(missing.begin(), missing.end(),
                               [&](const std::string& n) { return text::iequals(n, rest); });
        if (it != missing.end()) {
            missing.erase(it);
        } else if (isDocZip(e.name)) {
            ++docZips;
        } else {
            return refuse(e.name + ": not part of a discipline package");
        }
    }
    // Only the first missing table is named.
    if (!missing.empty()) return refuse("table file missing: " + prefix + missing.front());
    if (docZips != 1) return refuse(docZips ? "more than one document zip" : "no document zip");
    return true;
}

bool isvalidpackage(const std::string& path, const std::string& xxdm, std::string* reason) {
    // Uses the session's project code.
    return isvalidpackage(path, LoginSession.xmbh, xxdm, reason);
}

// ---- small routines ---------------------------------------------------------------------

bool deletetablefiles(const std::string& prefix, const std::string& dir,
                      const std::vector<std::string>& names) {
    // Every file is attempted; the result is false when any removal failed.
    bool all = true;
    for (const auto& name : names) {
        if (!fsx::removeFile(withSlash(dir) + prefix + name)) all = false;
    }
    return all;
}

std::vector<std::string> listdirfiles(const std::string& dir) {
    std::vector<std::string> out;
    const std::string real = withSlash(fsx::resolvePath(withSlash(dir)));
    for (const std::string& name : fsx::listFiles(real, "*")) {
        struct stat st;
        // lstat keeps symbolic links and non-regular entries out of the list.
        if (::lstat((real + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(name);
    }
    return out;
}

bool zipfolder(const std::string& folder, const std::string& mask, const std::string& zippath) {
    try {
        const std::string dir = withSlash(folder);
        std::vector<zipx::Source> sources;
        for (const std::string& name : listdirfiles(dir)) {
            if (fsx::matchMask(name, mask)) sources.push_back({name, dir + name});
        }
        // The folder zip is written without a password.
        zipx::write(zippath, sources);
        return true;
    } catch (const std::exception& e) {
        writelog(std::string("压缩 ") + zippath + "：" + e.what());
        return false;
    }
}

bool unzipto(const std::string& source, const std::string& targetdir, const std::string& base,
             const std::string& password) {
    const std::string path =
        fsx::resolvePath(base.empty() ? source : withSlash(source) + withoutZip(base) + ".zip");
    try {
        zipx::ExtractOptions o;
        o.password = password;
        // Encryption is demanded exactly when a password is given.
        o.requireEncryption = !password.empty();
        zipx::extract(path, withSlash(targetdir), o);
        return true;
    } catch (const std::exception& e) {
        writelog(std::string("解压 ") + fileName(path) + "：" + e.what());
        return false;
    }
}

void unitdoclists(sql::Query& query, const std::string& dwtablepre, std::vector<std::string>& docs,
                  std::vector<std::string>& extradocs) {
    docs.clear();
    extradocs.clear();
    struct App {
        std::string yjxkm, ejxkm, sqlbm, xxdm;
    };
    std::vector<App> apps;
    query.close();
    // All applications are read first because the same query object is reused for each
    // application's query below.
    query.setSql("select distinct yjxkm,ejxkm,sqlbm,xxdm from " + dwtablepre +
                 "XM_SH_XSDW_XWJG where  xmbh=:xmbh ");
    query.params().clear();
    query.setParam("xmbh", sql::Value{LoginSession.xmbh});
    query.open();
    for (query.first(); !query.eof(); query.next()) {
        apps.push_back({text::trim(query.fieldByName("yjxkm").asString()),
                        text::trim(query.fieldByName("ejxkm").asString()),
                        text::trim(query.fieldByName("sqlbm").asString()),
                        text::trim(query.fieldByName("xxdm").asString())});
    }
    query.close();

    const std::string docdir = getFullPath("/dwworkdb/") + "doc/";
    for (const App& a : apps) {
        // A first-level application, whose ejxkm is "000000", is named by its yjxkm; for example,
        // "P_10001_0812_10".
        const std::string key = a.ejxkm != "000000" ? a.ejxkm : a.yjxkm;
        const std::string q = LoginSession.xmbh + "_" + a.xxdm + "_" + key + "_" + a.sqlbm;
        docs.push_back(q + "_XKJJ.DOCX");
        query.close();
        query.setSql("SELECT FXNM FROM " + dwtablepre +
                     "XM_SH_XSDW_XKFX where SQLBM=:SQLBM AND yjxkm=:yjxkm and ejxkm=:ejxkm and "
                     "xmbh=:xmbh and xxdm=:xxdm");
        query.params().clear();
        query.setParam("SQLBM", sql::Value{a.sqlbm});
        query.setParam("yjxkm", sql::Value{a.yjxkm});
        query.setParam("ejxkm", sql::Value{a.ejxkm});
        query.setParam("xmbh", sql::Value{LoginSession.xmbh});
        query.setParam("xxdm", sql::Value{a.xxdm});
        query.open();
        // One document per FXNM row of the application.
        for (query.first(); !query.eof(); query.next())
            docs.push_back(q + "_" + text::trim(query.fieldByName("FXNM").asString()) +
                           "_XKFXJJ.docx");
        query.close();
        // Categories "20" and "21" also carry a bkpyjj document.
        if (a.sqlbm == "20" || a.sqlbm == "21") docs.push_back(q + "_bkpyjj.docx");

        extradocs.push_back(q + ".docx");
        extradocs.push_back(q + ".HTM");
        const std::string files = docdir + q + ".files";
        struct stat st;
        // When the narrative's .files folder exists, it is zipped beside the narrative and the zip
        // joins the extra documents; a failed zip aborts with sql::Error.
        if (::stat(fsx::resolvePath(files).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (!zipfolder(fsx::resolvePath(files), "*.*", docdir + q + "_FILES.ZIP"))
                throw sql::Error("压缩 " + files + " 失败");
            extradocs.push_back(q + "_FILES.ZIP");
        }
    }
}

// ---- backups ------------------------------------------------------------------------------

int nextbackupnumber(const std::string& folder, const std::string& unitprefix,
                     const std::string& day) {
    const std::string head = unitprefix + day;
    long long largest = 0;
    // Backups are named unitprefix + day + number + ".zip", and the number is whatever sits
    // between the head and ".zip".
    for (const std::string& name : fsx::listFiles(withSlash(folder), head + "*.zip")) {
        const std::string digits = name.substr(head.size(), name.size() - head.size() - 4);
        // Names whose tail is not 1 to 9 digits are skipped, which also keeps the value within
        // int.
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        largest = std::max(largest, std::stoll(digits));
    }
    // For example, backups ending in 01 and 07 give 8, and no backups give 1.
    return static_cast<int>(largest + 1);
}

std::string backupname(const std::string& folder, const std::string& unitprefix,
                       const std::string& day) {
    for (int n = nextbackupnumber(folder, unitprefix, day);; ++n) {
        std::string nn = std::to_string(n);
        // Numbers are padded to two digits, so 1 becomes "01"; the loop moves past any name that
        // already exists.
        if (nn.size() < 2) nn = "0" + nn;
        const std::string name = unitprefix + day + nn;
        if (!fsx::exists(withSlash(folder) + name + ".zip")) return name;
    }
}

// ---- the kinds of package ------------------------------------------------------------------

std::string unitpackagename() {
    return LoginSession.xmbh + "_" + LoginSession.xxdm;
}

PackageRules unitpackagerules(PackageKind kind) {
    // A unit package uses the unit's table prefix and sets no key, so no content verification
    // follows.
    PackageRules r{LoginSession.dwtablepre, {}};
    // Only a center copy may also carry xm_gg_bbh.dbf.
    if (kind == PackageKind::CenterCopy) r.extras.push_back("xm_gg_bbh.dbf");
    return r;
}

bool packunitpackage(sql::Query& query, const PackageProgress& progress, std::string* reason) {
    std::vector<std::string> docs, extras;
    try {
        unitdoclists(query, LoginSession.dwtablepre, docs, extras);
    } catch (const std::exception& e) {
        fail(reason, "压缩doc\\", e.what());
        return false;
    }
    // Unit packages are written to zipfile without a password and include the extra document zip.
    return packsubmission(getFullPath("/zipfile/"), getFullPath("/dwworkdb/"),
                          LoginSession.dwtablepre, unitpackagename(), docs, &extras, {}, progress,
                          reason);
}

bool packunitbackup(PackageKind kind, const std::string& folder, std::string& name,
                    const PackageProgress& progress, std::string* reason) {
    std::string password;
    // Only a local backup is encrypted, with the document password, and it refuses to run without
    // one.
    if (kind == PackageKind::LocalBackup) {
        password = dm().docpassword;
        if (password.empty()) {
            ui::port().error(kNoPackagePassword);
            if (reason) *reason = kNoPackagePassword;
            return false;
        }
    }
    const std::string dw = getFullPath("/dwworkdb/");
    std::string day = datetostr(today());
    // The day becomes yyyyMMdd by dropping the dashes.
    day.erase(std::remove(day.begin(), day.end(), '-'), day.end());
    name = backupname(folder, LoginSession.dwtablepre, day);
    // A backup takes every regular file in the doc folder and no extra document zip. `name` is set
    // even if packing then fails.
    return packsubmission(folder, dw, LoginSession.dwtablepre, name, listdirfiles(dw + "doc/"),
                          nullptr, password, progress, reason);
}
