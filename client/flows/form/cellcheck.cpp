/*
 * Builds a column's drop-down items and judges one committed cell value in a fixed order. Lookup
 * and tick-box columns are settled first; then come the stored column's type and width, membership
 * of a fixed list, and the column's rule against the row. storedvalue turns accepted text into the
 * value written to the field.
 */
#include "client/flows/form/cellcheck.h"

#include "text/textutil.h"

#include <algorithm>
#include <charconv>

namespace form {

ItemList fixeditems(const ColumnDesc& c, const CodeLists& codelists, const CodeNames& titles,
                    const FormLayout& layout) {
    ItemList l;
    l.freetext = c.freetext;
    switch (c.source) {
    case ItemSource::None:
        break;
    case ItemSource::Fixed:
        l.combo = true;
        l.items = c.items;
        break;
    case ItemSource::CodeClass: {
        l.combo = true;
        auto it = codelists.find(c.codeclass);
        // A code class missing from codelists, or with no names there, falls back to the column's
        // own items.
        l.items = it != codelists.end() && !it->second.empty() ? it->second : c.items;
        break;
    }
    case ItemSource::DegreeKinds:
        l.items = layout.degreekinds;
        l.combo = !l.items.empty();
        break;
    case ItemSource::CourseMark:
        l.combo = true;
        l.items = layout.courseitems;
        break;
    case ItemSource::ApprovalTimes:
    case ItemSource::DisciplineNames:
        l.combo = true;
        break;
    }
    // A lookup replaces whatever the source gave with the title names, in the map's code order.
    if (c.editor == Editor::Lookup) {
        l.combo = true;
        l.items.clear();
        for (const auto& [code, name] : titles)
            l.items.push_back(name);
    }
    return l;
}

Verdict checkcell(const CellContext& cell, const std::string& input, const RowValues& row) {
    const ColumnDesc& c = cell.column;
    if (c.editor == Editor::Lookup) {
        const std::string name = text::trim(input);
        // A blank lookup is accepted with an empty code. A name is stored as the code of the first
        // title equal to it after trimming.
        if (name.empty()) return {true, "", ""};
        if (cell.titles)
            for (const auto& [code, title] : *cell.titles)
                if (title == name) return {true, "", code};
        return {false, "请从列表中选择" + c.caption + "！", ""};
    }
    if (c.editor == Editor::Check) {
        const std::string t = text::trim(input);
        // Any text other than blank or "0" is stored as "1", e.g. "2" -> "1".
        return {true, "", t.empty() || t == "0" ? "0" : "1"};
    }
    if (!cell.field) return {false, "", ""};
    const Verdict committed = checkcommitted(cell.grid.filter, columnspec(*cell.field), input);
    if (!committed.ok) return committed;
    if (c.editor == Editor::Combo && !c.freetext) {
        const std::string t = text::trim(committed.value);
        const auto& items = cell.items.items;
        // Blank values and cells that are not drop-downs skip the membership test.
        if (cell.items.combo && !t.empty() && std::find(items.begin(), items.end(), t) == items.end())
            return {false, "请从列表中选择" + c.caption + "！", ""};
    }
    return validate(c.rule, committed.value, row, cell.today);
}

sql::Value storedvalue(const sql::Field* f, const std::string& input) {
    const std::string t = text::trim(input);
    if (!f) return sql::Value{input};
    switch (f->dataType()) {
    case sql::FieldType::Integer: {
        if (t.empty()) return sql::Value{};
        long long n = 0;
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
        // Only a whole-text integer becomes a number: "12" gives 12, while "12a" is kept as text.
        if (ec == std::errc() && p == t.data() + t.size()) return sql::Value{std::int64_t{n}};
        return sql::Value{t};
    }
    case sql::FieldType::Float: {
        if (t.empty()) return sql::Value{};
        try {
            std::size_t used = 0;
            double d = std::stod(t, &used);
            if (used == t.size()) return sql::Value{d};
        } catch (const std::exception&) {
        }
        return sql::Value{t};
    }
    default:
        return sql::Value{text::trimRight(input)};
    }
}

} // namespace form
