/*
 * Reads, creates and updates a table file made of a 32-byte header, one 32-byte descriptor per
 * field, an end mark, and then fixed-length records, with any memo text kept in a side file
 * addressed by block number. Table::open resolves the path, opens the file, parses the header into
 * Impl, and opens the memo file only when a memo column exists. Reads go through readRecord,
 * readRecords or Scanner and then decode, which turns raw field bytes into Values. Every write
 * (append, write, setDeleted, cutDeletedTail, memo blocks) runs under WriteLock and rereads the
 * record count from the header instead of trusting the cached Impl::count. create builds a new
 * header in memory and replaces the file through a temporary file and rename.
 */
#include "dbf/dbf.h"

#include "dbf/dbf_internal.h"
#include "fs/filenames.h"
#include "text/gbk.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace dbf {

using namespace detail;

namespace {

// Scanner reads about this many bytes of records per pread: with 100-byte records that is 131072 /
// 100 = 1310 records per refill.
constexpr std::size_t kScanBlockBytes = 128 * 1024;
// The first 512 bytes of a memo file are its header; openMemo rejects shorter files, and readMemo
// rejects any pointer landing below this offset.
constexpr std::uint64_t kMemoHeaderBytes = 512;
// Used only by create for new memo files; existing memo files are read with the block size stored
// in their own header.
constexpr std::uint32_t kMemoBlockSize = 64;
// create reserves this many zero bytes after the field list's end mark and counts them in
// headerLength; readHeader stops at the end mark and never reads them.
constexpr std::size_t kBacklinkBytes = 263;

// open fails for any other first header byte.
bool isSupportedVersion(std::uint8_t v) {
    return v == 0x03 || v == 0x30 || v == 0x31 || v == 0x32 || v == 0xF5 || v == 0xFB;
}

// Reads up to n bytes at off; returns how many were read (short only at end of file).
std::size_t preadAll(int fd, void* buf, std::size_t n, std::uint64_t off) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t r =
            ::pread(fd, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(off + done));
        // Any error other than EINTR stops the loop and returns the count so far, so callers see a
        // failure the same way as a short file, by comparing against n.
        if (r < 0) {
            if (errno == EINTR) continue;
            return done;
        }
        // pread returns 0 only at end of file; stop instead of spinning.
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return done;
}

