// verifyunpackedpackage: what an unpacked package holds, read through before it is installed.
#include "common/packages.h"

#include "dbf/dbf.h"
#include "doc/docx.h"
#include "fs/filenames.h"
#include "text/textutil.h"

#include <QGuiApplication>

#include <algorithm>
#include <array>
#include <map>
#include <variant>

namespace {

// The five key columns in the order of PackageKey's fields; tableProblem pairs them by index with
// its `expected` array, so both must keep this order.
const std::array<const char*, 5> kKeyColumns = {"XMBH", "XXDM", "YJXKM", "EJXKM", "SQLBM"};

// Upper-cased name without its last extension, so a table and its memo file of the same stem meet
// in one memoOf entry whatever their letter case; a name without a dot is taken whole.
std::string stemOf(const std::string& name) {
    const auto dot = name.find_last_of('.');
    return text::upper(dot == std::string::npos ? name : name.substr(0, dot));
}

// Renders a cell for a refusal message: a string quoted, integers and doubles as digits, any other
// alternative as "blank".
std::string shown(const dbf::Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return "\"" + *s + "\"";
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
    return "blank";
}

// Opens one table file and reads every record and memo through; rows that are not deleted
// must carry the key. "" when sound, else what is wrong.
std::string tableProblem(const std::string& path, const PackageKey& key, bool& hasMemo) {
    // Pointers into `key` in kKeyColumns order, compared with each row's key cells.
    const std::array<const std::string*, 5> expected = {&key.xmbh, &key.xxdm, &key.yjxkm,
                                                        &key.ejxkm, &key.sqlbm};
    try {
        auto t = dbf::Table::open(path);
        hasMemo = t->hasMemo();
        // A missing key column refuses the table before any row is read.
        std::array<int, 5> column{};
        for (std::size_t k = 0; k < kKeyColumns.size(); ++k) {
            column[k] = t->fieldIndex(kKeyColumns[k]);
            if (column[k] < 0) return std::string("has no column ") + kKeyColumns[k];
        }
        const int fields = static_cast<int>(t->fields().size());
        for (dbf::Table::Scanner s(*t); s.next();) {
            // Every field of every record is decoded, deleted records included, so an unreadable
            // record or memo fails the table even when its row would be skipped.
            std::vector<dbf::Value> row(static_cast<std::size_t>(fields));
            for (int f = 0; f < fields; ++f)
                row[static_cast<std::size_t>(f)] = t->decode(s.record(), f);
            if (dbf::Table::isDeleted(s.record())) continue;
            for (std::size_t k = 0; k < kKeyColumns.size(); ++k) {
                const dbf::Value& v = row[static_cast<std::size_t>(column[k])];
                const auto* text = std::get_if<std::string>(&v);
                // A cell that is not a string fails as surely as a different string; the row shown
                // is recno() + 1, so record 0 is reported as "row 1".
                if (!text || *text != *expected[k])
                    return "row " + std::to_string(s.recno() + 1) + ": " +
                           text::lower(kKeyColumns[k]) + " " + shown(v) + " is not the package's \"" +
                           *expected[k] + "\"";
            }
        }
    } catch (const std::exception& e) {
        // Any exception from opening or reading becomes the reason instead of escaping the
        // verification.
        return std::string("cannot be read: ") + e.what();
    }
    return {};
}

std::string narrativeProblem(const std::string& path) {
    // Layout needs a QGuiApplication; under a bare QCoreApplication, or none, every narrative is
    // refused rather than passed.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return "cannot be laid out here (no QGuiApplication)";
    try {
        const doc::Document d = doc::Document::open(path);
        const doc::Layout layout(d);
        // A document that opens but lays out to no page fails too.
        if (layout.pageCount() < 1) return "has no page";
    } catch (const std::exception& e) {
        return std::string("is not a document that can be opened and laid out: ") + e.what();
    }
    return {};
}

} // namespace

bool verifyunpackedpackage(const std::string& dir, const PackageKey& key,
                           const std::vector<std::string>& narratives, std::string* reason) {
    // Sets `reason` when given and yields false, so each check can end with return refuse(...).
    auto refuse = [&](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    std::string base = dir;
    // Adds the slash so `dir` may come with or without one; an empty dir stays empty and the paths
    // stay relative.
    if (!base.empty() && base.back() != '/') base += '/';
    const std::string prefix = key.tablepre();

    // Tables first, then the memo files: each must be the memo of a table that has memos.
    std::map<std::string, bool> memoOf; // stem -> the table has memo columns
    const std::vector<std::string> files = packagetablefiles();
    // First pass reads only the .dbf names: each must exist and pass tableProblem, and memoOf
    // records per stem whether it has memo columns.
    for (const auto& n : files) {
        if (!text::iendsWith(n, ".dbf")) continue;
        const std::string path = fsx::resolvePath(base + prefix + n);
        if (!fsx::exists(path)) return refuse(prefix + n + ": missing");
        bool hasMemo = false;
        if (std::string why = tableProblem(path, key, hasMemo); !why.empty())
            return refuse(prefix + n + ": " + why);
        memoOf[stemOf(n)] = hasMemo;
    }
    // Second pass takes every other name of the list; it must exist and share a stem with a table
    // of the first pass that has memo columns.
    for (const auto& n : files) {
        if (text::iendsWith(n, ".dbf")) continue;
        const auto it = memoOf.find(stemOf(n));
        if (!fsx::exists(base + prefix + n)) return refuse(prefix + n + ": missing");
        if (it == memoOf.end() || !it->second)
            return refuse(prefix + n + ": belongs to no table of the package that has memos");
    }

    for (const auto& name : narratives) {
        // With a 20-character prefix a name needs at least 26 characters, so something stands
        // between the prefix and ".docx".
        if (!text::istartsWith(name, prefix) || !text::iendsWith(name, ".docx") ||
            name.size() <= prefix.size() + 5)
            return refuse(name + ": not a narrative of " + prefix + " (" + prefix + "….docx)");
        if (std::string why = narrativeProblem(fsx::resolvePath(base + "doc/" + name)); !why.empty())
            return refuse(name + ": " + why);
    }
    // Reached only when every table, memo file and narrative has passed; nothing was written.
    return true;
}
