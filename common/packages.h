#pragma once
// Submission packages: the zip files in which one application's or one unit's data travels
// between a discipline, its unit, the center and the backups.
//
// Layout of a package with base name B, table prefix P, documents D, extra documents X and
// password W: B.zip holds P+N for every name N of the table-file list (in its order), then
// B_doc.zip (the documents of D by their bare names), then B_xkdoc.zip (those of X) when X is
// given. Every entry of all three zips is deflated at level 9 and, when W is given, encrypted
// with the zip password. The inner zips exist only inside the package.
//
// Every package is outside input to the program that opens it: names are checked against
// what the kind of package may hold before anything is written, any failure fails the whole
// unpack, and nothing is written outside the target directory.
#include "zip/zipx.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sql {
class Query;
}

// Steps the wait panel of the window a routine works for (mode 2 of the progress panel); an
// empty function steps nothing. Windows pass a function that steps their own panel.
using PackageProgress = std::function<void(const std::string& caption)>;

// The one message packsubmission shows itself: a stale inner zip in the output folder that
// cannot be removed.
inline constexpr const char* kOldZipNotDeletable =
    "不能删除该目录下原有压缩文件，请尝试选用其它目录!";
// Shown instead of writing a plain package when a package kind that is encrypted (discipline
// package, local backup) is asked for and the installation has no password.
inline constexpr const char* kNoPackagePassword =
    "本机未设置数据文件密码（安装目录下 ravelmark.ini 的 [center] docpassword），"
    "不能生成加密的数据文件，请与管理员联系！";

// The names of the table-file list and extrafilelist (from the data module once it exists,
// else the fixed list it is built from).
std::vector<std::string> packagetablefiles();

// Writes outdir + base + ".zip" from rootdir + prefix + N for every table-file name N and the
// documents rootdir + "doc/" + name of `docs` (and of `extradocs` when given), encrypted with
// `password` when it is not empty. A file named in a list that does not exist fails the pack.
// The new package is written beside an older one of the same name and replaces it only once
// it is complete and has been read back; the inner zips are gone from outdir afterwards. On
// failure the reason goes to the log (and to `reason` when given) and false is returned;
// when a stale inner zip in outdir cannot be removed kOldZipNotDeletable is shown.
bool packsubmission(const std::string& outdir, const std::string& rootdir,
                    const std::string& prefix, const std::string& base,
                    const std::vector<std::string>& docs,
                    const std::vector<std::string>* extradocs, const std::string& password,
                    const PackageProgress& progress = {}, std::string* reason = nullptr);

// ---- the kinds of package ------------------------------------------------------------------
//
// | kind             | base name                          | prefix     | documents               | password    |
// | discipline       | tablepre + yymmdd_hhmm             | tablepre   | the narratives          | docpassword |
// | unit             | {xmbh}_{unit}                      | dwtablepre | unitdoclists (+ extras) | none        |
// | center copy      | {xmbh}_{unit} (+ the version table)| dwtablepre | as the center builds it | none        |
// | local backup     | {xmbh}_{unit}_{yyyymmdd}{NN}       | dwtablepre | every file of doc/      | docpassword |
// | automatic backup | {xmbh}_{unit}_{yyyymmdd}{NN}       | dwtablepre | every file of doc/      | none        |
enum class PackageKind { Discipline, Unit, CenterCopy, LocalBackup, AutomaticBackup };

// What a package of a kind may hold, counted over the package and its document zips together.
// A discipline package is bounded by the largest legitimate one with generous headroom: its 49
// table files at the rule tables' maximum rows (six directions of four persons) with long
// memos take under 2 MiB, its narratives at their one-page limits well under 1 MiB (a page
// with a picture a few MiB); it may hold 256 entries, 64 MiB in one and 256 MiB in all. A
// unit-level package holds the tables and documents of all the unit's applications (and the
// summary sheets): 16384 entries, 1 GiB in one and 2 GiB in all.
zipx::Limits packagelimits(PackageKind kind);

