#pragma once
// Where a table or a field of an application shows on the form: the page, the sub-page and the
// grid, edit box, narrative box or list that holds it - the places the check's findings point
// at. Worked out from the form description alone, so it is tested without a screen; the window
// only brings the place into view.
#include <string>
#include <string_view>
#include <vector>

namespace form {

struct Place {
    int page = -1;       // index into formpages()
    std::string subpage; // its sub-page; "" on a page without sub-pages
    std::string view;    // a grid view
    std::string edit;    // an edit box
    std::string widget;  // a narrative box or the direction list
    bool exact = false;  // the field itself shows there (or no field was asked for)
};

// The table a query component of the form serves ("QDTR" the person table); "" for none.
std::string tableofquery(std::string_view component);

// The edit box of the summary box (above every page) that shows `field` of `table` (any field
// of it when `field` is empty); "" when none does.
std::string summaryplace(std::string_view table, std::string_view field);

// Every place of the pages that shows `table` (without prefix; a narrative by its check name
// XM_SH_XKJJ, XM_SH_XKFXJJ, XM_SH_RCPY_BKSZLJJ), the places that show `field` first, each group
// in the order of the pages. Sub-pages a category hides are included: the window skips them.
std::vector<Place> placesof(std::string_view table, std::string_view field);

} // namespace form
