/*
 * Creates the center's Ed25519 update key and publishes update files with a manifest signed by it,
 * using OpenSSL through unique_ptr deleters so keys, contexts and buffers are freed on every exit.
 * createUpdateKey must have run before publishUpdates, which refuses to work without
 * DIR/update-key. publishUpdates checks the version list, the key and the source zips before
 * copying anything. It then copies and hashes each file with copyHashed and renames it to its
 * canonical name. Finally it builds the manifest over all canonical files in updates/, signs it
 * and writes both.
 */
#include "update_publish.h"

#include "digest.h"
#include "settings.h"
#include "zip/zipx.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace center {

namespace fs = std::filesystem;

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Only ASCII letters are raised; bytes of non-ASCII names stay as they are and compare exactly.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool sameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// `write` is writePrivate or writePublic; the PEM text is copied out of the memory BIO before the
// BIO is freed.
std::string pemOf(int (*write)(BIO*, EVP_PKEY*), EVP_PKEY* key) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get(), key) != 1) throw std::runtime_error("cannot encode the update key");
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

int writePrivate(BIO* bio, EVP_PKEY* key) {
    // No cipher and no passphrase: the private key is stored unencrypted and rests on the file's
    // 0600 mode.
    return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
}

int writePublic(BIO* bio, EVP_PKEY* key) {
    return PEM_write_bio_PUBKEY(bio, key);
}

Pkey readPrivateKey(const fs::path& file) {
    const std::string pem = readFileBytes(file);
    // bio is a read-only view of pem's bytes; declared after pem, it is destroyed first.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Pkey key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw std::runtime_error(file.string() + " is not an Ed25519 private key");
    return key;
}

std::string sign(EVP_PKEY* key, std::string_view message) {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    std::array<unsigned char, 64> sig{};
    std::size_t len = sig.size();
    // Ed25519 is signed in one EVP_DigestSign call with no digest type, as OpenSSL offers it no
    // streaming mode; len comes back as the signature length, 64.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), sig.data(), &len,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        throw std::runtime_error("signing the update manifest failed");
    return std::string(reinterpret_cast<const char*>(sig.data()), len);
}

// Copies `from` to `to` through a temporary file beside `to` and a rename, returning the
// copy's size and hash (computed from the bytes written).
PublishedFile copyHashed(const fs::path& from, const fs::path& to, const std::string& name) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw std::runtime_error("cannot read " + from.string() + ": " + std::strerror(errno));
    // The temporary file sits beside `to` so the rename stays on one file system; from
    // publishUpdates it is NAME.publish.publish-tmp.
    const fs::path tmp = to.string() + ".publish-tmp";
    const int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        throw std::runtime_error("cannot write " + tmp.string() + ": " + std::strerror(errno));
    }
    FileDigest d;
    bool ok = true;
    try {
        d = digestFile(in, out);
    } catch (const std::runtime_error&) {
        ok = false;
    }
    ::close(in);
    // The fsync comes before the rename, so the new name never points at content not yet on disk;
    // out is closed on every path, and a failing close fails the copy too.
    if (ok && ::fsync(out) != 0) ok = false;
    if (::close(out) != 0) ok = false;
    // On failure the temporary file is removed and `to` keeps its old content.
    if (!ok || ::rename(tmp.c_str(), to.c_str()) != 0) {
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot copy " + from.string() + " to " + to.string());
    }
    return PublishedFile{name, d.size, d.sha256};
}

// The file of `dir` whose name is `name` without regard to case, when there is one.
std::optional<fs::path> findNoCase(const fs::path& dir, std::string_view name) {
    std::error_code ec;
    // When names differ only in case, the first in directory order wins; directories are skipped,
    // and an iteration error gives nullopt.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (sameNoCase(it->path().filename().string(), name) && fs::is_regular_file(it->path(), fec))
            return it->path();
    }
    return std::nullopt;
}

} // namespace