// The key every row of one application carries (its table set's prefix is derived from it).
struct PackageKey {
    std::string xmbh, xxdm, yjxkm, ejxkm, sqlbm;
    // yjxkm for categories 10 and 20, ejxkm for 11 and 21.
    std::string xkm() const;
    // {xmbh}_{xxdm}_{xkm}_{sqlbm}_
    std::string tablepre() const;
};

// What a package may hold besides the tables of its prefix.
struct PackageRules {
    PackageRules(std::string prefix = {}, std::vector<std::string> extras = {})
        : prefix(std::move(prefix)), extras(std::move(extras)) {}

    std::string prefix;              // every entry begins with it (letter case aside)
    std::vector<std::string> extras; // further table files allowed after the prefix
                                     // (the center copy's "xm_gg_bbh.dbf")
    // Caps on the package and its document zips together.
    zipx::Limits limits = packagelimits(PackageKind::Unit);
    // Set for a discipline package: it may hold no extra document zip, and what it holds is
    // verified (verifyunpackedpackage) in the staging folder before anything is moved into
    // place.
    std::optional<PackageKey> key;
};

// The rules of a discipline package of the application `key`: its prefix, the discipline
// package's limits and the verification of its content.
PackageRules disciplinepackagerules(const PackageKey& key);

// Unpacks a package into targetdir (tables) and targetdir + "doc/" (documents, created when
// missing): source + base + ".zip" when `base` is given (a trailing ".zip" is dropped), else
// `source` itself. Every entry of the package must be prefix + a table-file name (or an
// allowed extra) or its one document zip (name ending "_doc.zip"), and at most one extra
// document zip ("_xkdoc.zip"); the document zips must hold plain file names; the package and
// its document zips together stay within the rules' limits. With `requireencryption` every
// entry of every zip must be encrypted, and an empty password is a refusal. When the rules
// carry a key, the unpacked files are verified (verifyunpackedpackage). All or nothing: the
// package is unpacked into a hidden staging folder inside targetdir (".unpack-*"), verified,
// and swapped into place with a journal ("NAME.unpack.journal", stagedswap.h), so that a crash
// in the middle is rolled back by the next recovery of the folder; an earlier unpack's inner
// zips are removed first. True when every step succeeded; otherwise the reason goes to the log
// (and to `reason`).
bool unpacksubmission(const std::string& source, const std::string& targetdir,
                      const std::string& base, bool requireencryption,
                      const std::string& password, const PackageRules& rules,
                      const PackageProgress& progress = {}, std::string* reason = nullptr);

// A discipline package's name parsed: "{xmbh}_{xxdm}_{xkm}_{sqlbm}_{stamp}.zip".
struct DisciplinePackageName {
    std::string xmbh, xxdm, xkm, sqlbm, stamp;
    // xmbh_xxdm_xkm_sqlbm_: the application's table prefix, which every entry carries.
    std::string tablepre() const { return xmbh + "_" + xxdm + "_" + xkm + "_" + sqlbm + "_"; }
    // The key its rows must carry: for categories 10 and 20 yjxkm = xkm and ejxkm "000000",
    // for 11 and 21 ejxkm = xkm and yjxkm its first four characters (the catalogue's
    // first-level code of a second-level discipline).
    PackageKey key() const;
};
// Parses the file name of `path` for project `xmbh` (letter case aside); false when it is not
// such a name (xkm of 4 or 6 letters or digits, sqlbm of 2).
bool parsedisciplinepackagename(const std::string& path, const std::string& xmbh,
                                DisciplinePackageName& name);

// True when the file at `path` looks like an unchanged discipline package of project
// LoginSession.xmbh and school `xxdm`: its name is "{xmbh}_{xxdm}_{xkm}_{sqlbm}_….zip", and
// its entries are exactly the table files under the prefix parsed from that name and one
// document zip under the same prefix, within the discipline package's limits. Only names are
// looked at; what the package holds is verified when it is unpacked with
// disciplinepackagerules. `reason` tells why not.
bool isvalidpackage(const std::string& path, const std::string& xxdm,
                    std::string* reason = nullptr);
// The same for an explicit project number (pelpkg).
bool isvalidpackage(const std::string& path, const std::string& xmbh, const std::string& xxdm,
                    std::string* reason);

