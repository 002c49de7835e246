/*
 * Checks an uploaded unit package and writes the center's copy of an accepted one.
 * checkUnitPackage lists and vets the zip's entries and takes the project number from the first
 * entry's name. It then requires the unit's prefix on every entry and every listed table file, and
 * test-decompresses the archive last; it returns a reason rather than throwing. writeCenterCopy
 * builds a one-row version table in the scratch directory and copies the package to the target. It
 * then replaces any same-named entry with that table through libzip and syncs the target to disk.
 */
#include "center_copy.h"

#include "unit_store.h"

#include "common/tablefilelist.h"
#include "dbf/dbf.h"
#include "text/textutil.h"
#include "zip/zipx.h"

#include <zip.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace center {

namespace fs = std::filesystem;

namespace {

// A reason travels inside "REFUSED[...]" on one line of a page.
std::string oneLine(std::string s) {
    // Brackets and line breaks would cut the reply line short, and angle brackets would read as
    // markup, so each becomes a space.
    for (char& c : s)
        if (c == '[' || c == ']' || c == '\r' || c == '\n' || c == '<' || c == '>') c = ' ';
    return s;
}

// Opens the file only to fsync it. A failure to open or to sync is reported as a write failure,
// after closing any open descriptor.
void syncFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("cannot write " + file.string());
    }
    ::close(fd);
}

} // namespace

std::string checkUnitPackage(const fs::path& zip, const std::string& unit, std::string& xmbh) {
    std::vector<zipx::Entry> entries;
    try {
        entries = zipx::list(zip.string());
        zipx::checkEntries(entries);
    } catch (const zipx::Error& e) {
        // Failures of both the listing and the entry check become a reason for the unit instead of
        // an exception.
        return oneLine(std::string("数据包不是可用的zip文件：") + e.what());
    }
    // An archive without entries is refused before the first entry is looked at.
    if (entries.empty()) return "数据包是空的";

    // The project comes from the entries: {xmbh}_{unit}_NAME, with xmbh free of "_".
    const std::string& first = entries.front().name;
    // For an entry "SH2009_10001_xm.dbf", xmbh is "SH2009" and the prefix is "SH2009_10001_". With
    // no underscore at all, xmbh is the whole name, which then fails the prefix check.
    xmbh = first.substr(0, first.find('_'));
    const std::string prefix = xmbh + "_" + unit + "_";
    if (!UnitStore::validId(xmbh) || !text::istartsWith(first, prefix))
        return oneLine("数据包的文件不属于本单位（" + unit + "）：" + first);
    std::set<std::string> names;
    for (const zipx::Entry& e : entries) {
        if (!text::istartsWith(e.name, prefix))
            return oneLine("数据包的文件不属于本单位（" + unit + "）：" + e.name);
        // Names are stored upper-cased, so the table lookup below matches whatever letter case the
        // unit used.
        names.insert(text::upper(e.name.substr(prefix.size())));
    }
    for (const char* table : tablefilelist::kTableFiles)
        if (!names.count(text::upper(table)))
            return oneLine("数据包缺少表文件：" + prefix + table);
    try {
        // The full decompression test runs only after the cheap name checks have passed.
        zipx::test(zip.string(), "");
    } catch (const zipx::Error& e) {
        return oneLine(std::string("数据包损坏：") + e.what());
    }
    return {};
}

std::string versionTableName(const std::string& xmbh, const std::string& unit) {
    return xmbh + "_" + unit + "_xm_gg_bbh.dbf";
}

void writeCenterCopy(const fs::path& package, const fs::path& target, const std::string& xmbh,
                     const std::string& unit, long number, const std::string& packageSha256,
                     const fs::path& scratch) {
    const std::string name = versionTableName(xmbh, unit);
    // The version table, laid out as the installations' template xm_gg_bbh.
    fs::create_directories(scratch);
    const fs::path table = scratch / name;
    // XXDM is as wide as the unit code, and at least 5 characters.
    dbf::Table::create(table.string(),
                       {{"XMBH", dbf::FieldType::Character, 20, 0},
                        {"XXDM", dbf::FieldType::Character, std::max(5, static_cast<int>(unit.size())), 0},
                        {"BBH", dbf::FieldType::Character, 10, 0},
                        {"XLH", dbf::FieldType::Character, 40, 0}});
    {
        // The inner scope closes the table before libzip reads its file.
        const auto t = dbf::Table::open(table.string(), true);
        std::string row = t->blankRecord();
        t->encode(row, t->fieldIndex("XMBH"), xmbh);
        t->encode(row, t->fieldIndex("XXDM"), unit);
        t->encode(row, t->fieldIndex("BBH"), std::to_string(number));
        t->encode(row, t->fieldIndex("XLH"), packageSha256.substr(0, 40));
        t->append(row);
        t->flush();
    }

    std::error_code ec;
    // A copy already at target is overwritten.
    fs::copy_file(package, target, fs::copy_options::overwrite_existing, ec);
    if (ec) throw std::runtime_error("cannot copy the package: " + ec.message());
    int err = 0;
    zip_t* za = zip_open(target.c_str(), 0, &err);
    if (!za) throw std::runtime_error("cannot open the copy " + target.string());
    // A version table the unit sent along gives way to the center's.
    const zip_int64_t old = zip_name_locate(za, name.c_str(), ZIP_FL_NOCASE);
    // The lookup ignores letter case, so a version table the unit sent under any spelling is
    // dropped.
    if (old >= 0) zip_delete(za, static_cast<zip_uint64_t>(old));
    zip_source_t* src = zip_source_file(za, table.c_str(), 0, -1);
    const zip_int64_t index = src ? zip_file_add(za, name.c_str(), src, ZIP_FL_OVERWRITE) : -1;
    if (index < 0) {
        // A source that zip_file_add did not take must be freed here. After zip_discard, target
        // stays a plain copy of the package.
        if (src) zip_source_free(src);
        zip_discard(za);
        throw std::runtime_error("cannot add the version table to " + target.string());
    }
    // Only the added table is compressed. The unit's entries keep their compressed bytes.
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    if (zip_close(za) != 0) {
        const std::string why = zip_strerror(za);
        zip_discard(za);
        throw std::runtime_error("cannot write " + target.string() + ": " + why);
    }
    // The scratch table is removed only after zip_close has read it, and a failure to remove it is
    // ignored.
    fs::remove(table, ec);
    syncFile(target);
}

} // namespace center
