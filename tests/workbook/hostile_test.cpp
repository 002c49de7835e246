// Hostile workbooks: each is refused with its reason, quickly and in bounded memory. Every
// case runs in a child process, whose peak resident memory and time the parent measures.
#include "books.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

using books::book;
using books::worksheet;
using books::zip;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ under AddressSanitizer; the test multiplies its time limit by
// this factor.
constexpr double kSlowdown = 10; // the sanitizer run is several times slower
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature instead.
constexpr double kSlowdown = 10;
#else
constexpr double kSlowdown = 1;
#endif
#else
// A compiler without __has_feature and without the GCC macro runs with the plain limit.
constexpr double kSlowdown = 1;
#endif

// Reads the current resident set from the VmRSS line of /proc/self/status, given in kB after
// padding that atol skips; returns 0 when the file or the line is absent.
long residentkib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

struct Outcome {
    std::string message;
    double seconds = 0; // the child's processor time (the machine may be shared)
    long growthkib = 0; // the child's peak resident memory beyond what it started with
};

// Opens the bytes as FILE in a child process and reads its first sheet.
Outcome refused(const std::string& bytes, const std::string& name = "hostile.xlsx",
                const workbook::Limits& limits = {}) {
    // The file goes to a private folder under the given name, so the .xls cases reach the reader
    // with that extension.
    books::TempDir dir;
    const std::string path = dir.file(name);
    books::writefile(path, bytes);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    // Taken in the parent just before fork; the child starts with this resident memory, so
    // ru_maxrss minus it is what reading added. With ru_maxrss 150000 and before 40000 the growth
    // is 110000 KiB, over the 98304 allowed.
    const long before = residentkib();
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string message = "read without a refusal";
        try {
            // A workbook::Error is the expected outcome; a clean read or any other exception
            // becomes a message the test will not match.
            workbook::open(path, limits)->sheet();
        } catch (const workbook::Error& e) {
            message = e.what();
        } catch (const std::exception& e) {
            message = std::string("unexpected: ") + e.what();
        }
        (void)!write(fds[1], message.data(), message.size());
        // _exit ends the child without the atexit handlers, static destructors and test teardown
        // it copied from the parent; the status is 0 however the read went, so only a signal
        // counts as a crash.
        _exit(0);
    }
    // The parent must close its own write end, or read would never see end of file after the child
    // exits.
    close(fds[1]);
    Outcome o;
    char buf[512];
    // Reads until the child's end is closed, collecting a message of any length 512 bytes at a
    // time.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        o.message.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 fills usage with the finished child's own resource use, separate from the parent's.
    wait4(pid, &status, 0, &usage);
    // User plus system processor time of the child; wall time is not used, so a loaded machine
    // does not break the limit.
    o.seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // On Linux ru_maxrss is in KiB, the same unit residentkib() returns.
    o.growthkib = usage.ru_maxrss - before;
    EXPECT_TRUE(WIFEXITED(status)) << "the reader crashed";
    return o;
}

std::string bigsheet(int rows) {
    std::string data;
    // 48 bytes a row is an estimate of each row's markup, only to avoid repeated growth of the
    // string.
    data.reserve(static_cast<std::size_t>(rows) * 48);
    for (int r = 1; r <= rows; ++r)
        data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>1</v></c></row>";
    return worksheet(data);
}

const std::string kLaughs =
    "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
    "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
    "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">"
    "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">]>";

