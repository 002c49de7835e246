#pragma once
// SHA-256 and base64 over OpenSSL's libcrypto, as the center's files and replies use them.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace center {

// A SHA-256 computed piece by piece.
class Sha256 {
public:
    Sha256();
    void update(std::string_view bytes);
    // Lower-case hex of what was given; the object is spent afterwards.
    std::string hex();

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

struct FileDigest {
    std::uint64_t size = 0;
    std::string sha256; // lower-case hex
};

// Reads the open file `fd` from its start to its end (pread, so its position is left alone)
// and, when `copyTo` is a descriptor, writes every block there too. Throws std::runtime_error.
FileDigest digestFile(int fd, int copyTo = -1);

// Base64 (standard alphabet, padded, one line) and the bytes of a hex text.
std::string base64(std::string_view bytes);
std::string bytesOfHex(std::string_view hex);

} // namespace center
