#pragma once
// What the center keeps per unit and project: the current version number and the center
// copy of the last accepted submission, under units/<xmbh>/<xxdm>/.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace center {

struct CenterCopy {
    std::string xmbh;           // project the copy belongs to
    std::filesystem::path file; // the zip on disk
};

class UnitStore {
public:
    explicit UnitStore(std::filesystem::path unitsDir);

    // Project numbers and unit codes are 1 to 64 letters, digits or "-"; anything else is
    // refused before it comes near a path.
    static bool validId(std::string_view id);

    // The unit's current version number for the project; 0 when it never submitted.
    // Throws std::invalid_argument for a bad id, std::runtime_error for a damaged record.
    long version(const std::string& xmbh, const std::string& xxdm) const;

    // The center copy of one project, when there is one.
    std::optional<CenterCopy> copy(const std::string& xmbh, const std::string& xxdm) const;
    // The most recently stored copy of the unit among projects whose number begins with
    // `projectPrefix` (letters compared without regard to case; empty: every project).
    std::optional<CenterCopy> latestCopy(const std::string& xxdm,
                                         std::string_view projectPrefix) const;

    // Stores a new center copy and raises the version number by one; returns the new number.
    // Copy and number are each replaced atomically.
    long store(const std::string& xmbh, const std::string& xxdm, std::string_view copyBytes);

    static constexpr const char* kCopyFile = "center.zip";
    static constexpr const char* kVersionFile = "bbh";

private:
    std::filesystem::path unitDir(const std::string& xmbh, const std::string& xxdm) const;
    long readVersion(const std::filesystem::path& dir) const; // caller holds mutex_

    std::filesystem::path root_;
    mutable std::mutex mutex_;
};

} // namespace center
