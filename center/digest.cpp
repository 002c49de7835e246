/*
 * Incremental SHA-256 over libcrypto's EVP interface, a whole-file digest built on it that can
 * copy the bytes elsewhere while hashing them, and the base64 and hex-to-bytes helpers the
 * center's headers need.
 */
#include "digest.h"

#include <cerrno>
#include <stdexcept>
#include <vector>

#include <unistd.h>

#include <openssl/evp.h>

namespace center {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
}

std::string Sha256::hex() {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_.get(), d, &n);
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Each byte gives two digits, high nibble first: 0x3f becomes "3f", so SHA-256's 32 bytes make
    // 64 characters.
    for (unsigned int i = 0; i < n; ++i) {
        out += digits[d[i] >> 4];
        out += digits[d[i] & 15];
    }
    return out;
}

FileDigest digestFile(int fd, int copyTo) {
    Sha256 sha;
    std::vector<char> block(1 << 16);
    FileDigest out;
    while (true) {
        // The offset is the running total, not the descriptor's position, so the caller's position
        // is left alone.
        const ssize_t n = ::pread(fd, block.data(), block.size(), static_cast<off_t>(out.size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error("cannot read a file");
        if (n == 0) break;
        sha.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
        for (ssize_t done = 0; copyTo >= 0 && done < n;) {
            const ssize_t w = ::write(copyTo, block.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) throw std::runtime_error("cannot write a copy");
            done += w;
        }
        out.size += static_cast<std::uint64_t>(n);
    }
    out.sha256 = sha.hex();
    return out;
}

std::string base64(std::string_view bytes) {
    // Four characters per started group of three bytes plus the NUL that EVP_EncodeBlock writes: 5
    // bytes reserve 9, and the resize keeps the 8 it reports.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string bytesOfHex(std::string_view hex) {
    auto nibble = [](char c) {
        return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    };
    std::string out;
    // An odd final digit is dropped: "abc" gives the single byte 0xab.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1]));
    return out;
}

} // namespace center
