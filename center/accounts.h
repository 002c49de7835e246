#pragma once
// Unit accounts of the center: unit code -> salted password hash (PBKDF2-HMAC-SHA256).
// The clear password is never stored. The file is read on every check, so a password set
// with `center --set-password` while the server runs takes effect at once.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace center {

class AccountStore {
public:
    explicit AccountStore(std::filesystem::path file);

    // Unit codes are letters and digits only (they also name directories of the store).
    static bool validCode(std::string_view code);

    // Creates or replaces the account. Throws std::invalid_argument for a bad code or an
    // empty password, std::runtime_error when the file cannot be written.
    void setPassword(const std::string& code, std::string_view password);
    // Creates the account only when it does not exist yet; returns whether it did.
    bool addIfMissing(const std::string& code, std::string_view password);

    bool contains(const std::string& code) const;
    // Whether `code` is an account whose password is `password`. An unknown code costs the
    // same hashing work as a known one, and hashes are compared in constant time.
    bool verify(const std::string& code, std::string_view password) const;

private:
    struct Entry {
        unsigned iterations = 0;
        std::string salt; // raw bytes
        std::string hash; // raw bytes
    };
    std::map<std::string, Entry> load() const;
    void save(const std::map<std::string, Entry>& entries) const;
    static Entry makeEntry(std::string_view password);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
};

// `bytes` random bytes from the system's generator, as upper-case hex.
std::string randomHex(std::size_t bytes);

} // namespace center
