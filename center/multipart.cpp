/*
 * Collects a multipart/form-data body from a post processor that delivers each part in pieces.
 * piece decides from the key, filename and offset whether a piece continues the open part or
 * starts a new one. endPart closes the open part, turning a field's buffered text into a fields_
 * entry or a file part's running hash into its sha256. File parts go to unique spool files and are
 * listed in files_ as soon as they open, so clear, run by start, move assignment and the
 * destructor, removes them even after a failure.
 */
#include "multipart.h"

#include "text/textutil.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace center::http {

namespace fs = std::filesystem;

Multipart::~Multipart() {
    clear();
}

// Members start at their defaults (fd_ -1, no files) before the assignment, so its clear() has
// nothing to close or remove.
Multipart::Multipart(Multipart&& o) noexcept {
    *this = std::move(o);
}

Multipart& Multipart::operator=(Multipart&& o) noexcept {
    if (this == &o) return *this;
    clear();
    spoolDir_ = std::move(o.spoolDir_);
    files_ = std::move(o.files_);
    fields_ = std::move(o.fields_);
    parts_ = o.parts_;
    open_ = o.open_;
    isFile_ = o.isFile_;
    got_ = o.got_;
    key_ = std::move(o.key_);
    filename_ = std::move(o.filename_);
    fieldValue_ = std::move(o.fieldValue_);
    fd_ = o.fd_;
    // The source gives up its descriptor and its file list so its destructor neither closes nor
    // deletes what this object now owns.
    o.fd_ = -1;
    digest_ = std::move(o.digest_);
    o.files_.clear();
    o.open_ = false;
    return *this;
}

bool Multipart::isFormType(std::string_view contentType) {
    const std::string_view type = "multipart/form-data";
    while (!contentType.empty() && (contentType.front() == ' ' || contentType.front() == '\t'))
        contentType.remove_prefix(1);
    if (contentType.size() < type.size() ||
        !text::iequals(contentType.substr(0, type.size()), type))
        return false;
    // boundary= may appear anywhere after the type, in any case.
    return text::lower(contentType).find("boundary=") != std::string::npos;
}

void Multipart::start(fs::path spoolDir) {
    clear();
    spoolDir_ = std::move(spoolDir);
}

const FilePart* Multipart::file(const std::string& name) const {
    for (const FilePart& f : files_)
        if (f.name == name) return &f;
    return nullptr;
}

void Multipart::piece(const char* key, const char* filename, const char* contentType,
                      std::string_view data, std::uint64_t offset) {
    if (!key) throw FormError("a form part has no name");
    // Example: part a arrives at offsets 0 and 10; a piece at offset 0 with got_ already 10 opens
    // a new part even under the same name, while an empty first piece leaves got_ at 0, so the
    // next piece at 0 continues it.
    const bool fresh = !open_ || (offset == 0 && (got_ > 0 || key_ != key ||
                                                  filename_ != (filename ? filename : "") ||
                                                  isFile_ != (filename != nullptr)));
    if (fresh) {
        endPart();
        // Counted when a part opens, so the 17th part throws.
        if (++parts_ > kMaxParts) throw FormError("the form has too many parts");
        open_ = true;
        isFile_ = filename != nullptr;
        key_ = key;
        filename_ = filename ? filename : "";
        got_ = 0;
        if (isFile_) {
            std::string tmpl = (spoolDir_ / "upload-XXXXXX").string();
            // mkostemp replaces the X's in tmpl, which becomes the part's path; the part is listed
            // at once so clear removes the file if a later piece fails.
            fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
            if (fd_ < 0)
                throw std::runtime_error(std::string("cannot spool an upload: ") +
                                         std::strerror(errno));
            files_.push_back(FilePart{key_, filename_, contentType ? contentType : "", tmpl, 0, {}});
            digest_ = std::make_unique<Sha256>();
        }
    }
    // Pieces must arrive in order, with no gap or overlap.
    if (offset != got_) throw FormError("a form part arrived out of order");
    got_ += data.size();
    if (!isFile_) {
        if (fieldValue_.size() + data.size() > kMaxFieldBytes)
            throw FormError("a form field is too large");
        fieldValue_.append(data);
        return;
    }
    digest_->update(data);
    // Retries on EINTR and carries on after partial writes.
    while (!data.empty()) {
        const ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw std::runtime_error(std::string("cannot spool an upload: ") +
                                     std::strerror(errno));
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    files_.back().size = got_;
}

void Multipart::endPart() {
    if (!open_) return;
    if (isFile_) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (digest_) files_.back().sha256 = digest_->hex();
        digest_.reset();
    } else {
        // The multimap keeps every value of a repeated field name.
        fields_.emplace(key_, std::move(fieldValue_));
        fieldValue_.clear();
    }
    open_ = false;
}

void Multipart::finish() {
    endPart();
}

void Multipart::clear() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    std::error_code ec;
    // Removal errors are ignored so clearing does not throw.
    for (const FilePart& f : files_)
        fs::remove(f.path, ec);
    files_.clear();
    fields_.clear();
    parts_ = 0;
    open_ = false;
    got_ = 0;
    fieldValue_.clear();
}

} // namespace center::http
