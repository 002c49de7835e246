/*
 * Keeps, under the units directory, each unit's numbered center copies per project and a one-file
 * commit record naming the last accepted number and its package hash. submit takes a per-directory
 * mutex from lockOf, reads the record through readRecord, and answers Repeated or Conflict;
 * otherwise it has the caller write the next copy, renames it into place, and only then replaces
 * the record. copy, nextNumber and latestCopy read the same record. Every path goes through
 * unitDir, which refuses ids that fail validId.
 */
#include "unit_store.h"

#include "settings.h"
#include "text/textutil.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace center {

namespace fs = std::filesystem;

UnitStore::UnitStore(fs::path unitsDir) : root_(std::move(unitsDir)) {}

bool UnitStore::validId(std::string_view id) {
    // Only ASCII letters, digits and "-" pass, so ".", ".." and "/" are refused and a valid id
    // names exactly one directory level; "AB-12" passes, "a_b" does not.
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

UnitStore::Record UnitStore::readRecord(const fs::path& dir) {
    const fs::path file = dir / kRecordFile;
    std::error_code ec;
    // A missing record reads as last 0 with no hash, so nextNumber gives 1; a failing existence
    // check reads the same way.
    if (!fs::exists(file, ec)) return {};
    const std::string text = readFileBytes(file);
    const auto nl = text.find('\n');
    const std::string number = text::trim(text.substr(0, nl));
    // Nine digits at most keep stol inside even a 32-bit long, since 999999999 fits; a first line
    // of "12" gives last 12.
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos)
        throw std::runtime_error("damaged version record " + file.string());
    Record r;
    r.last = std::stol(number);
    // A one-line record leaves the hash empty, and submit never treats an empty hash as a repeat.
    if (nl != std::string::npos) r.sha256 = text::trim(text.substr(nl + 1));
    return r;
}

long UnitStore::nextNumber(const std::string& xmbh, const std::string& xxdm) const {
    return readRecord(unitDir(xmbh, xxdm)).last + 1;
}

std::optional<CenterCopy> UnitStore::copy(const std::string& xmbh, const std::string& xxdm) const {
    const fs::path dir = unitDir(xmbh, xxdm);
    const Record r = readRecord(dir);
    if (r.last <= 0) return std::nullopt;
    const fs::path file = dir / kCopiesDir / (std::to_string(r.last) + ".zip");
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    return CenterCopy{xmbh, file, r.last};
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
        if (!validId(xmbh) || !text::istartsWith(xmbh, projectPrefix)) continue;
        std::optional<CenterCopy> c;
        try {
            c = copy(xmbh, xxdm);
        } catch (const std::runtime_error&) {
            continue; // a damaged record hides that project only
        }
        if (!c) continue;
        std::error_code fec;
        // The record is replaced when a submission is accepted: its time is the acceptance's.
        const auto t = fs::last_write_time(root_ / xmbh / xxdm / kRecordFile, fec);
        if (fec) continue;
        // Equal times go to the greater project name, so the result does not hang on directory
        // order: "P1" and "P2" written at the same time give "P2".
        if (!best || t > bestTime || (t == bestTime && xmbh > best->xmbh)) {
            best = c;
            bestTime = t;
        }
    }
    return best;
}

// Mutexes are made on first use and never erased, so the returned reference stays valid after
// locksMutex_ is released.
std::mutex& UnitStore::lockOf(const fs::path& dir) {
    std::lock_guard lock(locksMutex_);
    auto& m = locks_[dir.string()];
    if (!m) m = std::make_unique<std::mutex>();
    return *m;
}

UnitStore::Result UnitStore::submit(const std::string& xmbh, const std::string& xxdm,
                                    const std::string& sha256, std::optional<long> declared,
                                    const std::function<void(const fs::path&, long)>& writeCopy) {
    const fs::path dir = unitDir(xmbh, xxdm);
    std::lock_guard unitLock(lockOf(dir));
    const Record r = readRecord(dir);
    // A retry of an accepted submission (its reply was lost) is answered as it was.
    if (declared && *declared == r.last && r.last > 0 && !sha256.empty() && sha256 == r.sha256)
        return {Outcome::Repeated, r.last};
    const long next = r.last + 1;
    // Example: with last 4, a declared 7 gives Conflict with 5, and no declared number is accepted
    // as 5.
    if (declared && *declared != next) return {Outcome::Conflict, next};

    const fs::path copies = dir / kCopiesDir;
    std::error_code ec;
    fs::create_directories(copies, ec);
    if (ec) throw std::runtime_error("cannot create " + copies.string() + ": " + ec.message());
    const fs::path part = copies / (std::to_string(next) + ".zip.part");
    const fs::path copyFile = copies / (std::to_string(next) + ".zip");
    try {
        writeCopy(part, next);
        // If the record write below then throws, the record keeps the old number, so the next
        // submission takes this number again and its rename replaces this copy.
        fs::rename(part, copyFile);
    } catch (...) {
        // The error_code overload keeps a failed cleanup from replacing the exception being
        // rethrown.
        fs::remove(part, ec);
        throw;
    }
    // The commit: a reader sees the old number with its copy, or the new one with its copy.
    writeFileAtomic(dir / kRecordFile, std::to_string(next) + "\n" + sha256 + "\n");
    return {Outcome::Accepted, next};
}

} // namespace center
