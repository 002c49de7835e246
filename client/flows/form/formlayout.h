#pragma once
// getlayout: the form description adapted to one application category - the captions with
// the category's wording, the sub-pages shown and their order, the columns and bands shown,
// the category's lists and notes. A pure function of the category; the window applies it.
// QtCore only.
#include "client/flows/form/formdesc.h"

#include <string>
#include <string_view>
#include <vector>

namespace form {

struct SubPageLayout {
    std::string name;    // component name of the sub-page
    bool visible = true;
    std::string caption; // caption for the category
    std::string hint;    // the full caption, kept where a shortened one is shown
    std::string note;    // the header note
};

struct FormLayout {
    std::string sqlbm;
    // Per page of formpages(), its sub-pages in the order they are shown (hidden ones last).
    std::vector<std::vector<SubPageLayout>> pages;
    // Kinds of degree point offered in Ⅰ-1 (empty for the second-level categories).
    std::vector<std::string> degreekinds;
    // The course mark column of Ⅵ-3: caption and items.
    std::string coursecaption;
    std::vector<std::string> courseitems;

    // Whether a column of a grid view shows for the category (hidden columns never do).
    bool columnvisible(std::string_view view, std::string_view field) const;
    // Whether a band of a grid view shows: it does while any of its columns does.
    bool bandvisible(std::string_view view, std::string_view band) const;
    // The caption of a column for the category.
    std::string columncaption(std::string_view view, std::string_view field) const;
    // A grid-level or tab caption with the category's wording.
    std::string wording(std::string_view caption) const;
    // The sub-page of that name; nullptr when none.
    const SubPageLayout* subpage(std::string_view name) const;
};

FormLayout getlayout(std::string_view sqlbm);

// The caption of a Ⅵ sub-page while another one is active: the full caption without
// "本一级", "本学科点", "学科点", "情况", "在学期间", "有代表性", "主要", "与授予学位", "学术" and
// "省部级以上".
std::string shortcaption(std::string_view full);

// A Ⅳ sub-page caption for the direction at `position` (1 for the first): its first two
// characters, the position, and the caption from its fourth character on
// ("Ⅳ-1-2…" for position 3 gives "Ⅳ-3-2…").
std::string directioncaption(std::string_view caption, int position);

} // namespace form