const std::vector<std::string>& updateFileNames() {
    static const std::vector<std::string> names = {"XX_DW.DBF", "UPDATEAPP.ZIP", "MODELDB.ZIP",
                                                   "UPDATEDB.ZIP", "XT_BBH.DBF"};
    return names;
}

PublishedFile hashFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot read " + file.string() + ": " + std::strerror(errno));
    FileDigest d;
    try {
        d = digestFile(fd);
    } catch (const std::runtime_error&) {
        ::close(fd);
        throw std::runtime_error("cannot read " + file.string());
    }
    ::close(fd);
    // The name is the stored spelling; publishUpdates replaces it with the canonical one.
    return PublishedFile{file.filename().string(), d.size, d.sha256};
}

void createUpdateKey(const fs::path& dataDir, const fs::path& publicFile) {
    const fs::path keyFile = dataDir / kUpdateKeyFile;
    std::error_code ec;
    // symlink_status makes even a dangling symlink count as an existing key.
    if (fs::exists(fs::symlink_status(keyFile, ec)))
        throw std::runtime_error(keyFile.string() +
                                 " exists already; an update key is never replaced");

    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        throw std::runtime_error("cannot create an Ed25519 key");
    const Pkey key(raw);
    const std::string priv = pemOf(writePrivate, key.get());
    const std::string pub = pemOf(writePublic, key.get());

    // O_EXCL: of two runs at once only one makes the key, and an existing file is never touched.
    const int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot create " + keyFile.string() + ": " + std::strerror(errno));
    // A short write counts as failure; close runs even after a failed write, and its result joins
    // ok.
    bool ok = ::write(fd, priv.data(), priv.size()) == static_cast<ssize_t>(priv.size()) &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // Removing the failed file lets a later run try again, which O_EXCL would otherwise refuse.
    if (!ok) {
        ::unlink(keyFile.c_str());
        throw std::runtime_error("cannot write " + keyFile.string());
    }
    try {
        writeFileAtomic(publicFile, pub, 0644);
    } catch (...) {
        ::unlink(keyFile.c_str());
        throw;
    }
}

bool validVersionList(std::string_view list) {
    // Example: "xk-1.0;dw-1.0;" splits into two valid items, while "xk-1.0" without the final ";"
    // fails, as does "xk-1.2.3;". An empty list passes. The name ends at the first "-", so
    // "a-b-1;" has version "b-1" and fails.
    while (!list.empty()) {
        const auto semi = list.find(';');
        if (semi == std::string_view::npos) return false;
        const std::string_view item = list.substr(0, semi);
        list.remove_prefix(semi + 1);
        const auto dash = item.find('-');
        if (dash == 0 || dash == std::string_view::npos) return false;
        const std::string_view name = item.substr(0, dash), version = item.substr(dash + 1);
        for (unsigned char c : name)
            if (c <= ' ' || c == 0x7f) return false;
        if (version.empty() || version.front() == '.' || version.back() == '.' ||
            version.find_first_not_of("0123456789.") != std::string_view::npos ||
            std::count(version.begin(), version.end(), '.') > 1)
            return false;
    }
    return true;
}

std::string manifestText(const Publication& p) {
    std::string text = "versions " + p.versions + "\n";
    for (const PublishedFile& f : p.files)
        text += "file " + f.name + " " + std::to_string(f.size) + " " + f.sha256 + "\n";
    for (const std::string& e : p.executables)
        text += "exec " + e + "\n";
    return text;
}

