#pragma once
// In-memory indexes of one table file over the text columns statements compare for equality
// (an application's key columns, above all): the record numbers of every live record filed
// under the stored bytes of those columns. A table's first scan for such a comparison builds
// one on the way; later statements then read only the records it names.
//
// An index belongs to one state of the file (its dbf::FileStamp) and is dropped as soon as the
// file has another. It is kept at all only for a file that had been left alone for a while
// before the scan that built it (kSettle), since a file system's clock may give two writes in
// quick succession the same times. Writes through the same table module keep the indexes up
// to date themselves (recordWritten) and move them on to the file's new stamp.
#include "dbf/dbf.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sql {

class KeyIndex {
public:
    explicit KeyIndex(std::vector<int> fields); // table field numbers, ascending
    const std::vector<int>& fields() const { return fields_; }

    // The key of a raw record, and of the values a statement compares with: for every field
    // its bytes without trailing blanks, each preceded by its length.
    void keyOf(const dbf::Table& table, std::string_view record, std::string& key) const;
    static void appendKeyPart(std::string& key, std::string_view bytes);

    void add(const std::string& key, std::uint32_t recno);
    // The records filed under `key`, ascending and without repeats.
    std::vector<std::uint32_t> find(const std::string& key);
    std::size_t entries() const { return entries_; }

private:
    struct Postings {
        std::vector<std::uint32_t> recnos;
        bool ordered = true;
    };
    std::vector<int> fields_;
    std::unordered_map<std::string, Postings> rows_;
    std::size_t entries_ = 0;
};

class TableIndexes {
public:
    // How long a file must have been left alone before an index of it is kept.
    static constexpr std::chrono::seconds kSettle{3};
    // At most this many indexes (column sets) per table; the oldest goes first.
    static constexpr std::size_t kMaxIndexes = 6;

    // Whether an index of a file with `stamp`, built from `started` on, could be kept.
    static bool settled(const dbf::FileStamp& stamp, std::chrono::system_clock::time_point started);

    // Drops every index unless the file still has the stamp they belong to.
    void validate(const dbf::FileStamp& now);
    KeyIndex* find(const std::vector<int>& fields);
    // Keeps an index built by a scan that began at `started` (wall clock) on a file with
    // `stamp` and found it unchanged at its end. Returns false (dropping it) when the file
    // had not settled, or when the indexes kept belong to another stamp.
    bool keep(std::unique_ptr<KeyIndex> index, const dbf::FileStamp& stamp,
              std::chrono::system_clock::time_point started);

    bool empty() const { return indexes_.empty(); }
    void clear() { indexes_.clear(); }
    const dbf::FileStamp& stamp() const { return stamp_; }

    // A record this module has just written (inserted, changed or restored): filed under its
    // new key in every index. The old key's entry stays; readers check every record anyway.
    void recordWritten(const dbf::Table& table, std::uint32_t recno, std::string_view record);
    // The file's stamp after this module's own write, which the indexes follow.
    void moveTo(const dbf::FileStamp& stamp) { stamp_ = stamp; }

private:
    dbf::FileStamp stamp_;
    std::vector<std::unique_ptr<KeyIndex>> indexes_;
    std::string key_; // buffer
};

} // namespace sql
