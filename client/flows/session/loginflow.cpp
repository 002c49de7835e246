/*
 * Connects the login logic to the database: TDbLoginData answers lookups through the data module's
 * shared queries, and TLoginFlow keeps the window's state and runs the OK sequence. The expected
 * order is FormCreate() to fill the project lists, then prefill() or the setters, then
 * OKBtnClick(). OKBtnClick() validates the unit code and project, fills the global session,
 * prepares the unit's tables and records the login text for the next start. autologin() chains
 * prefill and OK once per run.
 */
#include "client/flows/session/loginflow.h"

#include "common/session.h"
#include "common/stagedswap.h"
#include "common/ubasefuncation.h"
#include "common/udbmodel.h"
#include "sql/query.h"
#include "text/textutil.h"
#include "ui/port.h"

#include <algorithm>
#include <charconv>

// ---- TDbLoginData -----------------------------------------------------------------------

struct TDbLoginData::Impl {
    // QCOMM and QCOMM1 are bound to the unit work database, live as long as this object, and are
    // handed to updatedwmodel at each login.
    explicit Impl(Tdbmodule& m)
        : dm(m), QCOMM(&m.dbdwwork, "QCOMM"), QCOMM1(&m.dbdwwork, "QCOMM1") {}
    Tdbmodule& dm;
    // The two spare queries the unit-table refresh works with.
    sql::Query QCOMM;
    sql::Query QCOMM1;
};

TDbLoginData::TDbLoginData(Tdbmodule& dm) : d(std::make_unique<Impl>(dm)) {}
TDbLoginData::~TDbLoginData() = default;

std::vector<std::pair<std::string, std::string>> TDbLoginData::startedprojects() {
    sql::Query& q = d->dm.qModel;
    // qModel is shared with other code, so it is closed before its SQL is replaced and closed
    // again after reading.
    q.close();
    q.setSql("select distinct xmbh,xmlb from xm_gg_bh bh,xm_gg_lb lb where bh.xmlbm=lb.xmlbm "
             "and kgzt='1'");
    q.open();
    std::vector<std::pair<std::string, std::string>> projects;
    for (q.first(); !q.eof(); q.next())
        projects.emplace_back(q.fieldByName("xmbh").asString(), q.fieldByName("xmlb").asString());
    q.close();
    return projects;
}

std::optional<std::string> TDbLoginData::unitname(const std::string& code) {
    sql::Query& q = d->dm.qModel;
    q.close();
    q.setSql("select xxmc from xx_dw where xxdm=:xxdm");
    q.setParam("xxdm", sql::Value{code});
    q.open();
    std::optional<std::string> name;
    if (!q.isEmpty()) name = q.fieldByName("xxmc").asString();
    q.close();
    return name;
}

std::vector<std::string> TDbLoginData::missingunittables(const std::string& dwtablepre) {
    std::vector<std::string> missing;
    d->dm.checkunittablefiles(dwtablepre, getFullPath("/dwworkdb/"), missing);
    return missing;
}

bool TDbLoginData::copyunittables(const std::string& dwtablepre,
                                  const std::vector<std::string>& names) {
    return copytablefiles(dwtablepre, getFullPath("/modeldb/"), getFullPath("/dwworkdb/"), names);
}

void TDbLoginData::updatedwmodel(const TLoginSession& login) {
    d->dm.updatedwmodel(login, d->QCOMM, d->QCOMM1);
}

void TDbLoginData::prepretable(const TLoginSession& login) {
    d->dm.prepretable(login.yhlx, login.dwtablepre);
}

bool TDbLoginData::iszsdw(const std::string& xxdm) {
    sql::Query& q = d->dm.QMODEL2;
    q.close();
    q.setSql("select count(*) from xm_sh_xt_zsdw where zsdwdm=:zsdwdm");
    q.setParam("zsdwdm", sql::Value{xxdm});
    q.open();
    // An empty result and a count of zero both mean not listed.
    const bool listed = !q.isEmpty() && q.field(0).asInteger() > 0;
    q.close();
    return listed;
}

// ---- TLoginFlow ---------------------------------------------------------------------------

namespace {

std::optional<int> readint(const std::string& field) {
    const std::string digits = text::trim(field);
    if (digits.empty()) return std::nullopt;
    const char* b = digits.data();
    const char* e = digits.data() + digits.size();
    // from_chars rejects a leading '+', so it is stepped over: "+1" reads 1, " 2 " reads 2, while
    // "1x" and a lone "+" read nothing.
    if (*b == '+') ++b;
    int value = 0;
    const auto [p, ec] = std::from_chars(b, e, value);
    if (ec != std::errc() || p != e) return std::nullopt;
    return value;
}

} // namespace