// Deletes dir + prefix + N for every name N; false when a file stayed (the loop goes on). A
// file that is not there counts as deleted.
bool deletetablefiles(const std::string& prefix, const std::string& dir,
                      const std::vector<std::string>& names);

// The names of the plain files of dir (no directories or links, no names beginning with ".").
std::vector<std::string> listdirfiles(const std::string& dir);

// Writes zip `zippath` from every plain file of `folder` matching `mask` ("*.*" = all), no
// password. False on any error.
bool zipfolder(const std::string& folder, const std::string& mask, const std::string& zippath);

// Extracts source + base + ".zip" (or `source` itself when base is empty) into targetdir as
// plain files. With a password every entry must be encrypted. False on any error (logged).
bool unzipto(const std::string& source, const std::string& targetdir, const std::string& base,
             const std::string& password);

// The unit's document lists, built from the merged tables under dwtablepre for every
// application of the unit (LoginSession.xmbh): the narratives (as getdoclist names them) and
// the summary sheets with their web twins; an application whose sheet has a resources folder
// doc/Q.files gets Q_FILES.ZIP, written at this moment into dwworkdb/doc. Database errors
// escape (sql::Error).
void unitdoclists(sql::Query& query, const std::string& dwtablepre, std::vector<std::string>& docs,
                  std::vector<std::string>& extradocs);

// The number of the next backup of `day` (yyyymmdd) for `unitprefix` ("{xmbh}_{unit}_") in
// folder: one more than the largest number of the existing "{unitprefix}{day}{NN}.zip" (all
// digits after the date read), 1 when there is none; never the number of an existing file.
int nextbackupnumber(const std::string& folder, const std::string& unitprefix,
                     const std::string& day);
// "{unitprefix}{day}{NN}" with NN at least two digits.
std::string backupname(const std::string& folder, const std::string& unitprefix,
                       const std::string& day);

// ---- what a package holds ---------------------------------------------------------------

// Verifies the files of one application as a package brought them, before any of them is
// installed: the reusable check of every discipline package an import takes (the discipline's
// own import, the unit's merge). `dir` holds the table files key.tablepre() + N for every name N
// of the table-file list; `narratives` names the documents the package brought, in dir + "doc/".
//  - every table file is opened and read through: header, every record, every memo (a memo
//    file must belong to a table of the list that has memo columns);
//  - every row that is not deleted carries the key: xmbh, xxdm, yjxkm, ejxkm and sqlbm equal
//    (trailing blanks aside) to `key`'s; a table without one of those columns is refused;
//  - every narrative is named key.tablepre() + … + ".docx" (letter case aside) and is a
//    document the document module opens and lays out within its bounds (a QGuiApplication
//    must exist; the offscreen platform is enough).
// True when all holds; otherwise false and `reason` names the file and what is wrong. Nothing
// is changed.
bool verifyunpackedpackage(const std::string& dir, const PackageKey& key,
                           const std::vector<std::string>& narratives,
                           std::string* reason = nullptr);

// ---- the kinds of package ------------------------------------------------------------------

// "{xmbh}_{unit}" of the session: the unit package's and the center copy's base name.
std::string unitpackagename();
// What a unit-level package may hold: the unit's tables under dwtablepre, and for a center copy
// its version table dwtablepre + "xm_gg_bbh.dbf".
PackageRules unitpackagerules(PackageKind kind);

// Writes the unit package zipfile + "{xmbh}_{unit}.zip" from dwworkdb (tables under
// dwtablepre, documents by unitdoclists on `query`, a query on dbdwwork), without password.
bool packunitpackage(sql::Query& query, const PackageProgress& progress = {},
                     std::string* reason = nullptr);

// Backs the unit's data (tables under dwtablepre in dwworkdb, every file of dwworkdb/doc) up
// into `folder` under the next free backup name of today, which `name` receives. A local
// backup is encrypted with docpassword and refused (kNoPackagePassword shown) when there is
// none; an automatic backup is plain.
bool packunitbackup(PackageKind kind, const std::string& folder, std::string& name,
                    const PackageProgress& progress = {}, std::string* reason = nullptr);
