/*
 * Builds a version 1 installation and a loopback center that publishes version 2, so that update
 * flows can be run against real files and HTTP. Free helpers turn specs into bytes: table files,
 * zips, fixed pseudo-random content and SHA-256 hex. Key makes a fresh Ed25519 pair; its public
 * PEM goes into binfile, and it signs the manifest that Publication writes from its files,
 * versions and exec names. SetUp fills `pub` and announces the versions but serves no files. Tests
 * may edit `pub`, then call publish(), and then run the flow with context(). snapshot() and
 * modeof() let tests compare the tree before and after an update.
 */
#pragma once
// An installation to update and a center to update it from: binfile with a few programs,
// modeldb with the version table, the unit list and a template, and a publication - the five
// files, UPDATE.MANIFEST and its Ed25519 signature - served on loopback with ETag and
// Repr-Digest.
#include "../common/installation.h"
#include "../platform/httpfileserver.h"
#include "../ui/testtables.h"
#include "http/digest.h"
#include "text/textutil.h"
#include "sql/database.h"
#include "sql/query.h"
#include "updater/flows/updateflow.h"
#include "updater/flows/updateinstall.h"
#include "zip/zipx.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace updatertest {

namespace fs = std::filesystem;
using testing_install::readFile;
using testing_install::writeFile;
using testing_ui::C;
using testing_ui::Row;
using testing_ui::S;

// Numeric counterpart to C from the table helpers: for example N("versionnum", 8, 2) gives a field
// 8 wide with 2 decimals.
inline dbf::FieldSpec N(const char* name, int width, int decimals) {
    return {name, dbf::FieldType::Numeric, width, decimals};
}

// An Ed25519 key pair made for the test.
class Key {
public:
    // A new pair is generated for each fixture, so signatures verify only against the PEM that
    // this fixture wrote into binfile; the throw makes SetUp fail instead of running with a null
    // key.
    Key() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
        if (!key_) throw std::runtime_error("no Ed25519 key");
    }
    ~Key() { EVP_PKEY_free(key_); }
    // The destructor frees the one EVP_PKEY, so a copy would free it twice.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // BIO_get_mem_data returns a pointer into the BIO's buffer with no terminator, so the length
    // `n` bounds the copy, and the copy is taken before BIO_free releases that buffer.
    std::string publicpem() const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, key_);
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<std::size_t>(n));
        BIO_free(bio);
        return pem;
    }
    // Ed25519 signs in one shot with no separate digest, hence the null digest in
    // EVP_DigestSignInit. The 64-byte raw signature is returned as base64 plus a newline, which is
    // the form served as UPDATE.MANIFEST.SIG.
    std::string sign(const std::string& data) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        std::string sig(64, '\0');
        std::size_t len = sig.size();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size());
        EVP_MD_CTX_free(ctx);
        sig.resize(len);
        return http::base64encode(sig) + "\n";
    }

private:
    EVP_PKEY* key_;
};

// Used both for the manifest's per-file hash and, truncated, for ETags.
inline std::string sha(const std::string& bytes) {
    http::Sha256 h;
    h.update(bytes.data(), bytes.size());
    return h.hexdigest();
}

// The bytes of a table file made in a scratch directory.
inline std::string tablebytes(const std::vector<dbf::FieldSpec>& fields,
                              const std::vector<Row>& rows) {
    // mkdtemp fills in the X's in place; the table is made there, read back and the directory
    // removed, so only the bytes outlive the call.
    char tmpl[] = "/tmp/ravel_table_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const std::string path = dir + "/t.dbf";
    testing_ui::makeTable(path, fields, rows);
    std::string bytes = readFile(path);
    fs::remove_all(dir);
    return bytes;
}

// One row per program type, with its version in versionnum; SetUp installs (1,1,1) and publishes
// (2,2,2).
inline std::string versiontable(double xk, double dw, double data) {
    return tablebytes({C("prgtype", 20), N("versionnum", 8, 2)},
                      {{S("xk"), dbf::Value{xk}}, {S("dw"), dbf::Value{dw}},
                       {S("数据"), dbf::Value{data}}});
}

