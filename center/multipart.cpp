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

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The parameters after the first ";" of a header value: name=value or name="value".
std::multimap<std::string, std::string> headerParams(std::string_view value,
                                                     std::string_view& first) {
    std::multimap<std::string, std::string> out;
    const auto semi = value.find(';');
    first = trim(value.substr(0, semi));
    std::size_t i = semi == std::string_view::npos ? value.size() : semi + 1;
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t' || value[i] == ';'))
            ++i;
        const std::size_t eq = value.find('=', i);
        if (eq == std::string_view::npos) break;
        std::string key;
        for (char c : trim(value.substr(i, eq - i)))
            key += text::lowerChar(c);
        i = eq + 1;
        std::string v;
        if (i < value.size() && value[i] == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) ++i;
                v += value[i];
            }
            if (i >= value.size()) throw FormError("unterminated quoted parameter");
            ++i;
        } else {
            const std::size_t end = value.find(';', i);
            v = std::string(trim(value.substr(i, end - i)));
            i = end == std::string_view::npos ? value.size() : end;
        }
        out.emplace(std::move(key), std::move(v));
    }
    return out;
}

bool isBoundaryChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
}

} // namespace

Multipart::~Multipart() {
    clear();
}

Multipart::Multipart(Multipart&& o) noexcept {
    *this = std::move(o);
}

Multipart& Multipart::operator=(Multipart&& o) noexcept {
    if (this == &o) return *this;
    clear();
    state_ = o.state_;
    delimiter_ = std::move(o.delimiter_);
    spoolDir_ = std::move(o.spoolDir_);
    pending_ = std::move(o.pending_);
    files_ = std::move(o.files_);
    fields_ = std::move(o.fields_);
    parts_ = o.parts_;
    fd_ = o.fd_;
    inField_ = o.inField_;
    fieldName_ = std::move(o.fieldName_);
    fieldValue_ = std::move(o.fieldValue_);
    o.fd_ = -1;
    o.files_.clear();
    return *this;
}

void Multipart::clear() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    for (const FilePart& f : files_) {
        std::error_code ec;
        fs::remove(f.path, ec);
    }
    files_.clear();
}

std::string Multipart::boundaryOf(std::string_view contentType) {
    std::string_view type;
    std::multimap<std::string, std::string> params;
    try {
        params = headerParams(contentType, type);
    } catch (const FormError&) {
        return {};
    }
    if (!text::iequals(type, "multipart/form-data")) return {};
    const auto it = params.find("boundary");
    if (it == params.end() || params.count("boundary") != 1) return {};
    const std::string& b = it->second;
    if (b.empty() || b.size() > 70 || b.back() == ' ') return {};
    for (char c : b)
        if (!isBoundaryChar(c)) return {};
    return b;
}

void Multipart::start(std::string boundary, fs::path spoolDir) {
    clear();
    fields_.clear();
    parts_ = 0;
    inField_ = false;
    delimiter_ = "\r\n--" + boundary;
    spoolDir_ = std::move(spoolDir);
    // The first delimiter opens the body without a line break before it.
    pending_ = "\r\n";
    state_ = State::Preamble;
}

const FilePart* Multipart::file(const std::string& name) const {
    for (const FilePart& f : files_)
        if (f.name == name) return &f;
    return nullptr;
}

