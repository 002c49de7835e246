#pragma once
// A multipart/form-data body read as it streams in: file parts go straight into files of a
// spool directory, small fields into memory. Nothing of a file part is held beyond one block.
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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
};

class Multipart {
public:
    Multipart() = default;
    ~Multipart(); // removes the spooled files
    Multipart(Multipart&&) noexcept;
    Multipart& operator=(Multipart&&) noexcept;
    Multipart(const Multipart&) = delete;
    Multipart& operator=(const Multipart&) = delete;

    // The boundary of a "multipart/form-data; boundary=..." content type; "" when the type is
    // another or the boundary is missing or malformed.
    static std::string boundaryOf(std::string_view contentType);

    // Starts reading a body with this boundary; file parts go into files in `spoolDir`.
    void start(std::string boundary, std::filesystem::path spoolDir);
    // The next bytes of the body. Throws FormError on a malformed body, std::runtime_error
    // when a spool file cannot be written.
    void feed(std::string_view bytes);
    // The body ended: throws FormError unless the closing boundary was seen.
    void finish();

    const std::vector<FilePart>& files() const { return files_; }
    const FilePart* file(const std::string& name) const;
    const std::multimap<std::string, std::string>& fields() const { return fields_; }

    static constexpr std::size_t kMaxParts = 16;
    static constexpr std::size_t kMaxPartHead = 8 * 1024;
    static constexpr std::size_t kMaxFieldBytes = 64 * 1024;

private:
    enum class State { Preamble, AfterDelimiter, PartHead, PartData, Done };
    void beginPart(std::string_view head);
    void partBytes(std::string_view bytes);
    void endPart();
    void clear();

    State state_ = State::Preamble;
    std::string delimiter_; // CRLF "--" boundary
    std::filesystem::path spoolDir_;
    std::string pending_; // bytes not yet known to be data or delimiter
    std::vector<FilePart> files_;
    std::multimap<std::string, std::string> fields_;
    std::size_t parts_ = 0;
    int fd_ = -1;          // the file part being written
    bool inField_ = false; // a field part is being read
    std::string fieldName_;
    std::string fieldValue_;
};

} // namespace center::http
