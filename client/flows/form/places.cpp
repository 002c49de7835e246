/*
 * Finds where a table or field shows on the form by walking the form description: each block of
 * each page and sub-page is matched by its kind, grids through their views' tables, edit boxes
 * through the table their query component serves, and narrative boxes through a fixed name map.
 * tableofquery() is the table lookup that both summaryplace() and placesof() go through.
 * placesof() collects every match as exact or not, then moves the exact ones to the front while
 * keeping page order.
 */
#include "client/flows/form/places.h"

#include "client/flows/form/formdesc.h"
#include "text/textutil.h"

#include <algorithm>
#include <map>

namespace form {

namespace {

// The narratives as the check names their places.
const std::map<std::string, std::string> kNarrativePlaces = {
    {"XM_SH_XKJJ", "OleDocumt"}, {"XM_SH_XKFXJJ", "olefx"}, {"XM_SH_RCPY_BKSZLJJ", "olebk"}};

} // namespace

// QDTR is answered before the description lookup; any other component with no QueryDesc gives an
// empty table.
std::string tableofquery(std::string_view component) {
    if (text::iequals(component, "QDTR")) return "XM_SH_XKFX_FXDTR";
    const QueryDesc* q = findquery(component);
    return q ? q->table : std::string();
}

// Returns the first summary edit, in summaryedits() order, whose query serves the table and, when
// a field is asked for, whose field matches; case is ignored in both tests.
std::string summaryplace(std::string_view table, std::string_view field) {
    for (const EditDesc& e : summaryedits())
        if (text::iequals(tableofquery(e.query), table) &&
            (field.empty() || text::iequals(e.field, field)))
            return e.name;
    return {};
}

std::vector<Place> placesof(std::string_view table, std::string_view field) {
    std::vector<Place> found;
    const auto narrative = kNarrativePlaces.find(text::upper(table));
    // One Place serves the whole block; its view or edit is overwritten for each match before the
    // copy is pushed.
    auto visit = [&](int page, const std::string& subpage, const Block& b) {
        Place p{page, subpage, {}, {}, {}, false};
        switch (b.kind) {
        case Block::Grid:
        case Block::Tabs:
            for (const std::string& view : b.views) {
                const GridDesc* g = findgrid(view);
                if (!g || !text::iequals(g->table, table)) continue;
                // A grid of the table is kept even when the column is missing or hidden; it is
                // only marked inexact.
                const ColumnDesc* c = field.empty() ? nullptr : g->column(field);
                p.view = view;
                p.exact = field.empty() || (c && !c->hidden);
                found.push_back(p);
            }
            break;
        case Block::Edits:
        case Block::Leader:
            for (const EditDesc& e : b.edits) {
                if (!text::iequals(tableofquery(e.query), table)) continue;
                p.edit = e.name;
                p.exact = field.empty() || text::iequals(e.field, field);
                // A field no box shows is looked for at the block's first box.
                if (p.exact || b.edits.front().name == e.name) found.push_back(p);
            }
            break;
        case Block::Narrative:
            if (narrative != kNarrativePlaces.end() && narrative->second == b.name) {
                p.widget = b.name;
                p.exact = true;
                found.push_back(p);
            }
            break;
        }
    };
    const auto& pages = formpages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const int page = static_cast<int>(i);
        for (const Block& b : pages[i].blocks)
            visit(page, {}, b);
        for (const SubPageDesc& s : pages[i].pages) {
            for (const Block& b : s.blocks)
                visit(page, s.name, b);
            // The directions themselves are the list beside the persons.
            if (s.bar == RowBar::Persons && text::iequals(table, "XM_SH_XSDW_XKFX"))
                found.push_back({page, s.name, {}, {}, "lbyjfx", true});
        }
    }
    std::stable_partition(found.begin(), found.end(), [](const Place& p) { return p.exact; });
    return found;
}

} // namespace form