Publication publishUpdates(const fs::path& dataDir, const fs::path& sourceDir,
                           const std::optional<std::string>& versions) {
    const Settings settings = parseSettings(readFileBytes(dataDir / kSettingsFile));
    Publication p;
    // A given list overrides the one in center.ini; both are checked alike.
    p.versions = versions ? *versions : settings.versions;
    if (!validVersionList(p.versions))
        throw std::runtime_error("\"" + p.versions +
                                 "\" is no version list (items NAME-VERSION, each ended by ';')");
    const fs::path keyFile = dataDir / kUpdateKeyFile;
    std::error_code ec;
    if (!fs::is_regular_file(keyFile, ec))
        throw std::runtime_error("no update key in " + dataDir.string() +
                                 " (create one with --new-update-key PUBFILE)");
    // The key is read and checked before anything is copied, so a missing or wrong key leaves
    // updates/ untouched.
    const Pkey key = readPrivateKey(keyFile);
    if (!fs::is_directory(sourceDir, ec))
        throw std::runtime_error(sourceDir.string() + " is not a folder");

    // Checked before anything is copied: programs must come as a readable zip of plain files.
    std::vector<std::pair<std::string, fs::path>> sources;
    for (const std::string& name : updateFileNames())
        if (const auto found = findNoCase(sourceDir, name)) sources.emplace_back(name, *found);
    if (sources.empty())
        throw std::runtime_error(sourceDir.string() + " holds none of the update files");
    for (const auto& [name, path] : sources) {
        // Only the three zip files are tested; the DBF files are copied as they are.
        if (name != "UPDATEAPP.ZIP" && name != "MODELDB.ZIP" && name != "UPDATEDB.ZIP") continue;
        try {
            zipx::checkEntries(zipx::list(path.string()));
            zipx::test(path.string(), "");
        } catch (const zipx::Error& e) {
            throw std::runtime_error(path.string() + " is not a usable zip archive: " + e.what());
        }
    }

    const fs::path updates = dataDir / kUpdatesDir;
    std::vector<PublishedFile> copied;
    for (const auto& [name, path] : sources) {
        // Each file lands as NAME.publish first. Other spellings of NAME are removed before it is
        // renamed over NAME.
        copied.push_back(copyHashed(path, updates / (name + ".publish"), name));
        // The one file of that name, whatever letter case an operator stored it in before.
        for (fs::directory_iterator it(updates, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string other = it->path().filename().string();
            // The canonical spelling itself is left for the rename to replace; removal errors are
            // ignored.
            if (other != name && sameNoCase(other, name)) fs::remove(it->path(), ec);
        }
        if (::rename((updates / (name + ".publish")).c_str(), (updates / name).c_str()) != 0)
            throw std::runtime_error("cannot replace " + (updates / name).string());
    }

    // The manifest covers every update file now published, new or from an earlier run.
    for (const std::string& name : updateFileNames()) {
        const auto found = findNoCase(updates, name);
        if (!found) continue;
        const auto fresh = std::find_if(copied.begin(), copied.end(),
                                        [&](const PublishedFile& f) { return f.name == name; });
        // A file left by an earlier run and not copied now is hashed again from disk.
        PublishedFile f = fresh != copied.end() ? *fresh : hashFile(*found);
        // hashFile returns the stored spelling, which may differ in case.
        f.name = name;
        p.files.push_back(std::move(f));
        if (name != "UPDATEAPP.ZIP") continue;
        for (const zipx::Entry& e : zipx::list(found->string())) {
            constexpr std::uint8_t kUnixHost = 3;
            // Host 3 is Unix, whose file mode sits in the upper 16 bits of the external
            // attributes: mode 0100755 gives 0100755 & 0111 = 0111 and is listed, while 0100644
            // gives 0 and is not.
            if (e.opsys == kUnixHost && ((e.attributes >> 16) & 0111) != 0)
                p.executables.push_back(e.name);
        }
    }
    const std::string manifest = manifestText(p);
    // The signature covers exactly the bytes then written as the manifest, built once by
    // manifestText.
    writeFileAtomic(updates / kSignatureFile, base64(sign(key.get(), manifest)) + "\n");
    writeFileAtomic(updates / kManifestFile, manifest);
    // center.ini changes only when a list was given, and only after both files are written, so a
    // failed publication leaves the stored list as it was.
    if (versions) writeSettingValue(dataDir / kSettingsFile, "versions", *versions);
    return p;
}

} // namespace center