// A single row for unit code 10001 under the given name.
inline std::string unitlist(const char* name) {
    return tablebytes({C("xxdm", 10), C("xxmc", 40)}, {{S("10001"), S(name)}});
}

// Linear congruential generator with a fixed seed, so the content is the same on every run; each
// byte takes the top 8 bits of the state.
inline std::string randombytes(std::size_t n) {
    std::string s(n, '\0');
    unsigned v = 12345;
    for (auto& c : s) {
        v = v * 1103515245u + 12345u;
        c = static_cast<char>(v >> 24);
    }
    return s;
}

// A zip of (name, content) entries.
inline std::string zipbytes(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Each entry is written as a file in a scratch directory under its own name and zipped from
    // there; the directory is removed once the zip bytes are read.
    char tmpl[] = "/tmp/ravel_zip_XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    std::vector<zipx::Source> sources;
    for (const auto& [name, content] : entries) {
        writeFile(dir + "/" + name, content);
        sources.push_back({name, dir + "/" + name});
    }
    zipx::write(dir + "/out.zip", sources);
    std::string bytes = readFile(dir + "/out.zip");
    fs::remove_all(dir);
    return bytes;
}

// What the center publishes.
struct Publication {
    // std::map keeps names sorted, so manifest() emits files in a fixed order and the same files
    // always give the same text and signature.
    std::map<std::string, std::string> files; // by center name
    // Matches the list SetUp announces on getVersion.action.
    std::string versions = "xk-2;dw-2;数据-2;";
    std::vector<std::string> exec;

    // One "versions" line, then "file <name> <size> <sha256>" per file, then one "exec <name>" per
    // entry; for example, a 10-byte XT_BBH.DBF gives "file XT_BBH.DBF 10 <hex>".
    std::string manifest() const {
        std::string text = "versions " + versions + "\n";
        for (const auto& [name, bytes] : files)
            text += "file " + name + " " + std::to_string(bytes.size()) + " " + sha(bytes) + "\n";
        for (const auto& e : exec)
            text += "exec " + e + "\n";
        return text;
    }
};

// A relative path's content and mode, for every file of binfile and modeldb but the log.
using Snapshot = std::map<std::string, std::pair<std::string, unsigned>>;

// Looks only at the top level of each directory. The prefix test (rfind at 0) skips any name
// starting with log.TXT. The mode is masked to permission bits, and it stays 0 if stat fails
// because `st` is zero-initialised.
inline Snapshot snapshot(const std::string& root) {
    Snapshot s;
    for (const char* dir : {"binfile", "modeldb"})
        for (const auto& e : fs::directory_iterator(root + "/" + dir)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("log.TXT", 0) == 0) continue;
            struct stat st {};
            ::stat(e.path().c_str(), &st);
            s[std::string(dir) + "/" + name] = {readFile(e.path().string()), st.st_mode & 07777};
        }
    return s;
}

