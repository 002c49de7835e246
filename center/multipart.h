#pragma once
// The parts of a multipart/form-data body as the library's post processor hands them over,
// piece by piece: file parts go straight into files of a spool directory, small fields into
// memory. Nothing of a file part is held beyond the piece being written.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "digest.h"

namespace center::http {

class FormError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FilePart {
    std::string name;           // the form field
    std::string filename;       // as the client named it; never used as a path
    std::string contentType;    // as sent, "" when none
    std::filesystem::path path; // the spooled bytes
    std::uint64_t size = 0;
    std::string sha256; // lower-case hex of the bytes, once the part is complete
};

class Multipart {
public:
    Multipart() = default;
    ~Multipart(); // removes the spooled files
    Multipart(Multipart&&) noexcept;
    Multipart& operator=(Multipart&&) noexcept;
    Multipart(const Multipart&) = delete;
    Multipart& operator=(const Multipart&) = delete;

    // Whether a content type is "multipart/form-data" with a boundary.
    static bool isFormType(std::string_view contentType);

    // File parts go into files in `spoolDir`.
    void start(std::filesystem::path spoolDir);
    // The next piece of a part: `key` the field name (null when the part has none),
    // `filename` null for a plain field, `offset` where the piece lies in the part's value. A
    // piece at offset 0 after bytes of another part, or of another name, begins a new part.
    // Throws FormError on a form this center does not take (a part without a name, too many
    // parts, a field too large), std::runtime_error when a spool file cannot be written.
    void piece(const char* key, const char* filename, const char* contentType,
               std::string_view data, std::uint64_t offset);
    // The body has ended; closes the last spool file.
    void finish();

    const std::vector<FilePart>& files() const { return files_; }
    const FilePart* file(const std::string& name) const;
    const std::multimap<std::string, std::string>& fields() const { return fields_; }

    static constexpr std::size_t kMaxParts = 16;
    static constexpr std::size_t kMaxFieldBytes = 64 * 1024;

private:
    void endPart();
    void clear();

    std::filesystem::path spoolDir_;
    std::vector<FilePart> files_;
    std::multimap<std::string, std::string> fields_;
    std::size_t parts_ = 0;
    bool open_ = false;     // a part is being received
    bool isFile_ = false;   // ... and it is a file part
    std::uint64_t got_ = 0; // its bytes so far
    std::string key_, filename_;
    std::string fieldValue_;
    int fd_ = -1; // the file part being written
    std::unique_ptr<Sha256> digest_; // of the file part being written
};

} // namespace center::http
