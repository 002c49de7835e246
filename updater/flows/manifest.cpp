/*
 * Parses a signed update manifest and checks an Ed25519 signature over a block of data using
 * OpenSSL. parsemanifest reads the text line by line into a TUpdateManifest and refuses the whole
 * text at the first bad line, putting the line number into why. TUpdateManifest::file and isexec
 * then look entries up by name, ignoring case. verifysignature accepts either a PEM public key or
 * a base64 raw 32-byte key, plus a base64 64-byte signature, and reports the first reason for
 * failure through why.
 */
#include "updater/flows/manifest.h"

#include "client/flows/session/centerreply.h"
#include "http/digest.h"
#include "text/textutil.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <charconv>
#include <memory>
#include <sstream>

const TManifestFile* TUpdateManifest::file(const std::string& name) const {
    // Matches ignoring case and returns the first hit; parsemanifest refuses duplicates through
    // this same lookup, so at most one entry matches.
    for (const auto& f : files)
        if (text::iequals(f.name, name)) return &f;
    return nullptr;
}

bool TUpdateManifest::isexec(const std::string& name) const {
    for (const auto& e : exec)
        if (text::iequals(e, name)) return true;
    return false;
}

namespace {

// Splits on runs of whitespace; an all-blank line gives no words.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// A plain file name: nothing that could name another directory.
bool plainname(const std::string& name) {
    // Any leading dot is refused, not just "." and ".."; bytes 0x80 and above pass, so non-ASCII
    // names are allowed.
    if (name.empty() || name == "." || name == ".." || name[0] == '.') return false;
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c == ':' || c < 0x20) return false;
    return true;
}

bool ishex64(const std::string& s) {
    // Exactly 64 hex digits in either case; parsemanifest stores them lowercased.
    if (s.size() != 64) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::optional<TUpdateManifest> refuse(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return std::nullopt;
}

} // namespace

// Blank lines and lines with an unknown first word are skipped, and a trailing CR is dropped; line
// numbers count every line. Exactly one versions line is required. A file line needs a plain name,
// a decimal size that fits uint64 with nothing after it, and a 64-digit hex digest, e.g. size
// "12x" gives "bad size or digest".
std::optional<TUpdateManifest> parsemanifest(const std::string& text, std::string* why) {
    TUpdateManifest m;
    bool haveversions = false;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto w = words(line);
        if (w.empty()) continue;
        const std::string at = "line " + std::to_string(number) + ": ";
        if (w[0] == "versions") {
            if (w.size() < 2 || haveversions) return refuse(why, at + "bad versions line");
            // The first occurrence of "versions" is the first word, since it heads the line;
            // skipping its 8 characters leaves the rest of the line, which is trimmed and split by
            // replyitems.
            m.versions = replyitems(text::trim(line.substr(line.find("versions") + 8)));
            haveversions = true;
        } else if (w[0] == "file") {
            std::uint64_t size = 0;
            if (w.size() != 4 || !plainname(w[1])) return refuse(why, at + "bad file line");
            const auto [end, ec] = std::from_chars(w[2].data(), w[2].data() + w[2].size(), size);
            if (ec != std::errc() || end != w[2].data() + w[2].size() || !ishex64(w[3]))
                return refuse(why, at + "bad size or digest");
            if (m.file(w[1])) return refuse(why, at + w[1] + " listed twice");
            m.files.push_back({w[1], size, text::lower(w[3])});
        } else if (w[0] == "exec") {
            if (w.size() != 2 || !plainname(w[1])) return refuse(why, at + "bad exec line");
            m.exec.push_back(w[1]);
        }
    }
    if (!haveversions) return refuse(why, "no versions line");
    return m;
}

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Text containing "-----BEGIN" is read as a PEM public key of any type; other text is trimmed and
// base64-decoded and must give exactly 32 bytes for a raw Ed25519 key. Any failure gives a null
// key.
Pkey loadkey(const std::string& text) {
    if (text.find("-----BEGIN") != std::string::npos) {
        BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        if (!bio) return nullptr;
        Pkey key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
        BIO_free(bio);
        return key;
    }
    const auto raw = http::base64decode(text::trim(text));
    if (!raw || raw->size() != 32) return nullptr;
    return Pkey(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw->data()), 32));
}

bool fail(std::string* why, const std::string& reason) {
    if (why) *why = reason;
    return false;
}

} // namespace

bool verifysignature(const std::string& data, const std::string& signature,
                     const std::string& publickey, std::string* why) {
    const Pkey key = loadkey(publickey);
    // The type test rejects a PEM key of another algorithm that loadkey accepted.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return fail(why, "no Ed25519 public key");
    const auto sig = http::base64decode(text::trim(signature));
    if (!sig || sig->size() != 64) return fail(why, "the signature is no Ed25519 signature");
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return fail(why, "out of memory");
    // Ed25519 needs the one-shot EVP_DigestVerify with no digest named; the context is freed on
    // both outcomes before the result is reported.
    const bool ok =
        EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok ? true : fail(why, "the signature does not match the manifest");
}
