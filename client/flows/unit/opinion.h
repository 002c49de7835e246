#pragma once
// The unit committee's review opinion on one application (Tfrmspyj, "学位授予单位学位评定委员会
// 审核意见"), without the window: the opinion row of the unit's XM_SH_SHYJ, created when the
// window opens, and its save. A changed opinion makes the application's stored sheet and the
// unit's version number stale, but only once the opinion has been written.
#include "client/flows/unit/unitapps.h"

#include <string>

namespace unit {

inline constexpr const char* kOpinionCaption = "学位授予单位学位评定委员会审核意见";
inline constexpr const char* kOpinionNote =
    "说明：“学位授予单位学位评定委员会审核意见”待材料公示结束后，根据学位评定委员会会议审议情况填写。";
inline constexpr const char* kOpinionEmpty = "请填写审批意见！";

class OpinionFlow {
public:
    // The application of a row of the unit's list.
    OpinionFlow(const UnitContext& unit, const UnitRow& row);

    // FormCreate: reads the opinion, appending the application's row when there is none (which
    // counts as a change). False, with the reason shown, when the table cannot be read or the
    // row cannot be added; the window then closes.
    bool FormCreate();
    // Reads the opinion without adding a row (an application without one has none yet). False,
    // with the reason shown, when the table cannot be read.
    bool load();
    // lbmess is shown only for a self-reviewing unit.
    bool noteVisible() const { return ctx_.login.iszsdw; }

    const std::string& text() const { return text_; }
    // DBMemo1Change.
    void setText(const std::string& text);
    bool changed() const;

    // btnSaveClick: refuses a blank opinion ("请填写审批意见！"); writes the opinion; when it
    // changed, removes the stored sheet (.docx, .HTM, .pdf), the unit's version rows and
    // records the change. True when the window closes with OK. A failure is shown and the
    // window stays open with the text as typed.
    bool btnSaveClick();

    // The opinion as stored (after FormCreate or a save).
    const std::string& stored() const { return stored_; }

private:
    bool readrow(bool& found);

    const UnitContext& unit_;
    AppContext ctx_;
    std::string text_;
    std::string stored_;
    bool created_ = false;
};

// The opinion text is blank: no line with anything but white space.
bool blankopinion(const std::string& text);

} // namespace unit