// Writes all n bytes, retrying after partial writes and EINTR; false on any other error with errno
// left set, which callers put into their messages. Bytes written before the error stay in the
// file.
bool pwriteAll(int fd, const void* buf, std::size_t n, std::uint64_t off) {
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = ::pwrite(fd, static_cast<const char*>(buf) + done, n - done,
                             static_cast<off_t>(off + done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// Little-endian: bytes 01 02 00 00 give 513. p[3] is widened first so shifting it into the top bit
// does not go through signed int.
std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
// Big-endian order is used only for the memo file's header and block headers.
std::uint32_t be32(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
void putLe32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void putBe32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Holds flock(LOCK_EX) on the table file for one write, so two programs never interleave a
// header update. Readers do not lock. A holder that never lets go (a hung program, or a lock
// taken on the file for another purpose) makes the write fail after a while instead of
// hanging the program.
class WriteLock {
public:
    WriteLock(int fd, const std::string& path) : fd_(fd) {
        using namespace std::chrono;
        const auto deadline = steady_clock::now() + seconds(10);
        auto pause = milliseconds(1);
        // LOCK_NB plus polling lets the constructor give up at the deadline, which a plain
        // blocking flock could not.
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            // Any error other than "held by someone else" fails at once rather than retrying.
            if (errno != EWOULDBLOCK || steady_clock::now() >= deadline)
                throw Error(path + ": table is locked by another program");
            std::this_thread::sleep_for(pause);
            // Backoff doubles 1, 2, 4, 8, 16, 32 ms and then stays at 50 ms until the 10-second
            // deadline.
            pause = std::min(pause * 2, milliseconds(50));
        }
    }
    // Release on destruction means an exception thrown mid-write still unlocks the table.
    ~WriteLock() { ::flock(fd_, LOCK_UN); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    int fd_;
};

std::string memoPathFor(const std::string& dbfPath) {
    // Only a dot inside the last path component counts as the extension.
    auto slash = dbfPath.find_last_of('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    auto dot = dbfPath.find_last_of('.');
    // "/data/t.dbf" gives stem "/data/t"; "/a.b/t" has its dot before the file name, so the whole
    // path is the stem and ".fpt" is appended.
    std::string stem =
        (dot == std::string::npos || dot < nameStart) ? dbfPath : dbfPath.substr(0, dot);
    // Keep the spelling of the table's extension when there is nothing to find.
    bool upper = dot != std::string::npos && dot >= nameStart && dot + 1 < dbfPath.size() &&
                 std::all_of(dbfPath.begin() + static_cast<long>(dot) + 1, dbfPath.end(),
                             [](char c) { return !(c >= 'a' && c <= 'z'); });
    // An extension with no lowercase letters ("DBF", even "123") gives ".FPT"; one with any
    // lowercase letter, or no extension, gives ".fpt".
    return fsx::resolvePath(stem + (upper ? ".FPT" : ".fpt"));
}

// -1 with errno when it cannot be opened, -2 when it is no regular file. O_NONBLOCK keeps a
// FIFO planted under a table's name from blocking the open.
int openRegular(const std::string& path, bool writable) {
    int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -2;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

FileStamp stampFrom(const struct stat& st) {
    FileStamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    // Seconds and nanoseconds folded into one number: 2 s and 5 ns give 2000000005.
    s.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    s.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return s;
}

} // namespace

bool stampOf(const std::string& path, FileStamp& out) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    out = stampFrom(st);
    return true;
}

struct Table::Impl {
    std::string path;
    std::string memoPath;
    int fd = -1;
    int memoFd = -1;
    bool writable = false;
    std::uint8_t version = 0;
    std::uint8_t codePage = 0;
    std::uint32_t count = 0;
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;
    std::vector<Field> fields;
    bool hasMemo = false;
    std::uint32_t blockSize = 0;
    // Last known memo file size; atomic and mutable because the const readMemo raises it when a
    // pointer reaches past it, and writeMemo raises it after extending the file.
    mutable std::atomic<std::uint64_t> memoSize{0};

    ~Impl() {
        closeFd(fd);
        closeFd(memoFd);
    }

    [[noreturn]] void fail(const std::string& what) const { throw Error(path + ": " + what); }
    [[noreturn]] void failMemo(const std::string& what) const {
        throw Error(memoPath + ": " + what);
    }

    std::uint64_t dataEnd(std::uint32_t n) const {
        return headerLength + static_cast<std::uint64_t>(n) * recordLength;
    }

    std::uint64_t fileSize(int f) const {
        struct stat st;
        if (::fstat(f, &st) != 0) fail(std::string("cannot stat: ") + std::strerror(errno));
        return static_cast<std::uint64_t>(st.st_size);
    }

    void readHeader();
    std::uint32_t readCount() const;
    void openMemo();
    std::string readMemo(std::uint32_t block) const;
    std::uint32_t writeMemo(std::string_view gbkText);
    void checkRecord(std::string_view raw) const {
        if (raw.size() != recordLength)
            fail("record of " + std::to_string(raw.size()) + " bytes, the table's are " +
                 std::to_string(recordLength));
    }
    const Field& field(int i) const {
        if (i < 0 || static_cast<std::size_t>(i) >= fields.size())
            fail("no column " + std::to_string(i));
        return fields[static_cast<std::size_t>(i)];
    }
    void checkWritable() const {
        if (!writable) fail("table is open read-only");
    }
    void ensureRecord(std::uint32_t recno) {
        // The header is reread only when recno is past the cached count, so writes to known
        // records cost no extra read.
        if (recno >= count) count = readCount();
        // recno is zero-based, the message one-based: recno 4 with 4 records reports "record 5
        // does not exist".
        if (recno >= count)
            fail("record " + std::to_string(recno + 1) + " does not exist (" +
                 std::to_string(count) + " records)");
    }
};

// The record count as the file says now, checked against the data actually present.
std::uint32_t Table::Impl::readCount() const {
    unsigned char b[4];
    // The record count is the little-endian word at bytes 4 to 7 of the header.
    if (preadAll(fd, b, 4, 4) != 4) fail("file is too short for a table header");
    std::uint32_t n = le32(b);
    std::uint64_t size = fileSize(fd);
    // With header 97, records of 20 bytes and a 157-byte file, any count above (157 - 97) / 20 = 3
    // fails.
    if (dataEnd(n) > size)
        fail("header promises " + std::to_string(n) + " records but the file holds only " +
             std::to_string(size < headerLength ? 0 : (size - headerLength) / recordLength));
    return n;
}

void Table::Impl::readHeader() {
    std::uint64_t size = fileSize(fd);
    unsigned char h[32];
    if (size < 32 || preadAll(fd, h, 32, 0) != 32) fail("file is too short for a table header");
    version = h[0];
    if (!isSupportedVersion(version)) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "0x%02X", version);
        fail(std::string("not a supported table file (version byte ") + buf + ")");
    }
    // Header length and record length are little-endian words at bytes 8 and 10; the code page
    // mark is the single byte at 29.
    headerLength = le16(h + 8);
    recordLength = le16(h + 10);
    codePage = h[29];
    // 33 is the 32-byte fixed part plus at least the one-byte end mark.
    if (headerLength < 33 || headerLength > size)
        fail("header length " + std::to_string(headerLength) + " does not fit the file");
    // Each record starts with a one-byte flag, so it needs at least one more byte for a field.
    if (recordLength < 2) fail("record length " + std::to_string(recordLength) + " is invalid");

    // The whole header is read at once so the descriptor loop works on memory only.
    std::string hdr(headerLength, '\0');
    if (preadAll(fd, hdr.data(), headerLength, 0) != headerLength)
        fail("file is too short for its header");
    const auto* p = reinterpret_cast<const unsigned char*>(hdr.data());

    fields.clear();
    std::size_t pos = 32;
    // Field offsets start at 1 because byte 0 of every record is the deletion flag that setDeleted
    // writes.
    int offset = 1;
    bool terminated = false;
    while (pos < headerLength) {
        // The end mark may sit at any 32-byte step; a header with bytes left over after it is
        // accepted.
        if (p[pos] == 0x0D) {
            terminated = true;
            break;
        }
        // A descriptor cut off by the header's end is an error, not a short field.
        if (pos + 32 > headerLength) fail("field descriptors run past the header");
        const unsigned char* fd32 = p + pos;
        Field f;
        std::size_t nameLen = 0;
        // A name fills up to 11 bytes and ends at the first zero byte.
        while (nameLen < 11 && fd32[nameLen] != 0)
            ++nameLen;
        std::string_view rawName(reinterpret_cast<const char*>(fd32), nameLen);
        // An empty name or one holding a space or control byte makes the whole open fail.
        if (rawName.empty() || std::any_of(rawName.begin(), rawName.end(), [](char c) {
                return static_cast<unsigned char>(c) <= 0x20;
            }))
            fail("field " + std::to_string(fields.size() + 1) + " has an invalid name");
        f.name = gbk::toUtf8(rawName);
        f.rawType = static_cast<char>(fd32[11]);
        f.width = fd32[16];
        f.decimals = fd32[17];
        // The offset comes from summing widths in order; the offset bytes inside the descriptor
        // are never read.
        f.offset = offset;
        // Bit 0 of descriptor byte 18, or type '0', marks a field that decode returns as raw bytes
        // without trimming or conversion.
        f.system = (fd32[18] & 0x01) != 0 || f.rawType == '0';
        auto bad = [&](const char* why) {
            fail("field " + f.name + ": " + why + " (type " + std::string(1, f.rawType) +
                 ", width " + std::to_string(f.width) + ")");
        };
        if (f.width == 0) bad("zero width");
        switch (f.rawType) {
        case 'C':
            f.type = FieldType::Character;
            f.decimals = 0;
            break;
        case 'N':
        case 'F':
            f.type = f.rawType == 'N' ? FieldType::Numeric : FieldType::Float;
            // Zero decimals is always allowed; otherwise width 5 allows at most 4 decimals.
            if (f.decimals > 0 && f.decimals >= f.width) bad("more decimals than width");
            break;
        case 'L':
            f.type = FieldType::Logical;
            if (f.width != 1) bad("bad width");
            break;
        case 'D':
            f.type = FieldType::Date;
            if (f.width != 8) bad("bad width");
            break;
        case 'T':
            f.type = FieldType::DateTime;
            if (f.width != 8) bad("bad width");
            break;
        case 'I':
            f.type = FieldType::Integer;
            if (f.width != 4) bad("bad width");
            break;
        case 'B':
            f.type = FieldType::Double;
            if (f.width != 8) bad("bad width");
            break;
        case 'Y':
            f.type = FieldType::Currency;
            if (f.width != 8) bad("bad width");
            break;
        case 'M':
            f.type = FieldType::Memo;
            if (f.width != 4 && f.width != 10) bad("bad memo pointer width");
            hasMemo = true;
            break;
        default:
            // An unknown type letter still opens; decode returns its bytes as text.
            f.type = FieldType::Other;
            break;
        }
        // Only the numeric kinds keep their decimals, so callers can read a nonzero count as
        // meaningful.
        if (f.type != FieldType::Numeric && f.type != FieldType::Float &&
            f.type != FieldType::Double)
            f.decimals = 0;
        offset += f.width;
        fields.push_back(std::move(f));
        pos += 32;
    }
    if (!terminated) fail("field list has no end mark inside the header");
    if (fields.empty()) fail("table has no fields");
    // The widths plus the flag byte must add up to the header's record length exactly, or field
    // offsets would point into the wrong bytes.
    if (offset != recordLength)
        fail("record length " + std::to_string(recordLength) + " does not match its fields (" +
             std::to_string(offset) + ")");
    count = le32(h + 4);
    // The count is checked against the size read before parsing, as readCount does later.
    if (dataEnd(count) > size)
        fail("header promises " + std::to_string(count) + " records but the file holds only " +
             std::to_string((size - headerLength) / recordLength));
}

void Table::Impl::openMemo() {
    memoPath = memoPathFor(path);
    memoFd = openRegular(memoPath, writable);
    if (memoFd == -2) failMemo("memo file is not a regular file");
    if (memoFd < 0) failMemo(std::string("cannot open memo file: ") + std::strerror(errno));
    std::uint64_t size = fileSize(memoFd);
    unsigned char h[8];
    // The file must be at least the full 512-byte header even though only its first 8 bytes are
    // read here.
    if (size < kMemoHeaderBytes || preadAll(memoFd, h, 8, 0) != 8)
        failMemo("memo file is too short for its header");
    // Block size is a big-endian 16-bit word at bytes 6 and 7: 0x00 0x40 gives 64.
    blockSize = static_cast<std::uint32_t>((h[6] << 8) | h[7]);
    if (blockSize == 0) failMemo("memo block size is 0");
    // Starting size for readMemo's bounds checks; refreshed only when a check fails.
    memoSize = size;
}

std::string Table::Impl::readMemo(std::uint32_t block) const {
    // A pointer is a block number: block 8 with 64-byte blocks starts at byte 512.
    std::uint64_t off = static_cast<std::uint64_t>(block) * blockSize;
    if (off < kMemoHeaderBytes)
        failMemo("memo pointer " + std::to_string(block) + " points into the memo header");
    // The size is refetched at most once per check, and only when the cached size is too small, so
    // most reads skip the fstat.
    auto fits = [&](std::uint64_t end) {
        if (end <= memoSize) return true;
        memoSize = fileSize(memoFd); // another writer may have added blocks since
        return end <= memoSize;
    };
    if (!fits(off + 8))
        failMemo("memo pointer " + std::to_string(block) + " lies beyond the end of the file");
    unsigned char h[8];
    if (preadAll(memoFd, h, 8, off) != 8)
        failMemo("memo block " + std::to_string(block) + " cannot be read");
    // Each block starts with an 8-byte header whose second big-endian word is the text length; the
    // text follows directly.
    std::uint32_t len = be32(h + 4);
    if (!fits(off + 8 + len))
        failMemo("memo block " + std::to_string(block) + " claims " + std::to_string(len) +
                 " bytes beyond the end of the file");
    // Returns the stored bytes unchanged; decode does the trimming and conversion.
    std::string data(len, '\0');
    if (preadAll(memoFd, data.data(), len, off + 8) != len)
        failMemo("memo block " + std::to_string(block) + " is truncated");
    return data;
}

std::uint32_t Table::Impl::writeMemo(std::string_view text) {
    if (memoFd < 0) fail("table has no memo file");
    // The lock is taken on the table file, not the memo file, so memo writes are serialized with
    // every other table write.
    WriteLock lock(fd, path);
    unsigned char h[8];
    // The first big-endian word of the memo header is the next free block number.
    if (preadAll(memoFd, h, 8, 0) != 8) failMemo("memo file is too short for its header");
    // The first block boundary at or after the 512-byte header; with 64-byte blocks that is 512.
    std::uint64_t firstFree = (kMemoHeaderBytes + blockSize - 1) / blockSize * blockSize;
    // A free pointer that points into the header is raised to firstFree, never used as is.
    std::uint64_t off =
        std::max<std::uint64_t>(static_cast<std::uint64_t>(be32(h)) * blockSize, firstFree);
    std::uint64_t used = 8 + static_cast<std::uint64_t>(text.size());
    // With 64-byte blocks, 100 bytes of text use 108 and take 128; a free pointer of 8 gives off
    // 512, nextFree (512 + 128) / 64 = 10, and the call returns 8.
    std::uint64_t padded = (used + blockSize - 1) / blockSize * blockSize;
    std::uint64_t nextFree = (off + padded) / blockSize;
    // Both the text length and the next free block must fit the 32-bit fields they are stored in.
    if (text.size() > 0xFFFFFFFFu || nextFree > 0xFFFFFFFFu) failMemo("memo file is full");
    // Zero padding fills the block out to a whole number of blocks.
    std::string block(padded, '\0');
    auto* b = reinterpret_cast<unsigned char*>(block.data());
    putBe32(b, 1); // text
    putBe32(b + 4, static_cast<std::uint32_t>(text.size()));
    std::memcpy(block.data() + 8, text.data(), text.size());
    // The block first, the free pointer after: a crash between them only wastes space.
    if (!pwriteAll(memoFd, block.data(), block.size(), off))
        failMemo(std::string("cannot write memo block: ") + std::strerror(errno));
    // The new free pointer is written only after the block itself.
    unsigned char nf[4];
    putBe32(nf, static_cast<std::uint32_t>(nextFree));
    if (!pwriteAll(memoFd, nf, 4, 0))
        failMemo(std::string("cannot update memo header: ") + std::strerror(errno));
    // The cached size only grows here; it stays correct whenever the block was written at or past
    // the old end.
    if (off + padded > memoSize) memoSize = off + padded;
    // Blocks are only added at the free pointer; earlier blocks are never reused or freed here.
    return static_cast<std::uint32_t>(off / blockSize);
}

// ----------------------------------------------------------------------------------------

Table::Table() : d(std::make_unique<Impl>()) {}
Table::~Table() = default;

std::unique_ptr<Table> Table::open(const std::string& path, bool writable) {
    // If any later step throws, t is destroyed and Impl's destructor closes whichever descriptors
    // were opened.
    std::unique_ptr<Table> t(new Table());
    Impl& d = *t->d;
    d.path = fsx::resolvePath(path);
    d.writable = writable;
    d.fd = openRegular(d.path, writable);
    if (d.fd == -2) d.fail("not a regular file");
    if (d.fd < 0) d.fail(std::string("cannot open table: ") + std::strerror(errno));
    // The table header is parsed before the memo file is looked at, because hasMemo comes from the
    // field list.
    d.readHeader();
    if (d.hasMemo) d.openMemo();
    return t;
}

const std::string& Table::path() const {
    return d->path;
}
const std::vector<Field>& Table::fields() const {
    return d->fields;
}
std::uint32_t Table::recordCount() const {
    return d->count;
}
std::uint16_t Table::recordLength() const {
    return d->recordLength;
}
std::uint8_t Table::versionByte() const {
    return d->version;
}
std::uint8_t Table::codePageMark() const {
    return d->codePage;
}
bool Table::hasMemo() const {
    return d->hasMemo;
}

// Comparison ignores case; the first matching column wins, and -1 means no column has that name.
int Table::fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < d->fields.size(); ++i)
        if (equalsNoCase(d->fields[i].name, name)) return static_cast<int>(i);
    return -1;
}

