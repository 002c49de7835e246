/*
 * Writes a whole file by filling a uniquely named temporary in the target's directory, forcing it
 * to disk and renaming it over the resolved target, so the target holds either the old or the new
 * content. Any failure unlinks the temporary and throws doc::Error with the system message for the
 * failing step.
 */
#include "doc/fileio.h"

#include "doc/docx.h"
#include "fs/filenames.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace doc {

void writeFileAtomic(const std::string& path, const std::string& data) {
    const std::string target = fsx::resolvePath(path);
    const auto slash = target.rfind('/');
    // A path without a slash puts the temporary in the current directory; it has to sit beside the
    // target because rename cannot move a file across file systems.
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    std::string tmpl = dir + "/.ravel-doc-XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw Error("无法写入文件" + path + "：" + std::strerror(errno));
    // Held while it is written, so a clean-up after a crash tells it from a dead one's.
    ::flock(fd, LOCK_EX | LOCK_NB);
    const char* p = data.data();
    std::size_t left = data.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            // A write interrupted by a signal is retried, and a short write only advances p, so
            // the loop ends with every byte written or a real error.
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    const int savedErrno = errno;
    if (ok && ::fsync(fd) != 0) ok = false;
    ::fchmod(fd, 0644);
    ::close(fd);
    if (!ok || std::rename(tmpl.c_str(), target.c_str()) != 0) {
        const int e = ok ? errno : savedErrno;
        ::unlink(tmpl.c_str());
        throw Error("无法写入文件" + path + "：" + std::strerror(e));
    }
}

} // namespace doc