// 0 for a path that cannot be stat'ed, so one check covers both absence and mode.
inline unsigned modeof(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The installation (version 1 of everything) and the center serving version 2.
class UpdateFixture : public ::testing::Test {
protected:
    // The two programs get different modes (0750, 0755) so that tests can see whether an update
    // keeps or sets them.
    void SetUp() override {
        root = inst.root() + "/";
        bin = inst.dir("binfile");
        model = inst.dir("modeldb");
        program("pelrun", "pelrun 1", 0750);
        program("kolvane", "kolvane 1", 0755);
        writeFile(bin + "update-key.pub", key.publicpem());
        writeFile(model + "xt_bbh.dbf", versiontable(1, 1, 1));
        writeFile(model + "XX_DW.dbf", unitlist("北方大学"));
        writeFile(model + "xm_sh_xkjj.dbf", "template 1");

        // Version 2: a renamed unit list, an app zip that replaces pelrun and adds pelcheck and
        // readme.txt, a template under an upper-case name, a new data template and a version table
        // at 2.
        pub.files["XX_DW.DBF"] = unitlist("北方大学（新）");
        pub.files["UPDATEAPP.ZIP"] = zipbytes(
            {{"pelrun", "pelrun 2"}, {"pelcheck", randombytes(96 * 1024)}, {"readme.txt", "notes 2"}});
        pub.files["MODELDB.ZIP"] = zipbytes({{"XM_SH_XKJJ.DBF", "template 2"}});
        pub.files["UPDATEDB.ZIP"] = zipbytes({{"xm_sh_data.dbf", "data template 2"}});
        pub.files["XT_BBH.DBF"] = versiontable(2, 2, 2);
        pub.exec = {"pelrun", "pelcheck"};
        // Only the version page is live after SetUp; the files, the manifest and the signature
        // appear once a test calls publish().
        announce("xk-2;dw-2;数据-2;");
    }

    void program(const std::string& name, const std::string& content, unsigned mode) {
        // chmod after writing sets the exact mode whatever the umask.
        writeFile(bin + name, content);
        ::chmod((bin + name).c_str(), mode);
    }

    // The version list of getVersion.action.
    void announce(const std::string& list) {
        server.put("/quenly/getVersion.action",
                   testhttp::ServedFile{.body = "<html><head><title>v</title></head><body>\n<p>" +
                                                list + "</p>\n</body></html>\n",
                                        .reprDigest = false,
                                        .contentType = "text/html; charset=UTF-8"});
    }

    // Serves the publication: the files as they are, the manifest and its signature.
    void publish(const std::string& manifest, const std::string& signature) {
        // Taking the manifest and signature separately lets a test serve a manifest that does not
        // match the files, or a signature that does not match the manifest.
        for (const auto& [name, bytes] : pub.files)
            serve(name, bytes);
        serve("UPDATE.MANIFEST", manifest);
        serve("UPDATE.MANIFEST.SIG", signature);
    }
    void publish() {
        // Signs the manifest built from `pub` as it stands now, so edits made before this call are
        // covered.
        const std::string m = pub.manifest();
        publish(m, key.sign(m));
    }
    void serve(const std::string& name, const std::string& bytes) {
        // The ETag is the quoted first 16 hex digits of the content hash, so it changes whenever
        // the bytes change.
        server.put("/quenly/download.action?path=" + name,
                   testhttp::ServedFile{.body = bytes, .etag = "\"" + sha(bytes).substr(0, 16) + "\""});
    }
    // Requests for download.action files, by name.
    std::vector<std::string> downloaded() const {
        // Names come in request order, with repeats kept; the getVersion.action request has no
        // "?path=" and is left out.
        std::vector<std::string> names;
        for (const auto& r : server.requests()) {
            const auto at = r.target.find("?path=");
            if (at != std::string::npos) names.push_back(r.target.substr(at + 6));
        }
        return names;
    }
    std::string base() const { return server.url("/quenly/"); }

    // The flow's context for this installation and server; `db` is opened on modeldb.
    TUpdateContext context(sql::Database& db, sql::Query& q) {
        // Opens `db` only on the first call; the context keeps pointers to `db` and `q`, so both
        // must outlive any flow that uses it.
        if (!db.isOpen()) db.open(model);
        TUpdateContext c;
        c.root = root;
        c.versionurl = base() + "getVersion.action";
        c.downloadurl = base() + "download.action?path=";
        c.model = &db;
        c.qModel = &q;
        c.connecttimeout = std::chrono::seconds(10);
        c.stalltimeout = std::chrono::seconds(30);
        return c;
    }

    testing_install::Installation inst;
    testhttp::FileServer server;
    Key key;
    Publication pub;
    std::string root, bin, model;
};

} // namespace updatertest