// Rereads only the header, not the field list, so a file whose header or record length changed is
// refused rather than decoded with stale offsets.
void Table::refresh() {
    unsigned char h[12];
    if (preadAll(d->fd, h, 12, 0) != 12) d->fail("file is too short for a table header");
    if (le16(h + 8) != d->headerLength || le16(h + 10) != d->recordLength)
        d->fail("table layout changed while open");
    d->count = d->readCount();
}

// Taken from the open descriptor, so it describes the file that was opened even if its path now
// names another file.
FileStamp Table::stamp() const {
    struct stat st {};
    if (::fstat(d->fd, &st) != 0) d->fail(std::string("cannot stat: ") + std::strerror(errno));
    return stampFrom(st);
}

// first is zero-based and last is an exclusive end kept in 64 bits so first + n cannot wrap; out
// must hold n * recordLength bytes.
void Table::readRecords(std::uint32_t first, std::uint32_t n, char* out) const {
    const std::uint64_t last = static_cast<std::uint64_t>(first) + n;
    // The header is reread only when the cached count is too small: first 10, n 5 needs 15
    // records, and failure reports "record 15".
    if (last > d->count && last > d->readCount())
        d->fail("record " + std::to_string(last) + " lies beyond the end of the table");
    const std::size_t bytes = static_cast<std::size_t>(n) * d->recordLength;
    if (preadAll(d->fd, out, bytes, d->dataEnd(first)) != bytes)
        d->fail("record " + std::to_string(last) + " is truncated");
}

