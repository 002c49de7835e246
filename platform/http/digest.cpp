/*
 * Hashes and encodes bytes so a transfer's result can be checked. Sha256 wraps an OpenSSL digest
 * context, and sha256file streams a file through it. tohex turns raw digests into lower-case text.
 * reprdigestsha256 pulls the base64 SHA-256 out of a Repr-Digest header and returns it as the same
 * hex that hexdigest produces, so the two can be compared as strings.
 */
#include "http/digest.h"
#include "text/textutil.h"

#include <openssl/evp.h>

#include <cstdio>
#include <stdexcept>

namespace http {

// Keeps the OpenSSL context out of the header; it is allocated when Impl is built and freed with
// it.
struct Sha256::Impl {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : d(std::make_unique<Impl>()) {
    // Throwing here still destroys d, because the member is already fully constructed.
    if (!d->ctx) throw std::bad_alloc();
    reset();
}

Sha256::~Sha256() = default;

void Sha256::reset() {
    if (EVP_DigestInit_ex(d->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

void Sha256::update(const void* data, std::size_t size) {
    // Zero-length input is skipped, so no call is made with a possibly null pointer.
    if (size) EVP_DigestUpdate(d->ctx, data, size);
}

std::string Sha256::hexdigest() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // Finalizing ends the context's use, so reset() straight after lets the same object start a
    // new digest.
    EVP_DigestFinal_ex(d->ctx, md, &len);
    reset();
    return tohex(std::string_view(reinterpret_cast<const char*>(md), len));
}

std::optional<std::string> sha256file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    Sha256 hash;
    char buf[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        hash.update(buf, n);
    // A zero from fread means either end of file or an error; ferror tells them apart, and an
    // error gives nothing rather than the digest of a partial read.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return hash.hexdigest();
}

std::string tohex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string base64encode(std::string_view bytes) {
    // Room for four characters per started group of three bytes, plus the terminator that
    // EVP_EncodeBlock writes: 5 bytes give 4*2+1 = 9, and the returned length of 8 trims the
    // string to its text.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> base64decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string symbols;
    for (char c : text)
        if (!text::isBlank(c)) symbols += c;
    // After blanks are dropped, the text must form whole groups of four; an empty text passes and
    // gives an empty string.
    if (symbols.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < symbols.size(); i += 4) {
        const bool last = i + 4 == symbols.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = symbols[i + k];
            if (c == '=') {
                // Padding only at the very end, and only in the last two places.
                if (!last || k < 2) return std::nullopt;
                v[k] = 0;
                ++pad;
            } else {
                if (pad) return std::nullopt;
                v[k] = value(c);
                if (v[k] < 0) return std::nullopt;
            }
        }
        // Four 6-bit values make 24 bits, with padded places counted as zero; one '=' drops the
        // last byte and two drop the last two.
        const unsigned triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((triple >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((triple >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(triple & 0xFF);
    }
    return out;
}

std::optional<std::string> reprdigestsha256(std::string_view header) {
    // A structured-field dictionary: members "key=:base64:" separated by commas.
    while (!header.empty()) {
        const auto comma = header.find(',');
        const std::string member = text::trim(header.substr(0, comma));
        header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
        const auto eq = member.find('=');
        // Only the first member keyed sha-256 counts, and other algorithms are skipped; a
        // malformed sha-256 value gives nothing instead of searching further.
        if (eq == std::string::npos || !text::iequals(text::trim(member.substr(0, eq)), "sha-256"))
            continue;
        const std::string value = text::trim(member.substr(eq + 1));
        if (value.size() < 2 || value.front() != ':' || value.back() != ':') return std::nullopt;
        const auto bytes = base64decode(value.substr(1, value.size() - 2));
        // A SHA-256 digest is 32 bytes, so any other length is rejected; the result is 64 hex
        // digits.
        if (!bytes || bytes->size() != 32) return std::nullopt;
        return tohex(*bytes);
    }
    return std::nullopt;
}

} // namespace http
