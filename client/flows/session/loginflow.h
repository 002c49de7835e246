#pragma once
// The login's logic, free of widgets: the project lists, pre-filling from a login text, the
// unit-name lookup and the ten steps of the OK button. The login window shows this state and
// forwards its events here.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class Tdbmodule;
struct TLoginSession;

// What the login needs from the data module. Database errors escape as exceptions.
class TLoginData {
public:
    virtual ~TLoginData() = default;
    // (xmbh, xmlb) of every started project, in query order.
    virtual std::vector<std::pair<std::string, std::string>> startedprojects() = 0;
    // The unit's name in xx_dw; nothing when the code is not listed.
    virtual std::optional<std::string> unitname(const std::string& code) = 0;
    // Table files of the unit missing in dwworkdb (empty when complete).
    virtual std::vector<std::string> missingunittables(const std::string& dwtablepre) = 0;
    // Copies the named templates from modeldb to dwworkdb under the prefix.
    virtual bool copyunittables(const std::string& dwtablepre,
                                const std::vector<std::string>& names) = 0;
    // Brings the unit's tables (login.dwtablepre) to the current layout.
    virtual void updatedwmodel(const TLoginSession& login) = 0;
    // Code and temporary tables of the user level (prepretable of the data module).
    virtual void prepretable(const TLoginSession& login) = 0;
    // The unit is listed in xm_sh_xt_zsdw.
    virtual bool iszsdw(const std::string& xxdm) = 0;
};

// TLoginData over the program's data module.
class TDbLoginData : public TLoginData {
public:
    explicit TDbLoginData(Tdbmodule& dm);
    ~TDbLoginData() override;
    std::vector<std::pair<std::string, std::string>> startedprojects() override;
    std::optional<std::string> unitname(const std::string& code) override;
    std::vector<std::string> missingunittables(const std::string& dwtablepre) override;
    bool copyunittables(const std::string& dwtablepre,
                        const std::vector<std::string>& names) override;
    void updatedwmodel(const TLoginSession& login) override;
    void prepretable(const TLoginSession& login) override;
    bool iszsdw(const std::string& xxdm) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class TLoginFlow {
public:
    explicit TLoginFlow(TLoginData& data) : data_(data) {}

    // Builds the project lists and selects the first project. False when no project is
    // started ("所有项目都没有启动!" has been shown) or the lists cannot be read.
    bool FormCreate();

    // Pre-fills from a login text "xmbh;index;code"; a missing or unusable field is skipped.
    void prefill(const std::string& logintext);
    // The unit code as typed; looks the name up (empty when unknown).
    void setunitcode(const std::string& code);
    // The radio group's index: 0 discipline, 1 unit. Other values select the unit.
    void setradioindex(int index) { radioindex = index == 0 ? 0 : 1; }

    // The OK button. True when the session has been opened.
    bool OKBtnClick();

    // The automatic login of a command-line argument: pre-fills and presses OK, once per run.
    // Later calls do nothing and return false, so a failed login is not repeated whenever the
    // window comes back.
    bool autologin(const std::string& argument);
    bool autopressed() const { return autopressed_; }

    // ---- window state -----------------------------------------------------------------
    std::vector<std::string> xmbhlist; // project numbers
    std::vector<std::string> xmlblist; // category names, shown in the drop-down
    int projectindex = -1;             // chosen project
    int radioindex = 0;                // RadioGroup1: 0 申请学科, 1 授予单位
    std::string unitcode;              // txtDLZH
    std::string unitname;              // txtDLMM

    // Step 6: the main window's status bar (project number, category name, "code name").
    std::function<void(const std::string&, const std::string&, const std::string&)> onstatus;

private:
    TLoginData& data_;
    bool autopressed_ = false;
};