void Table::readRecord(std::uint32_t recno, std::string& raw) const {
    if (recno >= d->count) {
        // Another writer may have appended since open(); only then is the record there.
        std::uint32_t now = d->readCount();
        if (recno >= now)
            d->fail("record " + std::to_string(recno + 1) + " lies beyond the end of the table (" +
                    std::to_string(now) + " records)");
    }
    // raw is resized to exactly one record, whatever it held before.
    raw.resize(d->recordLength);
    if (preadAll(d->fd, raw.data(), d->recordLength, d->dataEnd(recno)) != d->recordLength)
        d->fail("record " + std::to_string(recno + 1) + " is truncated");
}

std::string_view Table::rawField(std::string_view raw, int field) const {
    const Field& f = d->field(field);
    // Field 2 at offset 11, width 8 needs at least 19 bytes of record.
    if (raw.size() < static_cast<std::size_t>(f.offset + f.width))
        d->fail("record is shorter than its fields");
    return raw.substr(static_cast<std::size_t>(f.offset), static_cast<std::size_t>(f.width));
}

Value Table::decode(std::string_view raw, int field) const {
    const Field& f = d->field(field);
    std::string_view b = rawField(raw, field);
    // The lambda's return type only satisfies the switch's return statements; fail always throws.
    auto bad = [&](const std::string& why) -> Value { d->fail("column " + f.name + ": " + why); };
    switch (f.type) {
    case FieldType::Character:
        // Trailing spaces are dropped before the GBK text is turned into UTF-8.
        return gbk::toUtf8(trimRight(b));
    case FieldType::Numeric:
    case FieldType::Float: {
        Value v;
        if (!parseStoredNumber(b, f.decimals, v))
            return bad("invalid number '" + std::string(trimRight(b)) + "'");
        return v;
    }
    case FieldType::Logical: {
        // 'T', 't', 'Y' and 'y' give 1; anything else, a blank or '?' included, gives 0.
        char c = b[0];
        return static_cast<std::int64_t>(c == 'T' || c == 't' || c == 'Y' || c == 'y');
    }
    case FieldType::Date: {
        std::string out;
        if (!decodeDate(b, out)) return bad("invalid date '" + std::string(b) + "'");
        return out;
    }
    case FieldType::DateTime: {
        std::string out;
        if (!decodeDateTime(b, out)) return bad("invalid date and time");
        return out;
    }
    case FieldType::Integer:
        // Four little-endian bytes read as signed: FF FF FF FF gives -1.
        return static_cast<std::int64_t>(
            static_cast<std::int32_t>(le32(reinterpret_cast<const unsigned char*>(b.data()))));
    case FieldType::Double: {
        double v;
        // The eight bytes are copied as a double in the host's byte order.
        std::memcpy(&v, b.data(), 8);
        return v;
    }
    case FieldType::Currency: {
        std::int64_t v;
        std::memcpy(&v, b.data(), 8);
        // A 64-bit integer scaled by 10000: stored 15000 reads as 1.5.
        return static_cast<double>(v) / 10000.0;
    }
    case FieldType::Memo: {
        std::uint32_t block = 0;
        if (!decodeMemoPointer(b, block)) return bad("invalid memo pointer");
        // Pointer 0 means no memo text, so the memo file is not touched.
        if (block == 0) return std::string();
        std::string data = d->readMemo(block);
        return gbk::toUtf8(trimRight(data));
    }
    case FieldType::Other:
        break;
    }
    // Fields marked system come back as their raw bytes; other unknown types are trimmed and
    // converted like text.
    if (f.system) return std::string(b);
    return gbk::toUtf8(trimRight(b));
}

