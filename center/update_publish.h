#pragma once
// Signed update publishing: the center's Ed25519 update key, and the update files it hands out
// with a manifest signed by that key.
//
// UPDATE.MANIFEST (UTF-8, lines ended by "\n"):
//   versions LIST               the version list getVersion.action announces, e.g. xk-1.1;dw-1.0;
//   file NAME SIZE SHA256       one per published update file: bytes and lower-case hex SHA-256
//   exec NAME                   one per entry of UPDATEAPP.ZIP stored with an execute permission
// UPDATE.MANIFEST.SIG holds the Ed25519 signature over the manifest's bytes, base64 on one line.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace center {

inline constexpr const char* kUpdateKeyFile = "update-key"; // in the data directory, 0600
inline constexpr const char* kManifestFile = "UPDATE.MANIFEST";
inline constexpr const char* kSignatureFile = "UPDATE.MANIFEST.SIG";

// The update files download.action hands out, by their canonical names.
const std::vector<std::string>& updateFileNames();

// Creates the update key pair: the private key (PEM, PKCS#8) as DIR/update-key with mode 0600
// and the public key (PEM, SubjectPublicKeyInfo) as `publicFile`. An existing key is never
// replaced: throws std::runtime_error, and nothing is written.
void createUpdateKey(const std::filesystem::path& dataDir, const std::filesystem::path& publicFile);

// Whether `list` is a version list: items NAME-VERSION, each ended by ";", names without
// blanks, ";" or "-", versions decimal numbers ("1", "1.25").
bool validVersionList(std::string_view list);

struct PublishedFile {
    std::string name; // canonical name
    std::uint64_t size = 0;
    std::string sha256; // lower-case hex
};

struct Publication {
    std::string versions;
    std::vector<PublishedFile> files;
    std::vector<std::string> executables; // entries of UPDATEAPP.ZIP marked exec
};

// Publishes the update files found in `sourceDir` (names compared without regard to case):
// copies them into DIR/updates under their canonical names, then writes UPDATE.MANIFEST over
// every update file the folder holds and its signature, and writes the version list (`versions`
// or, when absent, the one DIR/center.ini holds) into center.ini. Files are replaced through a
// temporary file and a rename. Throws std::runtime_error with a readable text (no update key,
// nothing to publish, a version list that is none, an UPDATEAPP.ZIP that is no zip archive …).
Publication publishUpdates(const std::filesystem::path& dataDir,
                           const std::filesystem::path& sourceDir,
                           const std::optional<std::string>& versions);

// The manifest text of a publication.
std::string manifestText(const Publication& p);

// Lower-case hex SHA-256 and size of a file, read in blocks. Throws std::runtime_error.
PublishedFile hashFile(const std::filesystem::path& file);

} // namespace center
