// pelunit list, joint, import, diff, delete, snapshot list|rollback: the unit window's list,
// import, deletion and undo.
#include "client/flows/unit/snapshots.h"
#include "client/flows/unit/unitdelete.h"
#include "client/flows/unit/unitimport.h"
#include "client/flows/unit/unitlist.h"
#include "tools/pelunit/pelunit.h"

#include <iostream>

namespace pelunit {

namespace {

// BZ is appended last only when withbz is set; the header and each row's values must stay in the
// same column order.
void printrows(const std::vector<unit::UnitRow>& rows, bool withbz) {
    std::vector<std::string> header{"XH",   "STATE", "SQLBM", "SQLB", "XKM",
                                    "XKMC", "XXDM",  "LHXX",  "DWSH"};
    if (withbz) header.push_back("BZ");
    Tsv out(header);
    for (const auto& r : rows) {
        std::vector<std::string> v{std::to_string(r.xh), r.state, r.sqlbm, r.sqlb, r.xkm,
                                   r.xkmc,               r.xxdm,  r.lhxx,  r.dwsh};
        if (withbz) v.push_back(r.bz);
        out.row(v);
    }
    out.print();
}

int list(Session& s, const Args&) {
    printrows(unit::inittemptable(s.ctx), false);
    return kDone;
}

int joint(Session& s, const Args&) {
    const auto rows = unit::inittemptable1(s.ctx);
    printrows(rows, true);
    // Every row is printed before the state test, so a single row in kNotImported still shows the
    // whole list but returns kRefused.
    for (const auto& r : rows)
        if (r.state == unit::kNotImported) return kRefused;
    return kDone;
}

int import(Session& s, const Args& a) {
    // --overwrite answers every cover question with YesToAll, otherwise each is answered NoToAll.
    const unit::ImportOutcome o = unit::importpackages(
        s.ctx, a.positional,
        a.has("--overwrite") ? unit::CoverPolicy::YesToAll : unit::CoverPolicy::NoToAll);
    if (!o.started) return kCannotRun;
    Tsv out({"FILE", "RESULT", "TEXT"});
    bool all = true;
    // Every entry is printed; kDone needs each result to read exactly "imported", e.g. one file
    // left as it was gives kRefused, and no entries at all gives kDone.
    for (const auto& e : o.entries) {
        out.row({e.file, e.result, e.text});
        all = all && e.result == "imported";
    }
    out.print();
    return all ? kDone : kRefused;
}

int diff(Session& s, const Args& a) {
    std::vector<unit::DiffCount> counts;
    std::string reason;
    if (!unit::diffpackage(s.ctx, a.positional[0], counts, reason)) {
        std::cerr << "MSG " << reason << '\n';
        return kRefused;
    }
    Tsv out({"KIND", "NAME", "ADDED", "REMOVED", "CHANGED"});
    for (const auto& c : counts)
        out.row({c.kind, c.name, std::to_string(c.added), std::to_string(c.removed),
                 std::to_string(c.changed)});
    out.print();
    // Any difference counted makes the exit kRefused, so kDone means the package matches, printing
    // just the header.
    return counts.empty() ? kDone : kRefused;
}

int remove(Session& s, const Args& a) {
    const auto rows = unit::inittemptable(s.ctx);
    const unit::UnitRow* row = findrow(rows, s, a);
    if (!row) {
        std::cerr << "MSG " << unit::kChooseToDelete << '\n';
        return kRefused;
    }
    // Every question during the deletion is answered Yes, so the command never waits; the backup
    // path it reports is printed.
    s.port->answer = [](const std::string&, int) { return ui::Yes; };
    std::string backup;
    if (!unit::deleteapplication(s.ctx, row, &backup)) return kRefused;
    Tsv out({"BACKUP"});
    out.row({backup});
    out.print();
    return kDone;
}

int snapshotlist(Session& s, const Args&) {
    Tsv out({"ID", "TIME", "ACTION", "DETAIL"});
    for (const auto& i : unit::listsnapshots(s.ctx))
        out.row({i.id, i.time, i.action, i.detail});
    out.print();
    return kDone;
}

int snapshotrollback(Session& s, const Args& a) {
    const auto all = unit::listsnapshots(s.ctx);
    // An empty snapshot list refuses even when an ID was given.
    if (all.empty()) {
        std::cerr << "MSG " << unit::kNothingToUndo << '\n';
        return kRefused;
    }
    // Without an ID, the last snapshot that listsnapshots returns is the target.
    const std::string id = a.positional.empty() ? all.back().id : a.positional[0];
    std::string reason;
    if (!unit::rollbackto(s.ctx, id, reason)) {
        std::cerr << "MSG " << reason << '\n';
        return kRefused;
    }
    Tsv out({"ID"});
    out.row({id});
    out.print();
    return kDone;
}

} // namespace

void addunitcommands(CommandTable& t) {
    t.push_back({"list", "", 0, 0, {}, {}, list});
    t.push_back({"joint", "", 0, 0, {}, {}, joint});
    t.push_back({"import", "[--overwrite] PKG...", 1, 100000, {"--overwrite"}, {}, import});
    t.push_back({"diff", "PKG", 1, 1, {}, {}, diff});
    t.push_back({"delete", "SQLBM XKM [XXDM]", 2, 3, {}, {}, remove});
    t.push_back({"snapshot list", "", 0, 0, {}, {}, snapshotlist});
    t.push_back({"snapshot rollback", "[ID]", 0, 1, {}, {}, snapshotrollback});
}

} // namespace pelunit