// ----------------------------------------------------------------------------------------

Table::Scanner::Scanner(const Table& table, std::uint32_t first)
    : table_(table), next_(first), end_(table.d->count) {}

// end_ is the cached count taken when the Scanner was built, so records appended later are not
// visited.
bool Table::Scanner::next() {
    const Impl& d = *table_.d;
    if (next_ >= end_) return false;
    // The buffer is refilled only when next_ falls outside the records it holds, so most calls do
    // no I/O.
    if (next_ < bufFirst_ || next_ - bufFirst_ >= bufCount_) {
        // At least one record per refill even when one record is larger than the block: 2500
        // records of 100 bytes take refills of 1310 and 1190.
        std::size_t per = std::max<std::size_t>(1, kScanBlockBytes / d.recordLength);
        std::uint32_t n = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(per, static_cast<std::uint64_t>(end_) - next_));
        std::size_t bytes = static_cast<std::size_t>(n) * d.recordLength;
        // As large as the records read, never more: a small table takes a small buffer.
        if (buf_.size() < bytes) buf_.resize(bytes);
        // A short read here means the file shrank after the count was read.
        if (preadAll(d.fd, buf_.data(), bytes, d.dataEnd(next_)) != bytes)
            d.fail("file ends before its last record (" + std::to_string(end_) +
                   " records promised)");
        bufFirst_ = next_;
        bufCount_ = n;
    }
    // current_ is the record that record() and recno() now describe.
    current_ = next_++;
    return true;
}

