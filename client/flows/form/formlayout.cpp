/*
 * Builds a FormLayout for one category code from formpages(). Each sub-page caption is reworded by
 * wording() on every page but two, and visibility comes from the sub-page's category flags. The
 * kExplicit table then overrides or hides particular sub-pages per category. Shown sub-pages come
 * first and hidden ones after, with one extra reorder for code "21". The FormLayout members answer
 * column, band and caption questions by looking grids up through findgrid and testing column flags
 * against the stored sqlbm, so they depend only on that code.
 */
#include "client/flows/form/formlayout.h"

#include "text/textutil.h"

#include <QRegularExpression>
#include <QString>

#include <map>

namespace form {

namespace {

// Codes "11" and "21" take the wording without "一级"; every other code, unknown ones included,
// takes the first-level wording.
bool secondlevel(std::string_view sqlbm) {
    return sqlbm == "11" || sqlbm == "21";
}

// Advancing past the inserted text keeps a replacement that itself contains `from` from being
// matched again; turning "学科点" into "一级学科点" would otherwise never end.
std::string replaceall(std::string s, std::string_view from, std::string_view to) {
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}

// Captions set for each category where the wording rule is not enough. Index 0..3 is
// 10, 11, 20, 21; "" keeps the worded caption, "-" hides the sub-page.
struct Explicit {
    const char* subpage;
    const char* captions[4];
};

const Explicit kExplicit[] = {
    {"tsRCPY_XSS",
     {"Ⅵ-1 本一级学科点研究生招生与授予学位人数", "Ⅵ-1本学科点研究生招生与授予学位人数",
      "Ⅵ-1本一级学科点研究生招生与授予学位人数", "-"}},
    {"tsRCPY_JXCG",
     {"Ⅵ-2 本一级学科点获省部级以上优秀教学成果、教材奖情况",
      "Ⅵ-2本学科点获省部级以上优秀教学成果、教材奖情况",
      "Ⅵ-2本一级学科点获省部级以上优秀教学成果、教材奖情况",
      "Ⅵ-2本学科点获省部级以上优秀教学成果、教材奖情况"}},
    {"tsRCPY_ZYKC",
     {"Ⅵ-3 本一级学科点博士研究生主要课程设置", "Ⅵ-3本学科点博士研究生主要课程设置",
      "Ⅵ-3本一级学科点硕士研究生主要课程设置", "Ⅵ-3本学科点硕士研究生主要课程设置"}},
    {"tsRCPY_XSDBCG",
     {"Ⅵ-4 本一级学科点研究生在学期间有代表性学术成果",
      "Ⅵ-4本学科点研究生在学期间有代表性学术成果",
      "Ⅵ-4本一级学科点研究生在学期间有代表性学术成果", "-"}},
    {"tsRCPY_BKSPY",
     {"-", "-", "Ⅵ-5与本学科点相关的本科生培养情况", "Ⅵ-1与本学科点相关的本科生培养情况"}},
    {"tsGZTJ_YQSB",
     {"Ⅷ-1 可用于本一级学科点研究生培养的教学或专业实验室情况",
      "Ⅷ-1 可用于本学科点研究生培养的教学或专业实验室情况",
      "Ⅷ-1 可用于本一级学科点研究生培养的教学或专业实验室情况",
      "Ⅷ-1 可用于本学科点培养研究生的教学或专业实验室情况"}},
    {"tsXSJL_JXBG",
     {"Ⅶ-2 本一级学科点教师（或研究生）在国外讲学或在国际会议上做报告情况",
      "Ⅶ-2 本学科点教师（或研究生）在国外讲学或在国际会议上做报告情况",
      "Ⅶ-2 本一级学科点教师（或研究生）在国外讲学或在国际会议上做报告情况",
      "Ⅶ-2 本学科点教师在国外讲学或在国际会议上做报告情况"}},
};

// Maps a code to its slot in Explicit::captions; any code other than "11", "20" or "21" falls to
// slot 0, the same as "10".
int categoryindex(std::string_view sqlbm) {
    if (sqlbm == "11") return 1;
    if (sqlbm == "20") return 2;
    if (sqlbm == "21") return 3;
    return 0;
}

const char* const kDirectionNoteTail =
    "2. 专家称谓指：院士、教育部长江学者奖励计划特聘教授、国家杰出青年基金获得者、“百千万人才工程”"
    "一层次或二层次入选者、教育部跨世纪人才、\r    教育部新世纪人才。一人有多项专家称谓的只选填一项。";

// The minimum and maximum count of directions in the first rule depend on the code; the shared
// second rule follows after a CR LF and carries its own CR inside.
std::string directionnote(std::string_view sqlbm) {
    std::string first;
    if (sqlbm == "11")
        first = "1. 学科方向的填写不少于3个，不超过4个。";
    else if (sqlbm == "21")
        first = "1. 学科方向的填写不少于2个，不超过4个。";
    else
        first = "1. 学科方向的填写不少于4个，不超过6个。";
    return first + "\r\n" + kDirectionNoteTail;
}

// Pages whose captions take the category's wording: Ⅰ, Ⅲ, Ⅴ, Ⅵ, Ⅶ and Ⅷ.
bool wordedpage(const std::string& page) {
    return page != "tsXKJJ" && page != "tsXKFX";
}

} // namespace

// Example: with code "10", "Ⅵ-1本学科点…" has no "一级" and becomes "Ⅵ-1本一级学科点…"; with "11", "本一级学科点"
// becomes "本学科点". A first-level caption that already holds "一级" is never doubled, and for
// second-level codes a caption with "一级" but without "一级学科点" passes through unchanged.
std::string FormLayout::wording(std::string_view caption) const {
    std::string c(caption);
    const bool hasfirst = c.find("一级") != std::string::npos;
    if (secondlevel(sqlbm)) {
        if (hasfirst) c = replaceall(c, "一级学科点", "学科点");
    } else if (!hasfirst) {
        c = replaceall(c, "学科点", "一级学科点");
    }
    return c;
}

FormLayout getlayout(std::string_view sqlbm) {
    FormLayout l;
    l.sqlbm = std::string(sqlbm);
    const int cat = categoryindex(sqlbm);

    // degreekinds stays empty for every code but "10" and "20".
    if (sqlbm == "10")
        l.degreekinds = {"二级学科博士点", "一级学科硕士点", "二级学科硕士点"};
    else if (sqlbm == "20")
        l.degreekinds = {"二级学科博士点", "二级学科硕士点"};
    if (sqlbm == "21") {
        // The CR splits the column header over two lines; columncaption() hands this caption to
        // the grid, whose header turns the CR into a newline.
        l.coursecaption = "是否为学位\r考试课程";
        l.courseitems = {"是", "否"};
    } else {
        l.coursecaption = "注明已开\r或拟开";
        l.courseitems = {"已开", "拟开"};
    }

    for (const PageDesc& page : formpages()) {
        std::vector<SubPageLayout> shown, hiddenpages;
        for (const SubPageDesc& s : page.pages) {
            SubPageLayout sl;
            sl.name = s.name;
            // Pages tsXKJJ and tsXKFX keep their captions exactly as the description gives them.
            sl.caption = wordedpage(page.name) ? l.wording(s.caption) : s.caption;
            sl.note = s.note;
            // The category bit only sets the starting visibility; an Explicit entry below can
            // still hide the sub-page or replace its caption.
            sl.visible = (s.categories & categoryflag(sqlbm)) != 0;
            for (const Explicit& e : kExplicit) {
                if (s.name != e.subpage) continue;
                // Example: for code "11", tsRCPY_BKSPY reads captions[1], which is "-", so the
                // sub-page is hidden and its caption emptied. An empty string keeps the worded
                // caption.
                const std::string c = e.captions[cat];
                if (c == "-") {
                    sl.visible = false;
                    sl.caption.clear();
                } else if (!c.empty()) {
                    sl.caption = c;
                }
            }
            if (s.name == "tsXSDW_XKFX") sl.note = directionnote(sqlbm);
            // hint is taken after the override, so a hidden sub-page gets an empty hint.
            sl.hint = sl.caption;
            (sl.visible ? shown : hiddenpages).push_back(std::move(sl));
        }
        // Category 21 shows its undergraduate page first, as Ⅵ-1.
        if (page.name == "tsRCPY" && sqlbm == "21") {
            // Copy, erase and insert keep the other shown sub-pages in their order; nothing moves
            // when tsRCPY_BKSPY is not shown.
            for (std::size_t i = 0; i < shown.size(); ++i)
                if (shown[i].name == "tsRCPY_BKSPY") {
                    SubPageLayout bk = shown[i];
                    shown.erase(shown.begin() + static_cast<long>(i));
                    shown.insert(shown.begin(), std::move(bk));
                    break;
                }
        }
        // Hidden sub-pages stay after the shown ones so subpage() can still find them. Each entry
        // of pages matches the page at the same position in formpages().
        shown.insert(shown.end(), hiddenpages.begin(), hiddenpages.end());
        l.pages.push_back(std::move(shown));
    }
    return l;
}

// Names compare case-insensitively, and the first match in page order wins.
const SubPageLayout* FormLayout::subpage(std::string_view name) const {
    for (const auto& page : pages)
        for (const SubPageLayout& s : page)
            if (text::iequals(s.name, name)) return &s;
    return nullptr;
}

bool FormLayout::columnvisible(std::string_view view, std::string_view field) const {
    const GridDesc* g = findgrid(view);
    const ColumnDesc* c = g ? g->column(field) : nullptr;
    // A grid that is not found or a column missing from it counts as hidden. So does a column
    // marked hidden, whatever its category bits.
    if (!c || c->hidden) return false;
    return (c->categories & categoryflag(sqlbm)) != 0;
}

bool FormLayout::bandvisible(std::string_view view, std::string_view band) const {
    const GridDesc* g = findgrid(view);
    if (!g) return false;
    for (const ColumnDesc& c : g->columns)
        if (c.band == band && columnvisible(view, c.field)) return true;
    return false;
}

std::string FormLayout::columncaption(std::string_view view, std::string_view field) const {
    const GridDesc* g = findgrid(view);
    const ColumnDesc* c = g ? g->column(field) : nullptr;
    if (!c) return {};
    // The course mark column takes the category's caption set in getlayout instead of the
    // description's.
    if (c->source == ItemSource::CourseMark) return coursecaption;
    return c->caption;
}

std::string shortcaption(std::string_view full) {
    // Every occurrence of each alternative is removed. In "本一级学科点", "本一级" goes first and the "学科点"
    // left after it is then removed by its own alternative. Example: "Ⅵ-2本学科点获省部级以上优秀教学成果、教材奖情况"
    // gives "Ⅵ-2获优秀教学成果、教材奖".
    static const QRegularExpression pattern(
        QStringLiteral("本一级|本学科点|学科点|情况|在学期间|有代表性|主要|与授予学位|学术|省部级以上"));
    QString s = QString::fromUtf8(full.data(), static_cast<qsizetype>(full.size()));
    s.remove(pattern);
    return s.toStdString();
}

std::string directioncaption(std::string_view caption, int position) {
    const QString c = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
    // Lengths count UTF-16 units of the decoded caption. Below three there is no third character
    // to replace, so the caption is returned unchanged. Example: position 12 on "Ⅳ-1…" gives
    // "Ⅳ-12…".
    if (c.size() < 3) return std::string(caption);
    return (c.left(2) + QString::number(position) + c.mid(3)).toStdString();
}

} // namespace form
