// Where a finding's table and field show on the form, from the form description alone.
#include "client/flows/form/formdesc.h"
#include "client/flows/form/places.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

int pageof(const std::string& name) {
    const auto& pages = form::formpages();
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (pages[i].name == name) return static_cast<int>(i);
    return -1;
}

} // namespace

TEST(Places, SummaryBoxAndQueries) {
    EXPECT_EQ(form::summaryplace("XM_SH_DWXKHZ", "jss"), "edjss");
    EXPECT_EQ(form::summaryplace("xm_sh_dwxkhz", "SBBXWS"), "edsbbxws");
    EXPECT_EQ(form::summaryplace("xm_sh_dwxkhz", ""), "edjss"); // the table: its first box
    EXPECT_EQ(form::summaryplace("XM_SH_GZTJ_TSZL", "gczl"), "");
    EXPECT_EQ(form::tableofquery("QDTR"), "XM_SH_XKFX_FXDTR");
    EXPECT_EQ(form::tableofquery("QGZTJ_TSZL"), "XM_SH_GZTJ_TSZL");
    EXPECT_EQ(form::tableofquery("qnothing"), "");
}

TEST(Places, TablesAndFieldsFindTheirPlacesFieldFirst) {
    struct Case {
        const char* table;
        const char* field;
        const char* edit;   // the first place's edit box
        const char* widget; // its narrative box or list
        bool exact;
    };
    const Case cases[] = {
        {"XM_SH_GZTJ_TSZL", "wwqk", "edwwqk", "", true},
        {"XM_SH_GZTJ_TSZL", "nosuchfield", "edgczl", "", false}, // the block's first box
        {"XM_SH_XKJJ", "", "", "OleDocumt", true},
        {"xm_sh_xkfxjj", "", "", "olefx", true},
        {"XM_SH_RCPY_BKSZLJJ", "", "", "olebk", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + "." + c.field);
        const auto places = form::placesof(c.table, c.field);
        ASSERT_FALSE(places.empty());
        const form::Place& p = places.front();
        EXPECT_EQ(p.edit, c.edit);
        EXPECT_EQ(p.widget, c.widget);
        EXPECT_EQ(p.exact, c.exact);
        EXPECT_GE(p.page, 0);
        // Places showing the field come before any that does not.
        bool inexact = false;
        for (const form::Place& q : places) {
            if (!q.exact) inexact = true;
            EXPECT_FALSE(inexact && q.exact);
        }
    }
    EXPECT_EQ(form::placesof("XM_SH_XKJJ", "").front().page, pageof("tsXKJJ"));
    // A person's field: the person list of Ⅲ-2 comes first, the leader's box of Ⅳ later.
    const auto person = form::placesof("XM_SH_XKFX_FXDTR", "xb");
    ASSERT_GE(person.size(), 2u);
    EXPECT_FALSE(person.front().view.empty());
    EXPECT_TRUE(std::any_of(person.begin(), person.end(),
                            [](const form::Place& p) { return p.edit == "cbDTRxb"; }));
    EXPECT_TRUE(form::placesof("XM_SH_UNKNOWN", "").empty());
}

TEST(Places, GridsDirectionsAndHiddenColumns) {
    // A list: its grid, the field among the grid's columns.
    const auto awards = form::placesof("XM_SH_KXYJ_HJQD", "hjdj");
    ASSERT_FALSE(awards.empty());
    const form::GridDesc* g = form::findgrid(awards.front().view);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->table, "XM_SH_KXYJ_HJQD");
    EXPECT_TRUE(awards.front().exact);
    EXPECT_FALSE(awards.front().subpage.empty());
    // A column the grid does not show still leads to the grid, after the exact places.
    const auto hidden = form::placesof("XM_SH_KXYJ_HJQD", "xmbh");
    ASSERT_FALSE(hidden.empty());
    EXPECT_EQ(hidden.front().view, awards.front().view);
    EXPECT_FALSE(hidden.front().exact);
    // The directions: the list beside the persons on Ⅲ-2.
    bool list = false;
    for (const form::Place& p : form::placesof("XM_SH_XSDW_XKFX", ""))
        list = list || p.widget == "lbyjfx";
    EXPECT_TRUE(list);
}