// A compound file whose directory names an "EncryptedPackage" stream, as Office writes a
// password-protected workbook.
std::string encryptedpackage() {
    // 1536 zero bytes: an eight-byte signature at the start and a directory name at offset 1024,
    // everything else left zero.
    std::string cfb(1536, '\0');
    const unsigned char sig[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(cfb.data(), sig, sizeof sig);
    const char* name = "EncryptedPackage";
    for (std::size_t i = 0; name[i]; ++i)
        cfb[1024 + 2 * i] = name[i];
    return cfb;
}

// The zip with every size field of the entry `name` claiming `size` bytes inflated.
std::string lyingsize(std::string zipped, const std::string& name, std::uint32_t size) {
    // Writes size little-endian into four bytes: 1000 becomes E8 03 00 00.
    auto put = [&](std::size_t at) {
        for (int i = 0; i < 4; ++i)
            zipped[at + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    for (std::size_t at = 0; (at = zipped.find(name, at)) != std::string::npos; at += name.size()) {
        // A match counts only when a ZIP signature lies exactly one fixed header length before the
        // name, which skips the name's other occurrences; offset 22 of the 30-byte local header
        // and 24 of the 46-byte central record hold the uncompressed size.
        if (at >= 30 && zipped.compare(at - 30, 4, "PK\x03\x04") == 0) put(at - 30 + 22);
        if (at >= 46 && zipped.compare(at - 46, 4, "PK\x01\x02") == 0) put(at - 46 + 24);
    }
    return zipped;
}

std::string withpart(books::Parts parts, const std::string& name, const std::string& data) {
    *books::part(parts, name) = data;
    return zip(parts);
}

std::string without(books::Parts parts, const std::string& name) {
    books::drop(parts, name);
    return zip(parts);
}

} // namespace

TEST(HostileBooks, RefusedWithTheirReasonQuicklyInBoundedMemory) {
    const books::Parts plain = book(worksheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
    const books::Parts shared =
        book(worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"), books::sharedstrings({"<t>x</t>"}));
    // An intact archive of the plain book, reused where only a limit or the damage differs.
    const std::string good = zip(plain);
    const std::string pre = workbook::kUnreadable;
    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;
        workbook::Limits limits{};
        const char* file = "hostile.xlsx";
    };
    std::vector<Case> cases;
    // 33 MiB of blanks inflate from a few kilobytes
    const std::string bomb = withpart(plain, "xl/worksheets/sheet1.xml", worksheet("") + std::string(33u << 20, ' '));
    cases.push_back({"zip bomb", bomb, pre + "压缩内容超出限制"});
    // The headers claim 1000 bytes, so the refusal shows the reader counts what it inflates rather
    // than trusting the declared size.
    cases.push_back({"zip bomb under a false size", lyingsize(bomb, "xl/worksheets/sheet1.xml", 1000),
                     pre + "压缩内容超出限制"});
    cases.push_back({"parts together over the total", zip(shared), pre + "压缩内容超出限制",
                     workbook::Limits{.maxTotalBytes = 600}});
    cases.push_back({"a file over the size cap", good, pre + "压缩内容超出限制",
                     workbook::Limits{.maxFileBytes = 100}});
    // The plain book has five entries, two more than this limit of three.
    cases.push_back({"too many entries", good, pre + "压缩内容超出限制", workbook::Limits{.maxEntries = 3}});
    // 1048576 is the last row a sheet may have; XFE is the column right after XFD, the last one.
    cases.push_back({"a row past 1048576",
                     withpart(plain, "xl/worksheets/sheet1.xml", worksheet("<row r=\"1048577\"/>")),
                     pre + "工作表尺寸超出限制"});
    cases.push_back({"a cell past XFD",
                     withpart(plain, "xl/worksheets/sheet1.xml", worksheet("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>")),
                     pre + "工作表尺寸超出限制"});
    // Twenty digits exceed any 64-bit integer, so the number must be refused rather than wrapped.
    cases.push_back({"a huge row number", withpart(plain, "xl/worksheets/sheet1.xml",
                                                   worksheet("<row r=\"99999999999999999999\"/>")),
                     pre + "工作表尺寸超出限制"});
    cases.push_back({"a merge past the sheet", withpart(plain, "xl/worksheets/sheet1.xml",
                                                        worksheet("", "<mergeCells><mergeCell ref=\"A1:A2000000\"/></mergeCells>")),
                     pre + "工作表尺寸超出限制"});
    // bigsheet writes one row per number, so 100001 rows is one past the figure the case names.
    cases.push_back({"over 100000 rows", withpart(plain, "xl/worksheets/sheet1.xml", bigsheet(100001)),
                     pre + "工作表尺寸超出限制"});
    // The declaration alone is the reason: lol4 would expand to only 1000 copies of "lol", yet the
    // DTD is refused.
    cases.push_back({"billion laughs in the sheet",
                     withpart(plain, "xl/worksheets/sheet1.xml",
                              kLaughs + "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&lol4;"
                                        "</t></is></c></row></sheetData></worksheet>"),
                     pre + "含有不允许的DTD声明"});
    books::Parts copy = plain;
    const std::string workbookxml = *books::part(copy, "xl/workbook.xml");
    // The DTD goes where the original XML declaration was cut off, so the part keeps a single
    // declaration; copy is only read from.
    cases.push_back({"a DTD in the workbook",
                     withpart(plain, "xl/workbook.xml", kLaughs + workbookxml.substr(workbookxml.find("?>") + 2)),
                     pre + "含有不允许的DTD声明"});
    cases.push_back({"no package relationships", without(plain, "_rels/.rels"), pre + "缺少部件_rels/.rels"});
    cases.push_back({"no workbook", without(plain, "xl/workbook.xml"), pre + "缺少部件xl/workbook.xml"});
    cases.push_back({"no worksheet", without(plain, "xl/worksheets/sheet1.xml"), pre + "缺少部件xl/worksheets/sheet1.xml"});
    cases.push_back({"no shared strings", without(shared, "xl/sharedStrings.xml"), pre + "缺少部件xl/sharedStrings.xml"});
    cases.push_back({"an encrypted zip entry", zip(plain, "xl/worksheets/sheet1.xml"), pre + "文件有密码保护"});
    cases.push_back({"an encrypted package", encryptedpackage(), pre + "文件有密码保护"});
    cases.push_back({"truncated", good.substr(0, good.size() / 2), pre + "文件已损坏"});
    cases.push_back({"not a zip", "<html>not a workbook</html>", pre + "文件已损坏"});
    cases.push_back({"an empty file", "", pre + "文件已损坏"});
    cases.push_back({"malformed XML", withpart(plain, "xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>"),
                     pre + "文件已损坏"});
    // Index 7 with a single shared string, whose only valid index is 0.
    cases.push_back({"a shared string index out of range",
                     withpart(shared, "xl/worksheets/sheet1.xml", worksheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>")),
                     pre + "文件已损坏"});
    cases.push_back({"rows out of order",
                     withpart(plain, "xl/worksheets/sheet1.xml", worksheet("<row r=\"5\"/><row r=\"2\"/>")),
                     pre + "文件已损坏"});
    // The target climbs out of the package folder, which the reader must treat as damage instead
    // of following it.
    cases.push_back({"a relationship out of the package",
                     withpart(plain, "xl/_rels/workbook.xml.rels",
                              std::string("<Relationships><Relationship Id=\"rId1\" Type=\"") + books::kRels +
                                  "/worksheet\" Target=\"../../../etc/passwd\"/></Relationships>"),
                     pre + "文件已损坏"});
    // 5.6 KB from LibreOffice with one cell at IV65536: libfreexl would hold 16.7 million cells
    cases.push_back({"an .xls claiming its whole grid", books::readfile(std::string(RAVEL_FIXTURES) + "/far.xls"),
                     pre + "工作表尺寸超出限制", {}, "hostile.xls"});
    cases.push_back({"an .xls that is no compound file", "plain text", pre + "文件已损坏", {}, "hostile.xls"});
    // Overwriting the 32 bytes from offset 1024 destroys the directory name, leaving a compound
    // file with no stream the reader can use.
    cases.push_back({"an .xls compound file that is damaged", encryptedpackage().replace(1024, 32, 32, 'x'),
                     pre + "文件已损坏", {}, "hostile.xls"});

    for (const Case& c : cases) {
        const Outcome o = refused(c.bytes, c.file, c.limits);
        EXPECT_EQ(o.message, c.expected) << c.name;
        // One second of processor time, or ten under a sanitizer, and 96 MiB of growth for each
        // case.
        EXPECT_LT(o.seconds, 1.0 * kSlowdown) << c.name;
        EXPECT_LT(o.growthkib, 96 * 1024) << c.name;
    }
}
