#include "unit_store.h"

#include "settings.h"

#include <stdexcept>
#include <system_error>

namespace center {

namespace fs = std::filesystem;

namespace {

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (upper(s[i]) != upper(prefix[i])) return false;
    return true;
}

} // namespace

UnitStore::UnitStore(fs::path unitsDir) : root_(std::move(unitsDir)) {}

bool UnitStore::validId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              c == '-'))
            return false;
    return true;
}

fs::path UnitStore::unitDir(const std::string& xmbh, const std::string& xxdm) const {
    if (!validId(xmbh) || !validId(xxdm))
        throw std::invalid_argument("bad project number or unit code");
    return root_ / xmbh / xxdm;
}

long UnitStore::version(const std::string& xmbh, const std::string& xxdm) const {
    const fs::path dir = unitDir(xmbh, xxdm);
    std::lock_guard lock(mutex_);
    return readVersion(dir);
}

long UnitStore::readVersion(const fs::path& dir) const {
    const fs::path file = dir / kVersionFile;
    std::error_code ec;
    if (!fs::exists(file, ec)) return 0;
    std::string text = readFileBytes(file);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("damaged version record " + file.string());
    return std::stol(text);
}

std::optional<CenterCopy> UnitStore::copy(const std::string& xmbh, const std::string& xxdm) const {
    const fs::path file = unitDir(xmbh, xxdm) / kCopyFile;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return CenterCopy{xmbh, file};
}

std::optional<CenterCopy> UnitStore::latestCopy(const std::string& xxdm,
                                                std::string_view projectPrefix) const {
    if (!validId(xxdm)) throw std::invalid_argument("bad unit code");
    std::optional<CenterCopy> best;
    fs::file_time_type bestTime{};
    std::error_code ec;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string xmbh = it->path().filename().string();
        // Only directories this store could have made are looked at.
        if (!validId(xmbh) || !startsWithNoCase(xmbh, projectPrefix)) continue;
        const fs::path file = root_ / xmbh / xxdm / kCopyFile;
        std::error_code fec;
        if (!fs::is_regular_file(file, fec)) continue;
        const auto t = fs::last_write_time(file, fec);
        if (fec) continue;
        if (!best || t > bestTime || (t == bestTime && xmbh > best->xmbh)) {
            best = CenterCopy{xmbh, file};
            bestTime = t;
        }
    }
    return best;
}

long UnitStore::store(const std::string& xmbh, const std::string& xxdm,
                      std::string_view copyBytes) {
    const fs::path dir = unitDir(xmbh, xxdm);
    std::lock_guard lock(mutex_);
    const long next = readVersion(dir) + 1;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw std::runtime_error("cannot create " + dir.string() + ": " + ec.message());
    writeFileAtomic(dir / kCopyFile, copyBytes);
    writeFileAtomic(dir / kVersionFile, std::to_string(next) + "\n");
    return next;
}

} // namespace center
