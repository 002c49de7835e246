#pragma once
// SHA-256 and base64 (OpenSSL's libcrypto), for checking what a transfer delivered.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// An incremental SHA-256.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, std::size_t size);
    // The digest of everything given since construction or the last reset, as 64 lower-case
    // hex digits; the hasher starts over afterwards.
    std::string hexdigest();
    void reset();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The SHA-256 of a file as hex; nothing when it cannot be read.
std::optional<std::string> sha256file(const std::string& path);

// Strict base64 (standard alphabet, padding required, blanks and line breaks skipped);
// nothing for any other text.
std::optional<std::string> base64decode(std::string_view text);
std::string base64encode(std::string_view bytes);

// Lower-case hex of bytes.
std::string tohex(std::string_view bytes);

// The SHA-256 member of a Repr-Digest header ("sha-256=:BASE64:", possibly among other
// algorithms) as hex; nothing when the header has none or it is malformed.
std::optional<std::string> reprdigestsha256(std::string_view header);

} // namespace http