bool TLoginFlow::FormCreate() {
    xmbhlist.clear();
    xmlblist.clear();
    try {
        for (auto& [xmbh, xmlb] : data_.startedprojects()) {
            xmbhlist.push_back(xmbh);
            xmlblist.push_back(xmlb);
        }
    } catch (const std::exception& e) {
        writelog(" login: " + std::string(e.what()));
        ui::showException(e.what());
        // Lists filled partly before the error are dropped, so the empty-list branch below also
        // shows its notice.
        xmbhlist.clear();
        xmlblist.clear();
    }
    if (xmbhlist.empty()) {
        ui::port().message("所有项目都没有启动!", "提示", ui::Icon::Information, ui::Ok);
        projectindex = -1;
        return false;
    }
    projectindex = 0;
    return true;
}

void TLoginFlow::prefill(const std::string& logintext) {
    const auto fields = splitstr(logintext, ";");
    if (!fields.empty()) {
        const auto it = std::find(xmbhlist.begin(), xmbhlist.end(), fields[0]);
        // An unknown project number leaves the current selection, e.g. the first project set by
        // FormCreate.
        if (it != xmbhlist.end()) projectindex = static_cast<int>(it - xmbhlist.begin());
    }
    if (fields.size() > 1) {
        if (const auto index = readint(fields[1])) setradioindex(*index);
    }
    if (fields.size() > 2) setunitcode(fields[2]);
}

void TLoginFlow::setunitcode(const std::string& code) {
    unitcode = code;
    // Cleared first so a code that is not found, or a failing lookup, leaves no stale name; errors
    // here are only logged.
    unitname.clear();
    if (code.empty()) return;
    try {
        if (auto name = data_.unitname(code)) unitname = *name;
    } catch (const std::exception& e) {
        writelog(" login: " + std::string(e.what()));
    }
}

bool TLoginFlow::OKBtnClick() {
    // 1. The code must be listed in xx_dw exactly as typed.
    std::optional<std::string> name;
    if (!unitcode.empty()) {
        try {
            // The name is looked up again instead of reusing unitname, so the check holds for the
            // code as it is now; a database error ends in the same notice as an unknown code.
            name = data_.unitname(unitcode);
        } catch (const std::exception& e) {
            writelog(" login: " + std::string(e.what()));
        }
    }
    if (!name) {
        ui::port().message("请输入正确的学校代码", "提示", ui::Icon::Information, ui::Ok);
        return false;
    }
    // Also guards the indexing below, e.g. when FormCreate failed and left -1.
    if (projectindex < 0 || projectindex >= static_cast<int>(xmbhlist.size())) {
        ui::port().message("所有项目都没有启动!", "提示", ui::Icon::Information, ui::Ok);
        return false;
    }
    TLoginSession& s = LoginSession;
    try {
        // 2-4. Session values.
        s.xxdm = unitcode;
        s.xxmc = *name;
        CurrentApplication.xxdm = unitcode;
        CurrentApplication.xxmc = *name;
        // Radio index 0 gives level "3" and anything else gives "2"; workwindowfor maps these to
        // the form and unit windows.
        s.yhlx = radioindex != 0 ? "2" : "3";
        s.logincode = unitcode;
        s.xmbh = xmbhlist[projectindex];
        s.xmlb = xmlblist[projectindex];
        s.dwtablepre = TLoginSession::makedwtablepre(s.xmbh, s.xxdm);

        // Replacements of files that a crash interrupted are rolled back before any table
        // is read.
        if (std::string problem; !recoverinstallation(&problem)) {
            ui::port().message(std::string(kRecoveryFailed) + problem, "提示", ui::Icon::Warning, ui::Ok);
            return false;
        }

        // 5. The unit's own tables: created from the templates on its first login, brought
        //    to the current layout afterwards.
        if (s.isunituser()) {
            const auto missing = data_.missingunittables(s.dwtablepre);
            // A failed copy is only logged; updatedwmodel still runs.
            if (!missing.empty() && !data_.copyunittables(s.dwtablepre, missing))
                writelog(" login: copying the unit tables of " + s.dwtablepre + " failed");
            data_.updatedwmodel(s);
        }

        // 6. Status bar.
        if (onstatus) onstatus(s.xmbh, s.xmlb, s.xxdm + " " + s.xxmc);

        // 7. Code and temporary tables.
        data_.prepretable(s);

        // 8. The login text for the next start.
        writerecent(s.xmbh + ";" + std::to_string(radioindex) + ";" + unitcode);

        // 9. Flags.
        s.isuniversity = isuniversitycode(s.xxdm);
        s.iszsdw = data_.iszsdw(s.xxdm);
    } catch (const std::exception& e) {
        // Any exception from steps 2-9 is logged and shown, and the login reports failure; session
        // fields already set stay as written.
        writelog(" login: " + std::string(e.what()));
        ui::showException(e.what());
        return false;
    }
    // 10.
    return true;
}

bool TLoginFlow::autologin(const std::string& argument) {
    if (autopressed_) return false;
    // Set before the attempt, so a second call returns false even if the first login failed.
    autopressed_ = true;
    prefill(argument);
    return OKBtnClick();
}