std::uint32_t Table::Scanner::recno() const {
    return current_;
}

// The view points into buf_, so it is only good until the next call to next() refills the buffer.
std::string_view Table::Scanner::record() const {
    std::size_t len = table_.d->recordLength;
    return std::string_view(buf_.data() + static_cast<std::size_t>(current_ - bufFirst_) * len,
                            len);
}

// ----------------------------------------------------------------------------------------

std::string Table::blankRecord() const {
    // Starting from spaces leaves the flag byte blank, meaning a live record.
    std::string raw(d->recordLength, ' ');
    for (const Field& f : d->fields)
        blankField(f, raw.data() + f.offset);
    return raw;
}

// raw must already be a full record; only the bytes of this one field change.
void Table::encode(std::string& raw, int field, const Value& value) {
    d->checkRecord(raw);
    const Field& f = d->field(field);
    char* out = raw.data() + f.offset;
    if (f.type == FieldType::Memo) {
        std::string text = valueText(value);
        // Empty text blanks the pointer and needs neither a writable table nor the memo file.
        if (text.empty()) {
            blankField(f, out);
            return;
        }
        d->checkWritable();
        // Every nonempty memo value takes new blocks at the free pointer, even when rewriting a
        // record that already had one.
        std::uint32_t block = d->writeMemo(gbk::fromUtf8(text));
        encodeMemoPointer(f, block, out);
        return;
    }
    encodeValue(f, value, out);
}

std::uint32_t Table::append(std::string_view raw) {
    d->checkWritable();
    d->checkRecord(raw);
    WriteLock lock(d->fd, d->path);
    // The count is reread under the lock, so two programs appending at once get different record
    // numbers.
    std::uint32_t n = d->readCount();
    // The next count would not fit the 32-bit header field.
    if (n == 0xFFFFFFFFu) d->fail("table is full");
    std::string rec(raw);
    // The end-of-file byte follows the new last record, as cutDeletedTail and create also write.
    rec.push_back('\x1A');
    if (!pwriteAll(d->fd, rec.data(), rec.size(), d->dataEnd(n)))
        d->fail(std::string("cannot write record: ") + std::strerror(errno));
    // The count last: until it is written the new record is invisible, never half there.
    unsigned char h[7];
    // Header bytes 1 to 3 get year within its century, month and day; bytes 4 to 7 the new count,
    // all in one write.
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    h[0] = static_cast<unsigned char>(tm.tm_year % 100);
    h[1] = static_cast<unsigned char>(tm.tm_mon + 1);
    h[2] = static_cast<unsigned char>(tm.tm_mday);
    putLe32(h + 3, n + 1);
    if (!pwriteAll(d->fd, h, sizeof h, 1))
        d->fail(std::string("cannot update header: ") + std::strerror(errno));
    d->count = n + 1;
    // Returns the new record's zero-based number.
    return n;
}

