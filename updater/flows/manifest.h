#pragma once
// The signed description of an update. The center publishes UPDATE.MANIFEST, text lines
//   versions LIST            the versions of this publication ("xk-1.6;dw-1.2;")
//   file NAME SIZE SHA256    one published file: its size in bytes and SHA-256 (hex)
//   exec NAME                an entry of UPDATEAPP.ZIP installed as a program
// and UPDATE.MANIFEST.SIG, the Ed25519 signature of the manifest's bytes in base64. The
// installation carries the center's public key; nothing is installed that the signed manifest
// does not vouch for.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TManifestFile {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256; // lower-case hex
};

struct TUpdateManifest {
    std::vector<std::pair<std::string, std::string>> versions; // (program type, version)
    std::vector<TManifestFile> files;
    std::vector<std::string> exec;

    // The file of that name (compared without regard to case); nullptr when not listed.
    const TManifestFile* file(const std::string& name) const;
    bool isexec(const std::string& name) const;
};

// Reads a manifest. Lines end in LF (a CR before it is dropped); empty lines and lines of
// other keywords are skipped. Nothing (with the reason) when a line of the three kinds is
// malformed, a file is listed twice or the versions line is missing.
std::optional<TUpdateManifest> parsemanifest(const std::string& text, std::string* why = nullptr);

// True when `signature` (base64) is a valid Ed25519 signature of `data` by `publickey`: a PEM
// public key ("-----BEGIN PUBLIC KEY-----") or the base64 of the 32 raw key bytes.
bool verifysignature(const std::string& data, const std::string& signature,
                     const std::string& publickey, std::string* why = nullptr);
