/*
 * Provides file operations that find a name regardless of its case on a case-sensitive POSIX
 * filesystem. Before stat, open, unlink or rename, resolvePath swaps the last path component for
 * the spelling found on disk, using resolve. Files are written or copied into a hidden temporary
 * file in the target's directory, synced, then renamed over the target, so the target is replaced
 * in a single step. join and splitPath build and split paths, and matchMask filters listFiles with
 * case-insensitive wildcards.
 */
#include "fs/filenames.h"
#include "text/textutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fsx {
namespace {

// Directory and last component of a path ("a/b" -> "a", "b"; "b" -> ".", "b").
void splitPath(const std::string& path, std::string& dir, std::string& name) {
    // A path with a trailing slash yields an empty name, so "a/" gives "a" and "".
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        dir = ".";
        name = path;
    } else if (slash == 0) {
        dir = "/";
        name = path.substr(1);
    } else {
        dir = path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

} // namespace

// Partial writes and EINTR are retried until every byte is written; any other error returns false
// and leaves errno as write set it.
bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The path is used as given, without case resolution. The temporary file sits in the same
// directory, so "a/b.txt" uses "a/.b.txt.XXXXXX", which keeps the rename on one filesystem. Until
// the rename, the old file stays intact, and on failure the temporary file is removed.
bool writeFileAtomic(const std::string& path, std::string_view data) {
    std::string dir, name;
    splitPath(path, dir, name);
    std::string tmp = join(dir, "." + name + ".XXXXXX");
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    // An existing file keeps its permissions (the settings file holds a password).
    struct stat st;
    // A new file gets mode 0644; an existing file passes on all of its permission bits, including
    // setuid, setgid and sticky.
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    bool ok = writeAll(fd, data.data(), data.size());
    ok = ok && ::fchmod(fd, mode) == 0;
    ok = ok && ::fsync(fd) == 0;
    // close runs even after an earlier failure, and a failed close also makes the whole call fail.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// Returns the name as it is spelled on disk. An exact lstat hit wins at once, and it also counts a
// dangling symlink. An empty name or one containing a slash never matches. Of "Readme" and
// "README", "README" is chosen because uppercase sorts first in byte order.
std::optional<std::string> resolve(const std::string& dir, std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
    std::string exact = join(dir, name);
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0) return std::string(name);
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return std::nullopt;
    std::optional<std::string> found;
    // Several spellings may exist side by side; take the smallest so the choice does not
    // depend on the order the directory happens to list them in.
    while (dirent* e = ::readdir(d)) {
        std::string_view entry(e->d_name);
        if (text::iequals(entry, name) && (!found || entry < *found)) found = std::string(entry);
    }
    ::closedir(d);
    return found;
}

// Only the last component is resolved; the directory part is used as given. A name found nowhere
// leaves the path unchanged. For example, "docs/readme.TXT" with "README.txt" on disk gives
// "docs/README.txt".
std::string resolvePath(const std::string& path) {
    if (path.empty() || path.back() == '/') return path;
    std::string dir, name;
    splitPath(path, dir, name);
    if (name == "." || name == "..") return path;
    auto found = resolve(dir, name);
    if (!found || *found == name) return path;
    return path.substr(0, path.size() - name.size()) + *found;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(resolvePath(path).c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(resolvePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The source must be a regular file. The destination is resolved first, so an existing file
// spelled in another case is the one replaced, and it takes the source's permissions.
bool copyFile(const std::string& from, const std::string& to) {
    std::string src = resolvePath(from);
    std::string dst = resolvePath(to);
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    std::string dir, name;
    splitPath(dst, dir, name);
    std::string tmp = join(dir, "." + name + ".XXXXXX");
    int out = ::mkstemp(tmp.data());
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[1 << 16];
    for (;;) {
        ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            ok = false;
            break;
        }
        if (r == 0) break;
        if (!writeAll(out, buf, static_cast<std::size_t>(r))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // After a read or write error, chmod, fsync and rename are skipped; the output is still closed
    // and the temporary file is removed.
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0;
    ok = ok && ::fsync(out) == 0;
    ok = (::close(out) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), dst.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// Any failed open, non-regular file, or difference in size or permission bits gives false before
// any byte is read. Each chunk of a is then matched against exactly as many bytes read from b.
bool sameContent(const std::string& a, const std::string& b) {
    const int fa = ::open(resolvePath(a).c_str(), O_RDONLY | O_CLOEXEC);
    if (fa < 0) return false;
    const int fb = ::open(resolvePath(b).c_str(), O_RDONLY | O_CLOEXEC);
    if (fb < 0) {
        ::close(fa);
        return false;
    }
    struct stat sa, sb;
    bool same = ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && S_ISREG(sa.st_mode) &&
                S_ISREG(sb.st_mode) && sa.st_size == sb.st_size &&
                (sa.st_mode & 07777) == (sb.st_mode & 07777);
    static constexpr std::size_t kChunk = 1 << 16;
    std::vector<char> ba(kChunk), bb(kChunk);
    while (same) {
        const ssize_t ra = ::read(fa, ba.data(), kChunk);
        if (ra < 0 && errno == EINTR) continue;
        if (ra <= 0) {
            same = ra == 0;
            // The sizes agreed, so b ends here too unless it grew meanwhile.
            char extra;
            if (same) same = ::read(fb, &extra, 1) == 0;
            break;
        }
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(ra)) {
            const ssize_t rb = ::read(fb, bb.data() + got, static_cast<std::size_t>(ra) - got);
            if (rb < 0 && errno == EINTR) continue;
            // When b ends or fails early, got stays below ra, and the chunk counts as different.
            if (rb <= 0) break;
            got += static_cast<std::size_t>(rb);
        }
        same = got == static_cast<std::size_t>(ra) && std::memcmp(ba.data(), bb.data(), got) == 0;
    }
    ::close(fa);
    ::close(fb);
    return same;
}

// A file that is already gone counts as removed.
bool removeFile(const std::string& path) {
    std::string p = resolvePath(path);
    if (::unlink(p.c_str()) == 0) return true;
    return errno == ENOENT;
}

bool renameFile(const std::string& from, const std::string& to) {
    return ::rename(resolvePath(from).c_str(), resolvePath(to).c_str()) == 0;
}

// A leading slash starts at "/", and empty components from "//" or a trailing slash are skipped.
// The first relative component is used as given, and each later one is resolved against the path
// built so far. mkdir's 0777 is narrowed by the umask, and the final stat confirms the result is a
// directory.
bool makeDirs(const std::string& dir) {
    if (dir.empty()) return false;
    std::string cur;
    std::size_t pos = 0;
    // The <= lets the text after the last slash be handled as a final component, with slash set to
    // the end.
    while (pos <= dir.size()) {
        auto slash = dir.find('/', pos);
        if (slash == std::string::npos) slash = dir.size();
        std::string part = dir.substr(pos, slash - pos);
        if (slash == 0) {
            cur = "/";
        } else if (!part.empty()) {
            // Each level is found without regard to case, like every other name here.
            cur = cur.empty() ? part : resolvePath(join(cur, part));
            if (::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
        pos = slash + 1;
    }
    struct stat st;
    return ::stat(cur.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Entries starting with a dot are skipped, which includes "." and "..". stat follows symlinks, so
// a link to a regular file is listed. Results are sorted in byte order.
std::vector<std::string> listFiles(const std::string& dir, std::string_view mask) {
    std::vector<std::string> out;
    std::string real = resolvePath(dir);
    DIR* d = ::opendir(real.empty() ? "." : real.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        if (!matchMask(e->d_name, mask)) continue;
        struct stat st;
        if (::stat(join(real, e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            out.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// '?' matches any one character and '*' matches any run, including an empty one, with case ignored
// through lowerChar. For example, "*.txt" matches "a.b.TXT" after the star backtracks past the
// first dot.
bool matchMask(std::string_view name, std::string_view mask) {
    // "*.*" means every file, as on the system these masks come from.
    if (mask == "*.*") mask = "*";
    // Iterative wildcard match with one backtrack point: linear in practice, no recursion.
    std::size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() &&
            (mask[m] == '?' || text::lowerChar(mask[m]) == text::lowerChar(name[n]))) {
            ++n, ++m;
        } else if (m < mask.size() && mask[m] == '*') {
            starM = m++;
            starN = n;
        } else if (starM != std::string_view::npos) {
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*')
        ++m;
    return m == mask.size();
}

// Trailing slashes of dir, except a lone "/", and leading slashes of name are dropped. So "a/" and
// "/b" give "a/b", "/" and "b" give "/b", and "" and "b" give "b".
std::string join(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string out(dir);
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    std::size_t start = 0;
    while (start < name.size() && name[start] == '/')
        ++start;
    if (out != "/") out.push_back('/');
    out.append(name.substr(start));
    return out;
}

} // namespace fsx