void Multipart::feed(std::string_view bytes) {
    pending_.append(bytes);
    while (true) {
        switch (state_) {
        case State::Preamble: {
            const auto at = pending_.find(delimiter_);
            if (at == std::string::npos) {
                if (pending_.size() >= delimiter_.size())
                    pending_.erase(0, pending_.size() - (delimiter_.size() - 1));
                return;
            }
            pending_.erase(0, at + delimiter_.size());
            state_ = State::AfterDelimiter;
            break;
        }
        case State::AfterDelimiter: {
            if (pending_.size() < 2) return;
            if (pending_.compare(0, 2, "--") == 0) {
                state_ = State::Done;
                break;
            }
            const auto eol = pending_.find("\r\n");
            if (eol == std::string::npos) {
                if (pending_.size() > 256) throw FormError("malformed boundary line");
                return;
            }
            for (std::size_t i = 0; i < eol; ++i)
                if (pending_[i] != ' ' && pending_[i] != '\t')
                    throw FormError("malformed boundary line");
            pending_.erase(0, eol + 2);
            state_ = State::PartHead;
            break;
        }
        case State::PartHead: {
            if (pending_.compare(0, 2, "\r\n") == 0) throw FormError("a part without a name");
            const auto end = pending_.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (pending_.size() > kMaxPartHead) throw FormError("part head too large");
                return;
            }
            beginPart(std::string_view(pending_).substr(0, end));
            pending_.erase(0, end + 4);
            state_ = State::PartData;
            break;
        }
        case State::PartData: {
            const auto at = pending_.find(delimiter_);
            if (at == std::string::npos) {
                // The last bytes may be the beginning of a delimiter: keep them.
                const std::size_t keep = delimiter_.size() - 1;
                if (pending_.size() > keep) {
                    partBytes(std::string_view(pending_).substr(0, pending_.size() - keep));
                    pending_.erase(0, pending_.size() - keep);
                }
                return;
            }
            partBytes(std::string_view(pending_).substr(0, at));
            pending_.erase(0, at + delimiter_.size());
            endPart();
            state_ = State::AfterDelimiter;
            break;
        }
        case State::Done:
            pending_.clear(); // the epilogue means nothing
            return;
        }
    }
}

void Multipart::finish() {
    if (state_ != State::Done) throw FormError("the form ends before its closing boundary");
}

void Multipart::beginPart(std::string_view head) {
    if (++parts_ > kMaxParts) throw FormError("too many parts");
    std::string name, filename, type;
    bool named = false, isFile = false;
    while (!head.empty()) {
        const auto eol = head.find("\r\n");
        const std::string_view line = head.substr(0, eol);
        head = eol == std::string_view::npos ? std::string_view{} : head.substr(eol + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) throw FormError("malformed part header");
        const std::string_view key = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (text::iequals(key, "Content-Disposition")) {
            std::string_view disposition;
            const auto params = headerParams(value, disposition);
            if (!text::iequals(disposition, "form-data")) throw FormError("part is not form-data");
            if (auto it = params.find("name"); it != params.end()) {
                name = it->second;
                named = true;
            }
            if (auto it = params.find("filename"); it != params.end()) {
                filename = it->second;
                isFile = true;
            }
        } else if (text::iequals(key, "Content-Type")) {
            type = std::string(value);
        }
    }
    if (!named || name.empty()) throw FormError("a part without a name");
    if (!isFile) {
        inField_ = true;
        fieldName_ = std::move(name);
        fieldValue_.clear();
        return;
    }
    std::string tmpl = (spoolDir_ / "upload-XXXXXX").string();
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot create a spool file in " + spoolDir_.string() + ": " +
                                 std::strerror(errno));
    fd_ = fd;
    files_.push_back(FilePart{std::move(name), std::move(filename), std::move(type), tmpl, 0});
}

void Multipart::partBytes(std::string_view bytes) {
    if (inField_) {
        if (fieldValue_.size() + bytes.size() > kMaxFieldBytes)
            throw FormError("form field too large");
        fieldValue_.append(bytes);
        return;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            throw std::runtime_error("cannot write " + files_.back().path.string() + ": " +
                                     std::strerror(errno));
        files_.back().size += static_cast<std::uint64_t>(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Multipart::endPart() {
    if (inField_) {
        fields_.emplace(std::move(fieldName_), std::move(fieldValue_));
        inField_ = false;
        return;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throw std::runtime_error("cannot write " + files_.back().path.string() + ": " +
                                 std::strerror(errno));
}

} // namespace center::http
