#pragma once
// Export and import of one discipline's application as a discipline package, behind the
// buttons "导出学科文件" (btExport) and "导入学科文件" (btchosefile) of the application form.
//
// Export: the check must pass (no 未通过 finding), then the package is written into a folder the
// user chooses. Import: the chosen package must be an unchanged package of the application in
// hand; it is unpacked into unzipfile with encryption required, checked for a complete table
// set, and installed into xkworkdb staged: the application's tables and documents are replaced
// all together or not at all, and an import interrupted by a crash is rolled back by the next.
#include "common/appcontext.h"
#include "common/packages.h"

#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace exchange {

inline constexpr const char* kCheckFailed = "部分信息无法通过检查，不能导出学科文件。";
inline constexpr const char* kExportFolderCaption = "选择导出学科文件的目录";
inline constexpr const char* kPackFailed =
    "压缩失败，请查看是否已打开本系统中的DBF或DOC类文件!";
inline constexpr const char* kImportQuestion =
    "如果要导入选择的学科文件，现有的数据将会被覆盖，是否继续？";
inline constexpr const char* kNotThisDiscipline = "请选择当前学科的学科文件！";
inline constexpr const char* kNotAPackage =
    "导入失败:该目录不包含学科信息文件;或者为错误的导出文件(请确认该学科文件使用最新的系统导"
    "出,并没有进行任何的修改)！";
inline constexpr const char* kIncomplete = "学科文件信息不全！";
inline constexpr const char* kInstallFailed =
    "导入学科文件时出现异常，原有数据未被改变。请关闭本系统中已打开的DBF或DOC文件后重试！";

// What the flows need from the application form they work for. Every member may be empty.
struct FormHooks {
    // Export: the form's check (save prompt, check engine, results window), which leaves its
    // findings in temp_check of xkworkdb; false when it could record none (the reason has been
    // shown). Unset: the check command runs without a window.
    std::function<bool()> runcheck;
    // Export: the narrative documents of the application. Unset: the check engine's
    // getdoclist.
    std::function<std::vector<std::string>()> doclist;
    // The wait panel, with the modes of showprogress (0 hide, 1 show with caption and count,
    // 2 step with caption).
    std::function<void(int mode, const std::string& caption, int count)> progress;
    // Before xkworkdb's files are read or replaced: close every query on dbxkwork.
    std::function<void()> closequeries;
    // After an export: reopen the form's queries (the connection is open again).
    std::function<void()> reopenqueries;
    // After an import: upgrade the layout and bind the form to the imported rows.
    std::function<void()> rebind;
};

// "yymmdd_hhmm" of a local time.
std::string packagestamp(std::time_t when);
// The package base name of the application with table prefix `tablepre` at `when`.
std::string disciplinepackagename(const std::string& tablepre, std::time_t when);

// btExportClick for a discipline user's application. True when a package was written.
bool exportdiscipline(const AppContext& ctx, const FormHooks& hooks);

// btchosefileClick: asks, lets the user choose a package, checks and installs it. True when the
// application's tables were replaced.
bool importdiscipline(const AppContext& ctx, const FormHooks& hooks);

// Undoes an import of the application `tablepre` that a crash interrupted (nothing when there
// was none). The import calls it first.
void recoverdisciplineimport(const std::string& tablepre);
// The same for every application of xkworkdb; the form calls it before it binds any.
void recoverdisciplineimports();

} // namespace exchange