void Table::write(std::uint32_t recno, std::string_view raw) {
    d->checkWritable();
    d->checkRecord(raw);
    WriteLock lock(d->fd, d->path);
    // ensureRecord runs under the lock so the record cannot be cut away between check and write.
    d->ensureRecord(recno);
    // The whole record is written, flag byte included, so raw decides whether the record is marked
    // deleted.
    if (!pwriteAll(d->fd, raw.data(), raw.size(), d->dataEnd(recno)))
        d->fail(std::string("cannot write record: ") + std::strerror(errno));
}

void Table::setDeleted(std::uint32_t recno, bool deleted) {
    d->checkWritable();
    WriteLock lock(d->fd, d->path);
    d->ensureRecord(recno);
    // Only byte 0 of the record changes; field bytes are untouched, so a deleted record can be
    // restored as it was.
    char flag = deleted ? '*' : ' ';
    if (!pwriteAll(d->fd, &flag, 1, d->dataEnd(recno)))
        d->fail(std::string("cannot write record: ") + std::strerror(errno));
}

bool Table::cutDeletedTail() {
    d->checkWritable();
    WriteLock lock(d->fd, d->path);
    // The scan below uses the freshly read count, so records appended before the lock was taken
    // are counted.
    d->count = d->readCount();
    // With five records of which 3 and 4 (zero-based) are deleted, keep ends at 3.
    std::uint32_t keep = 0; // records up to the last live one
    for (Scanner s(*this); s.next();)
        if (!isDeleted(s.record())) keep = s.recno() + 1;
    // Nothing to cut when the last record is live or the table is empty.
    if (keep == d->count) return false;
    // The count first: until the cut the records after it are invisible garbage.
    unsigned char h[4];
    putLe32(h, keep);
    const char eof = '\x1A';
    // Count first, then the end-of-file byte right after the kept records, then the file is cut
    // just past that byte.
    if (!pwriteAll(d->fd, h, 4, 4) || !pwriteAll(d->fd, &eof, 1, d->dataEnd(keep)) ||
        ::ftruncate(d->fd, static_cast<off_t>(d->dataEnd(keep) + 1)) != 0)
        d->fail(std::string("cannot cut the table: ") + std::strerror(errno));
    d->count = keep;
    // The memo file is reset only when no record is left; with live records its blocks are left as
    // they are.
    if (keep == 0 && d->memoFd >= 0) {
        // No record points into the memo file any more: its blocks start again after the header.
        const std::uint64_t first = (kMemoHeaderBytes + d->blockSize - 1) / d->blockSize;
        unsigned char nf[4];
        putBe32(nf, static_cast<std::uint32_t>(first));
        // A failure while resetting the memo file is ignored; memoSize changes only when both
        // steps succeed.
        if (pwriteAll(d->memoFd, nf, 4, 0) &&
            ::ftruncate(d->memoFd, static_cast<off_t>(first * d->blockSize)) == 0)
            d->memoSize = first * d->blockSize;
    }
    return true;
}

// Kept so callers can still call flush; it has nothing to do.
void Table::flush() {
    // Writes go straight to the file with pwrite; nothing is held back in this process, and
    // forcing them to the disk on every statement would make each insert cost a disk sync.
}

// ----------------------------------------------------------------------------------------

namespace {

void writeTemp(const std::string& finalPath, const std::string& bytes) {
    auto slash = finalPath.find_last_of('/');
    std::string dir = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    // The temporary file sits in the same directory under a dot-prefixed name, so the rename stays
    // on one file system.
    std::string tmp = dir + "." + name + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) throw Error(finalPath + ": cannot create: " + std::strerror(errno));
    struct stat st;
    // An existing file's permission bits are carried over; a new file gets 0644.
    mode_t mode = ::stat(finalPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    // The data is synced before the rename so the new name never points at unwritten bytes.
    bool ok =
        pwriteAll(fd, bytes.data(), bytes.size(), 0) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // errno is saved before close can overwrite it, so the message names the first failing step.
    int err = errno;
    // A failing close also counts as a failed write.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmp.c_str(), finalPath.c_str()) != 0) {
        err = errno;
        ok = false;
    }
    // On any failure the temporary file is removed and the target is left as it was.
    if (!ok) {
        ::unlink(tmp.c_str());
        throw Error(finalPath + ": cannot write: " + std::strerror(err));
    }
}

} // namespace

