#pragma once
// What the center keeps per unit and project, under units/<xmbh>/<xxdm>/:
//
//   copies/<n>.zip   the center copy of the submission numbered n (earlier ones stay)
//   bbh              the commit record: the number of the last accepted submission and the
//                    SHA-256 of its package, one a line; replaced last, atomically
//
// The number a unit's next accepted submission carries is one above the last (1 for the first).
// Submissions of one unit are taken one at a time (one lock per unit), so concurrent uploads get
// consecutive numbers, each matching its copy.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace center {

struct CenterCopy {
    std::string xmbh;           // project the copy belongs to
    std::filesystem::path file; // the zip on disk
    long number = 0;
};

class UnitStore {
public:
    explicit UnitStore(std::filesystem::path unitsDir);

    // Project numbers and unit codes are 1 to 64 letters, digits or "-"; anything else is
    // refused before it comes near a path.
    static bool validId(std::string_view id);

    // The number the unit's next accepted submission of the project carries (1 when it never
    // submitted). Throws std::invalid_argument for a bad id, std::runtime_error for a damaged
    // record.
    long nextNumber(const std::string& xmbh, const std::string& xxdm) const;

    // The center copy of the unit's last accepted submission of one project, when there is one.
    std::optional<CenterCopy> copy(const std::string& xmbh, const std::string& xxdm) const;
    // The most recently accepted copy of the unit among projects whose number begins with
    // `projectPrefix` (letters compared without regard to case; empty: every project).
    std::optional<CenterCopy> latestCopy(const std::string& xxdm,
                                         std::string_view projectPrefix) const;

    enum class Outcome {
        Accepted, // stored under a new number
        Repeated, // the same package declared with the number it already has
        Conflict, // the declared number is not the next one
    };
    struct Result {
        Outcome outcome;
        long number; // the submission's number, or for a conflict the next number
    };
    // Takes a submission under the unit's lock. `declared` is the number the unit stamped (when
    // it says); `writeCopy(path, n)` writes the center copy numbered n to `path`, a temporary
    // file that is renamed to copies/<n>.zip before the record is replaced. Throws what
    // writeCopy throws, or std::runtime_error; nothing is committed then.
    Result submit(const std::string& xmbh, const std::string& xxdm, const std::string& sha256,
                  std::optional<long> declared,
                  const std::function<void(const std::filesystem::path&, long)>& writeCopy);

    static constexpr const char* kRecordFile = "bbh";
    static constexpr const char* kCopiesDir = "copies";

private:
    struct Record {
        long last = 0;      // number of the last accepted submission, 0 when none
        std::string sha256; // of its package
    };
    std::filesystem::path unitDir(const std::string& xmbh, const std::string& xxdm) const;
    static Record readRecord(const std::filesystem::path& dir);
    std::mutex& lockOf(const std::filesystem::path& dir);

    std::filesystem::path root_;
    std::mutex locksMutex_;
    std::map<std::string, std::unique_ptr<std::mutex>> locks_; // one per unit and project
};

} // namespace center
