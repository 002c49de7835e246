#pragma once
// The research directions of an application (page Ⅲ-2 and the direction list of page Ⅳ) and
// the persons of a direction: add, rename, move and delete directions, store their order,
// add, delete and order persons, and the leader tick. Direction and person operations write
// at once (deletes as one transaction each); person edits and moves stay in the person list's
// cache until savepersons(). Messages and questions go through the user-interaction port.
// QtCore only.
#include "client/flows/form/apptables.h"
#include "client/flows/form/rowops.h"

#include <optional>
#include <string>
#include <vector>

namespace sql {
class Query;
}

namespace form {

struct Direction {
    long long fxnm = 0;  // internal number, unique within the table set
    std::string name;    // XKFX as stored
};

// The directions in display order with the selected one. Both direction lists of the window
// show these names at the same selected index; the position in the list is the order Save
// stores (fxxh = index + 1).
class Directions {
public:
    // Reads the application's directions in fxxh order; the first is selected. On failure the
    // list is empty and false is returned (the error is logged).
    bool load(const AppContext& ctx);

    const std::vector<Direction>& items() const { return items_; }
    int count() const { return static_cast<int>(items_.size()); }
    // Selected index, -1 when none.
    int selected() const { return selected_; }
    // Selects an index (out of range clears the selection).
    void select(int index);
    std::optional<long long> selectedfxnm() const;
    std::string selectedname() const;
    int indexof(long long fxnm) const; // -1 when absent

    // Used by the operations below.
    void setitems(std::vector<Direction> items, int selected);

private:
    std::vector<Direction> items_;
    int selected_ = -1;
};

// How an operation ended.
enum class Outcome {
    Nothing, // refused, cancelled or nothing to do; a message may have been shown
    Done,    // lists and/or tables changed: set the modified flag and reshow the lists
    Failed,  // a write failed: the message has been shown, nothing changed
};

// The narrative file of a direction: narrativedir + the application's narrative stem + fxnm +
// "_xkfxjj.docx".
std::string directionnarrative(const AppContext& ctx, long long fxnm);
// The model's template of a direction narrative: modeldir + "xkfxjj.docx".
std::string directiontemplate(const AppContext& ctx);

struct AddedDirection {
    Outcome outcome = Outcome::Nothing;
    bool narrative = false; // the narrative file was copied from the template
};

// bitAddyjfx. At the limit getmaxrecords("XM_SH_XSDW_XKFX") shows
// "学科方向已经达到允许的最大数量！" without asking; else asks "请输入学科方向" (Cancel stops);
// a name (trimmed, as it would be stored) already in the list: "该学科方向已经存在!". The new
// direction gets fxnm = getnextnumber ("获取新的学科方向时出现异常!" on failure) and
// fxxh = the number of directions including it, is inserted at once ("添加学科方向时出现异常!"
// on failure), appended to the list and selected. Its narrative file is copied from the
// template; a failed copy is logged and reported in `narrative`.
AddedDirection adddirection(const AppContext& ctx, Directions& dirs);

// bitUpdateyjfx on the selected direction: asks "请输入新的研究方向"; an unchanged name does
// nothing; a name any direction has: "研究方向已经存在，不能重复!". A failed update is logged
// ("修改方向名称内码：" + name + "错误"), shown ("修改方向名称时出现异常!" with the engine's
// message) and returned as Failed; the list keeps the old name.
Outcome renamedirection(const AppContext& ctx, Directions& dirs);

// bitDelyjfx on the selected direction: asks
// "删除学科方向会同时删除该学科方向下的所有信息。是否删除？"; on Yes deletes, in one
// transaction, the leader rows of its persons, its persons, papers and projects and the
// direction itself. When any statement fails it is logged ("删除" + table + "内码：" + fxnm +
// "错误" and the engine text), everything is rolled back, "删除学科方向时出现异常!" is shown
// and the list stays as it was (Failed). On success the narrative file is deleted, every query
// of `dependents` bound (by its :fxnm or :dtrnm parameter) to the direction or one of its
// persons drops its cached changes and is closed - so unsaved rows of the direction are never
// applied under a later direction that reuses its number - and the direction at the same
// position (the previous one when the last went; none when none is left) is selected.
Outcome deletedirection(const AppContext& ctx, Directions& dirs,
                        const std::vector<sql::Query*>& dependents);

// btfxMoveUp / btfxMoveDown: moves the selected direction one place (not past the ends); it
// stays selected. Done when it moved (set the modified flag; Save stores the order).
Outcome movedirection(Directions& dirs, bool up);

// savefxxh: stores fxxh = position + 1 for every direction, in one transaction. On failure
// logs "保存方向顺序：" + the selected direction's name + "错误" with the engine text and
// returns false (nothing stored), so Save can count it.
bool savefxxh(const AppContext& ctx, const Directions& dirs);

// ---- persons of the selected direction ---------------------------------------------------
// `persons` is the person list (qxkfx_fxdtr): a live query with cached updates over
// XM_SH_XKFX_FXDTR of the selected direction, rows numbered by xmxh.

struct PersonResult {
    Outcome outcome = Outcome::Nothing;
    int focus = 0; // record number of the person to focus after the list was reopened
};

// bitAddxxgg. Nothing without a selected direction; at the limit
// getmaxrecords("XM_SH_XKFX_FXDTR") "已填条目数已经达到本表限额，无法添加新的条目。". The new
// person gets the key, fxnm, zyjszw "无", dtrnm = getnextnumber over the table and xmxh by the
// rules of insertrow (more than one selected: "请选择要添加条目的位置！"); when then no person of
// the direction is a leader, the last one becomes it. The list is applied at once and
// reopened; when applying fails the engine's message is shown, the cache keeps every row
// (the new person included) and Failed is returned.
PersonResult addperson(const AppContext& ctx, const Directions& dirs, sql::Query& persons,
                       const std::vector<int>& selected);

// bitDelxxgg on the person at record `person` (0: none selected shows
// "请先选择需要删除的学术带头人！"). Asks "删除该带头人将会删除该带头人的所有信息\r是否删除学术带头人:"
// + name. On Yes the list's pending edits are applied first (a failure shows the engine's
// message and stops); then one transaction deletes the person's leader rows and the person
// and closes the gap in xmxh. Any failure is logged, rolled back and shown as
// "删除操作出现异常!" (Failed). On success every query of `dependents` bound to the person's
// dtrnm drops its cached changes and is closed, the list is reopened and the person now at the
// deleted number (else the last) is focused.
PersonResult deleteperson(const AppContext& ctx, sql::Query& persons, int person,
                          const std::vector<sql::Query*>& dependents);

// bitSavexxgg: posts and applies the person list and reopens it. On failure shows the
// engine's message, keeps the cache and returns false. True when nothing was pending.
bool savepersons(sql::Query& persons);

// The person bar's up and down buttons: moverows on xmxh, only while a direction is selected.
RowOpResult movepersons(const Directions& dirs, sql::Query& persons,
                        const std::vector<int>& selected, bool up);

// The sfdtr tick of the person at record `person` changed to `ticked`. Ticking clears the
// tick of every other person of the list (at most one leader per direction); removing the
// tick from the only leader shows "请选择当前学科方向的学术带头人!". The person's own row must
// already hold the new value or be in edit; other rows are edited in the cache. Returns the
// record numbers whose tick was cleared.
std::vector<int> tickleader(sql::Query& persons, int person, bool ticked);

} // namespace form
