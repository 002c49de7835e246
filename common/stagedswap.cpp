#include "common/stagedswap.h"

#include "common/ubasefuncation.h"
#include "fs/filenames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

bool writeJournal(const std::string& path, const std::vector<StagedMove>& moves) {
    std::string text;
    for (const auto& m : moves)
        text += m.live + '\t' + m.staged + '\t' + m.parked + '\n';
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool under(const std::string& path, const std::string& root) {
    return path.rfind(root, 0) == 0 && path.find("/../") == std::string::npos;
}

std::string fileName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string dirOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const char* const kStagedSuffix = ".install-new";
const char* const kParkedSuffix = ".install-old";

} // namespace

bool swapstagedfiles(const std::string& journal, const std::vector<StagedMove>& moves) {
    // A parked file of an earlier swap must not be taken for this one's.
    for (const auto& m : moves) {
        if (!m.parked.empty() && !fsx::removeFile(m.parked)) return false;
    }
    if (!writeJournal(journal, moves)) return false;
    std::size_t done = 0;
    bool ok = true;
    for (; done < moves.size(); ++done) {
        const StagedMove& m = moves[done];
        if (!m.parked.empty() && !fsx::renameFile(m.live, m.parked)) {
            ok = false;
            break;
        }
        if (!m.staged.empty() && !fsx::renameFile(m.staged, m.live)) {
            if (!m.parked.empty()) fsx::renameFile(m.parked, m.live);
            ok = false;
            break;
        }
    }
    if (!ok) {
        for (std::size_t i = done; i-- > 0;) {
            const StagedMove& m = moves[i];
            if (!m.staged.empty()) fsx::renameFile(m.live, m.staged);
            if (!m.parked.empty()) fsx::renameFile(m.parked, m.live);
        }
        fsx::removeFile(journal);
        return false;
    }
    // From here on the new set is in use: the journal goes first, then the parked files.
    fsx::removeFile(journal);
    for (const auto& m : moves) {
        if (!m.parked.empty()) fsx::removeFile(m.parked);
    }
    return true;
}

bool recoverstagedswap(const std::string& journal, const std::string& root) {
    const std::string path = fsx::resolvePath(journal);
    if (!fsx::exists(path)) return false;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        auto parts = splitstr(line, "\t");
        if (parts.size() != 3 || !under(parts[0], root)) continue;
        const std::string& live = parts[0];
        const std::string& parked = parts[2];
        if (!parked.empty() && !under(parked, root)) continue;
        if (parked.empty()) {
            fsx::removeFile(live);
        } else if (fsx::exists(parked)) {
            fsx::removeFile(live);
            fsx::renameFile(parked, live);
        }
    }
    in.close();
    fsx::removeFile(path);
    return true;
}

bool installstaged(const std::string& journal, const std::string& root,
                   const std::vector<InstallFile>& files, const std::vector<std::string>& remove,
                   std::string* reason) {
    auto failed = [&](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    std::vector<StagedMove> moves;
    auto dropStaged = [&] {
        for (const auto& m : moves)
            if (!m.staged.empty()) fsx::removeFile(m.staged);
    };
    auto parkedFor = [](const std::string& live) {
        return fsx::exists(live) ? dirOf(live) + "." + fileName(live) + kParkedSuffix
                                 : std::string();
    };
    for (const auto& f : files) {
        const std::string live = fsx::resolvePath(f.live);
        if (!under(live, root)) return failed(live + ": outside " + root);
        StagedMove m{live, dirOf(live) + "." + fileName(live) + kStagedSuffix, parkedFor(live)};
        moves.push_back(m);
        if (!fsx::copyFile(f.source, m.staged)) {
            dropStaged();
            return failed(f.source + ": cannot be copied to " + dirOf(live));
        }
        if (f.newmode) {
            struct stat st {};
            const mode_t mode = ::stat(live.c_str(), &st) == 0 ? (st.st_mode & 07777)
                                                                : static_cast<mode_t>(*f.newmode);
            if (::chmod(m.staged.c_str(), mode) != 0) {
                dropStaged();
                return failed(m.staged + ": its mode cannot be set");
            }
        }
    }
    for (const auto& r : remove) {
        const std::string live = fsx::resolvePath(r);
        if (!fsx::exists(live)) continue;
        if (!under(live, root)) {
            dropStaged();
            return failed(live + ": outside " + root);
        }
        moves.push_back({live, {}, parkedFor(live)});
    }
    if (!swapstagedfiles(journal, moves)) {
        dropStaged();
        return failed("the files could not be exchanged (in use?)");
    }
    return true;
}

void recoverinstall(const std::string& journal, const std::string& root,
                    const std::vector<std::string>& dirs) {
    if (recoverstagedswap(journal, root)) writelog("上次导入未完成，已恢复原有数据：" + root);
    namespace fs = std::filesystem;
    for (const auto& dir : dirs) {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() > 1 && name[0] == '.' &&
                (name.ends_with(kStagedSuffix) || name.ends_with(kParkedSuffix)))
                fsx::removeFile(it->path().string());
        }
    }
}
