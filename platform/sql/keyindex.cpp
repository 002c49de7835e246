/*
 * Keeps in-memory indexes from column keys to record numbers, and the rules for when one may be
 * kept. keyOf builds a key from each indexed field's stored bytes, with trailing blanks and NULs
 * dropped and a length byte before each part. add files record numbers under that key; find sorts
 * and de-duplicates them only when first asked. TableIndexes holds at most kMaxIndexes indexes,
 * all tied to one FileStamp. It drops them all on any other stamp and admits a new one only if the
 * file was left alone for kSettle before the scan began.
 */
#include "sql/keyindex.h"

#include <algorithm>

namespace sql {

namespace {

// Strips trailing spaces and NUL bytes, so "AB  " and "AB" give the same key part.
std::string_view trimRight(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.remove_suffix(1);
    return s;
}

} // namespace

KeyIndex::KeyIndex(std::vector<int> fields) : fields_(std::move(fields)) {}

void KeyIndex::appendKeyPart(std::string& key, std::string_view bytes) {
    // Text columns are at most 255 bytes wide: one byte of length is enough.
    key.push_back(static_cast<char>(std::min<std::size_t>(bytes.size(), 255)));
    key.append(bytes);
}

void KeyIndex::keyOf(const dbf::Table& table, std::string_view record, std::string& key) const {
    key.clear();
    for (int f : fields_)
        appendKeyPart(key, trimRight(table.rawField(record, f)));
}

void KeyIndex::add(const std::string& key, std::uint32_t recno) {
    Postings& p = rows_[key];
    // A number that is not above the last one marks the list unordered; find then sorts it.
    // Example: 5, 3, 5 gives false.
    if (!p.recnos.empty() && p.recnos.back() >= recno) p.ordered = false;
    p.recnos.push_back(recno);
    ++entries_;
}

std::vector<std::uint32_t> KeyIndex::find(const std::string& key) {
    auto it = rows_.find(key);
    if (it == rows_.end()) return {};
    Postings& p = it->second;
    if (!p.ordered) {
        // Sorting and removing repeats happen here, once per unordered list. 5, 3, 5 becomes 3, 5,
        // and entries_ drops by the one repeat.
        std::sort(p.recnos.begin(), p.recnos.end());
        const auto end = std::unique(p.recnos.begin(), p.recnos.end());
        entries_ -= static_cast<std::size_t>(p.recnos.end() - end);
        p.recnos.erase(end, p.recnos.end());
        p.ordered = true;
    }
    return p.recnos;
}

void TableIndexes::validate(const dbf::FileStamp& now) {
    if (!indexes_.empty() && !(now == stamp_)) indexes_.clear();
}

KeyIndex* TableIndexes::find(const std::vector<int>& fields) {
    for (auto& idx : indexes_)
        if (idx->fields() == fields) return idx.get();
    return nullptr;
}

bool TableIndexes::settled(const dbf::FileStamp& stamp,
                           std::chrono::system_clock::time_point started) {
    using namespace std::chrono;
    const auto startedNs = duration_cast<nanoseconds>(started.time_since_epoch()).count();
    // The last change must lie at least kSettle before the scan began. With started at T ns,
    // lastChangeNs must be at most T minus 3e9.
    return stamp.lastChangeNs() <= startedNs - duration_cast<nanoseconds>(kSettle).count();
}

bool TableIndexes::keep(std::unique_ptr<KeyIndex> index, const dbf::FileStamp& stamp,
                        std::chrono::system_clock::time_point started) {
    if (!settled(stamp, started)) return false;
    // stamp_ is only replaced while no index is kept or the stamp is unchanged, so all kept
    // indexes always share one stamp.
    if (!indexes_.empty() && !(stamp == stamp_)) return false;
    stamp_ = stamp;
    if (find(index->fields())) return false;
    // The front index is the oldest kept, so it is the one evicted.
    if (indexes_.size() >= kMaxIndexes) indexes_.erase(indexes_.begin());
    indexes_.push_back(std::move(index));
    return true;
}

void TableIndexes::recordWritten(const dbf::Table& table, std::uint32_t recno,
                                 std::string_view record) {
    for (auto& idx : indexes_) {
        // key_ is reused as the buffer for every index, so no string is allocated per index.
        idx->keyOf(table, record, key_);
        idx->add(key_, recno);
    }
}

} // namespace sql