void Table::create(const std::string& path, const std::vector<FieldSpec>& specs) {
    std::string dbfPath = fsx::resolvePath(path);
    auto fail = [&](const std::string& why) { throw Error(dbfPath + ": " + why); };
    // Any failing check throws before anything is written.
    if (specs.empty()) fail("a table needs at least one field");
    if (specs.size() > 255) fail("too many fields");

    std::vector<Field> fields;
    int offset = 1;
    bool memo = false;
    for (const FieldSpec& s : specs) {
        Field f;
        static_cast<FieldSpec&>(f) = s;
        // Names are 1 to 10 letters, digits or underscores, so they fit the 11-byte slot with a
        // zero after them.
        if (f.name.empty() || f.name.size() > 10 ||
            !std::all_of(f.name.begin(), f.name.end(), [](char c) {
                return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '_';
            }))
            fail("invalid field name '" + f.name + "'");
        // Names are stored upper-case; the duplicate check runs after this, so "a" and "A" clash.
        for (char& c : f.name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        for (const Field& g : fields)
            if (g.name == f.name) fail("field " + f.name + " appears twice");
        // The type enumerator's value is written as the descriptor's type byte.
        f.rawType = static_cast<char>(f.type);
        auto bad = [&](const char* why) { fail("field " + f.name + ": " + why); };
        switch (f.type) {
        case FieldType::Character:
            if (f.width < 1 || f.width > 254) bad("text width must be 1..254");
            f.decimals = 0;
            break;
        case FieldType::Numeric:
        case FieldType::Float:
            if (f.width < 1 || f.width > 20) bad("numeric width must be 1..20");
            // Nonzero decimals need two spare places: width 8 allows at most 6.
            if (f.decimals < 0 || (f.decimals > 0 && f.decimals > f.width - 2))
                bad("too many decimals for the width");
            break;
        case FieldType::Double:
            // Fixed-size types get their width forced, whatever the spec asked for.
            f.width = 8;
            if (f.decimals < 0 || f.decimals > 18) bad("decimals must be 0..18");
            break;
        case FieldType::Logical:
            f.width = 1, f.decimals = 0;
            break;
        case FieldType::Date:
        case FieldType::DateTime:
        case FieldType::Currency:
            f.width = 8, f.decimals = 0;
            break;
        case FieldType::Integer:
            f.width = 4, f.decimals = 0;
            break;
        case FieldType::Memo:
            f.width = 4, f.decimals = 0;
            memo = true;
            break;
        case FieldType::Other:
            bad("unknown field type");
        }
        f.offset = offset;
        offset += f.width;
        fields.push_back(std::move(f));
    }
    // Checked after all fields so the total of widths, flag byte included, is what is tested.
    if (offset > 65500) fail("record too long");

    // Three fields give 32 + 96 + 1 + 263 = 392 bytes of header.
    std::size_t headerLength = 32 + 32 * fields.size() + 1 + kBacklinkBytes;
    // One byte past the header holds the end-of-file byte; the record count bytes stay zero, so
    // the table starts empty.
    std::string dbf(headerLength + 1, '\0');
    auto* h = reinterpret_cast<unsigned char*>(dbf.data());
    // One of the version bytes isSupportedVersion accepts, so open can read what create makes.
    h[0] = 0x30;
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    h[1] = static_cast<unsigned char>(tm.tm_year % 100);
    h[2] = static_cast<unsigned char>(tm.tm_mon + 1);
    h[3] = static_cast<unsigned char>(tm.tm_mday);
    h[8] = static_cast<unsigned char>(headerLength & 0xFF);
    h[9] = static_cast<unsigned char>(headerLength >> 8);
    h[10] = static_cast<unsigned char>(offset & 0xFF);
    h[11] = static_cast<unsigned char>(offset >> 8);
    // Byte 28 gets 0x02 only when some field is a memo.
    h[28] = memo ? 0x02 : 0x00;
    h[29] = kCodePage936;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        unsigned char* p = h + 32 + 32 * i;
        const Field& f = fields[i];
        std::memcpy(p, f.name.data(), f.name.size());
        p[11] = static_cast<unsigned char>(f.rawType);
        // Descriptor bytes 12 to 15 hold the offset here, though readHeader recomputes offsets
        // from widths.
        putLe32(p + 12, static_cast<std::uint32_t>(f.offset));
        p[16] = static_cast<unsigned char>(f.width);
        p[17] = static_cast<unsigned char>(f.decimals);
    }
    // The end mark follows the last descriptor; the reserved bytes after it stay zero.
    h[32 + 32 * fields.size()] = 0x0D;
    h[headerLength] = 0x1A;

    // The memo header's free pointer starts at 512 / 64 = 8, the first block after the header,
    // with the block size in bytes 6 and 7.
    if (memo) {
        std::string fpt(kMemoHeaderBytes, '\0');
        auto* m = reinterpret_cast<unsigned char*>(fpt.data());
        putBe32(m, static_cast<std::uint32_t>(kMemoHeaderBytes / kMemoBlockSize));
        m[6] = static_cast<unsigned char>(kMemoBlockSize >> 8);
        m[7] = static_cast<unsigned char>(kMemoBlockSize & 0xFF);
        // The memo file first: a crash between the renames leaves the old table pointing
        // into an empty memo file, which reads as an error rather than as wrong text.
        writeTemp(memoPathFor(dbfPath), fpt);
    }
    // Replaces any existing table at this path.
    writeTemp(dbfPath, dbf);
}

} // namespace dbf
