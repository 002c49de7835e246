#pragma once
// The import's command of `pelrun --scenario`:
//
//   excel import|template|download|close   what to do on the next import window 数据信息导入:
//                                          press 导 入 (a "choose FILE" queued before names the
//                                          workbook), click the template link, press 下载模版 (a
//                                          "choose FOLDER" says where) or 关 闭
//
// The queued actions are done in order while the window is open; those left when it closes
// wait for the next one. A window with nothing queued is written "UNEXPECTED excel" and
// closed, and fails the run. The error list writes "IMPORTERRORS 信息导入错误列表" and its
// problems as pelxls prints them, then is closed.
#include <deque>
#include <ostream>
#include <string>

class TfrmExcelImp;
class TfrmImportErr;

class TImportScenario {
public:
    // Answers both windows for the lifetime of the object.
    explicit TImportScenario(std::ostream& out);
    ~TImportScenario();
    TImportScenario(const TImportScenario&) = delete;
    TImportScenario& operator=(const TImportScenario&) = delete;

    // Queues the action of an "excel" command; false with the reason in `error`.
    bool queue(const std::string& action, std::string& error);
    bool failed() const { return failed_; }
    // Actions queued but never used, one "UNUSED excel ..." line each; true when any.
    bool reportunused();

private:
    void answer(TfrmExcelImp& window);
    void errors(TfrmImportErr& window);

    std::ostream& out_;
    std::deque<std::string> actions_;
    bool failed_ = false;
};
