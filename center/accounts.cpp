/*
 * Keeps each unit's password as a salted PBKDF2-HMAC-SHA256 hash in a text file, one
 * colon-separated line per account, and checks passwords against it. Every public call reads the
 * whole file through load while holding the mutex. The writers then rewrite every entry through
 * save, so the file, not memory, carries the state from one call to the next. makeEntry draws a
 * fresh salt for each password it hashes, and verify hashes even for an unknown code, so both
 * cases take the same work. The hex helpers turn the raw salt and hash bytes into the file's text
 * and back again.
 */
#include "accounts.h"

#include "settings.h"

#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace center {

namespace {

// This count applies to new entries only. Each stored line keeps its own count, so changing it
// leaves existing hashes checkable.
constexpr unsigned kIterations = 100000;
constexpr std::size_t kSaltBytes = 16;
// load refuses any stored hash whose length differs from this value, so changing it makes every
// existing line unreadable.
constexpr std::size_t kHashBytes = 32;
// The second field of a line must equal this tag exactly, or the line is skipped.
constexpr const char* kScheme = "pbkdf2-sha256";

// Each byte becomes two upper-case digits, high nibble first: the byte 0xA7 becomes "A7".
std::string toHex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Accepts either letter case but needs an even length. "a7" and "A7" both give 0xA7, while "A" or
// "G0" return false. Because out is cleared first, a failed call may leave part of a result in it.
bool fromHex(std::string_view hex, std::string& out) {
    if (hex.size() % 2) return false;
    auto nibble = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Throws rather than return when OpenSSL's generator cannot supply the bytes.
std::string randomBytes(std::size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("no random bytes available");
    return out;
}

// Always yields kHashBytes of output. load caps a stored count at seven digits, so the cast of
// iterations to int cannot overflow.
std::string derive(std::string_view password, std::string_view salt, unsigned iterations) {
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("password hashing failed");
    return out;
}

// Splits at every colon and keeps empty fields: "a::b" gives "a", "", "b", and a line without a
// colon gives one part. The views point into the caller's buffer, so that string must outlive
// them.
std::vector<std::string_view> splitColons(std::string_view line) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto p = line.find(':');
        parts.push_back(line.substr(0, p));
        if (p == std::string_view::npos) break;
        line.remove_prefix(p + 1);
    }
    return parts;
}

} // namespace

std::string randomHex(std::size_t bytes) {
    return toHex(randomBytes(bytes));
}

AccountStore::AccountStore(std::filesystem::path file) : file_(std::move(file)) {}

// The allowed characters never include a colon, so a valid code cannot break the file's field
// layout.
bool AccountStore::validCode(std::string_view code) {
    if (code.empty() || code.size() > 32) return false;
    for (char c : code)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    return true;
}

// Every call draws a new salt, so storing the same password twice gives two different hashes.
AccountStore::Entry AccountStore::makeEntry(std::string_view password) {
    Entry e;
    e.iterations = kIterations;
    e.salt = randomBytes(kSaltBytes);
    e.hash = derive(password, e.salt, e.iterations);
    return e;
}

// One account a line: code:pbkdf2-sha256:iterations:salt-hex:hash-hex. Lines that do not
// read as such are skipped (and reported), so one damaged line locks out one unit only.
std::map<std::string, AccountStore::Entry> AccountStore::load() const {
    std::map<std::string, Entry> entries;
    std::string text;
    try {
        // A file that cannot be read counts as having no accounts, so the first setPassword
        // creates it.
        text = readFileBytes(file_);
    } catch (const std::exception&) {
        return entries;
    }
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // Drops a trailing CR, so a file saved with CRLF line endings still parses.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines and lines starting with '#' are skipped without the warning that malformed
        // lines get.
        if (line.empty() || line[0] == '#') continue;
        const auto f = splitColons(line);
        Entry e;
        // The iteration field must be 1 to 7 digits, which keeps stoul from overflowing. The salt
        // must decode to at least one byte, and the hash to exactly kHashBytes.
        bool ok = f.size() == 5 && validCode(f[0]) && f[1] == kScheme && !f[2].empty() &&
                  f[2].size() <= 7 && f[2].find_first_not_of("0123456789") == std::string::npos &&
                  fromHex(f[3], e.salt) && fromHex(f[4], e.hash) && !e.salt.empty() &&
                  e.hash.size() == kHashBytes;
        if (ok) {
            e.iterations = static_cast<unsigned>(std::stoul(std::string(f[2])));
            // A stored count of 0 makes the line malformed.
            ok = e.iterations > 0;
        }
        if (!ok) {
            std::cerr << "center: " << file_.string() << " line " << lineNo
                      << " is not an account entry, skipped\n";
            continue;
        }
        // When the same code appears on two lines, the later line wins.
        entries[std::string(f[0])] = std::move(e);
    }
    return entries;
}

// The file is rebuilt from the map, sorted by code, so comment lines and skipped lines are not
// carried into it.
void AccountStore::save(const std::map<std::string, Entry>& entries) const {
    std::string text;
    for (const auto& [code, e] : entries)
        text += code + ":" + kScheme + ":" + std::to_string(e.iterations) + ":" + toHex(e.salt) +
                ":" + toHex(e.hash) + "\n";
    writeFileAtomic(file_, text, 0600);
}

void AccountStore::setPassword(const std::string& code, std::string_view password) {
    if (!validCode(code)) throw std::invalid_argument("a unit code is 1 to 32 letters or digits");
    if (password.empty()) throw std::invalid_argument("the password is empty");
    // The lock covers both load and save, so two writers in this process cannot each load the old
    // file and lose the other's change.
    std::lock_guard lock(mutex_);
    auto entries = load();
    entries[code] = makeEntry(password);
    save(entries);
}

bool AccountStore::addIfMissing(const std::string& code, std::string_view password) {
    if (!validCode(code)) throw std::invalid_argument("a unit code is 1 to 32 letters or digits");
    if (password.empty()) throw std::invalid_argument("the password is empty");
    std::lock_guard lock(mutex_);
    auto entries = load();
    // An existing account is left as it is, and the file is not written.
    if (entries.count(code)) return false;
    entries[code] = makeEntry(password);
    save(entries);
    return true;
}

bool AccountStore::contains(const std::string& code) const {
    std::lock_guard lock(mutex_);
    return load().count(code) > 0;
}

bool AccountStore::verify(const std::string& code, std::string_view password) const {
    std::map<std::string, Entry> entries;
    {
        // The lock is held only while reading. The slow hashing below runs unlocked, so concurrent
        // checks do not queue behind it.
        std::lock_guard lock(mutex_);
        entries = load();
    }
    const auto it = entries.find(code);
    // An unknown code is hashed against a throw-away salt so that its answer takes as long
    // as a wrong password's.
    static const std::string dummySalt = randomBytes(kSaltBytes);
    const Entry* e = it == entries.end() ? nullptr : &it->second;
    const std::string got =
        derive(password, e ? e->salt : dummySalt, e ? e->iterations : kIterations);
    // For an unknown code, got is compared with itself. Only e != nullptr then makes the answer
    // false, yet both paths still run one derive and one comparison.
    const std::string& want = e ? e->hash : got;
    const bool same = CRYPTO_memcmp(got.data(), want.data(), kHashBytes) == 0;
    return e != nullptr && same;
}

} // namespace center
