#pragma once
// The narrative documents of an application: the discipline introduction (xkjj), one
// introduction per research direction (xkfxjj) and the undergraduate-training introduction of
// the master's categories (bkpyjj). Each is a .docx in the narrative directory of the user
// level, copied from its template in modeldb when missing, held to a word limit and to one
// page. Everything here needs QtCore and the document module only (a QGuiApplication for the
// page counts).
#include "doc/docx.h"

#include <string>
#include <vector>

namespace narrative {

enum class Kind { Discipline, Direction, Undergraduate };

// File name of a narrative: tablepre + "xkjj.docx", tablepre + fxnm + "_xkfxjj.docx",
// tablepre + "bkpyjj.docx".
std::string filename(Kind kind, const std::string& tablepre, const std::string& fxnm = {});
// Template file name in modeldb: "xkjj.docx", "xkfxjj.docx", "bkpyjj.docx".
std::string templatename(Kind kind);
// The kind a file name stands for (upper-cased name contains XKFXJJ, BKPYJJ or XKJJ);
// Undergraduate for any other name, whose limit is the default one.
Kind kindof(const std::string& filename);

// The word limit of the edit window chosen from the file name in upper case: 600 by
// default, 1000 for "XKJJ", 800 for "XKFXJJ", 600 for "BKPYJJ".
int wordlimit(const std::string& filename);
// Words above the limit that are still accepted.
inline constexpr int kWordTolerance = 30;

// Captions of the narrative buttons: idle, and while a narrative is open in place.
std::string buttoncaption(Kind kind);
std::string savecaption(Kind kind);

// Makes sure dir + name exists, copying modeldir + template when it does not. True when the
// file exists afterwards (a missing template or a failed copy gives false and a log line).
bool ensurefile(Kind kind, const std::string& dir, const std::string& name,
                const std::string& modeldir);

// Word and page counts of a document, from the system's one layout.
struct Counts {
    int words = 0;
    int pages = 0;
    // Why the document could not be laid out ("文档过于复杂，无法排版", a page without room
    // …); the counts are 0 then.
    std::string error;
};
Counts count(const doc::Document& document);

// The refusals of a narrative with these counts, in the order they are shown: a document that
// could not be laid out: its error; too many words (more than limit + 30):
// "超出了字数的限制，请把字数限制在" + limit + "字以内！"; more than one page:
// "请把内容限制在一页范围内！". Empty when the narrative may be saved.
std::vector<std::string> refusals(const Counts& counts, int limit);

// Message of a narrative that could not be read or written.
std::string writeerror(const std::string& reason);
std::string openerror(const std::string& reason);

// ---- the direction-document upgrade ----------------------------------------------------------

// Marker (a document variable) of a direction narrative in the one-row layout.
inline constexpr const char* kDirectionLayoutVariable = "RavelDirectionLayout";

enum class UpgradeResult { Upgraded, Untouched, InUse, Failed };
// Brings one direction narrative to the one-row layout: when the file exists, is not in use,
// carries no layout marker and its first table has two rows or more, the first row (the old
// heading) is deleted, the document protected for form fields with `password` and marked, and
// the file replaced atomically. A marked or one-row document is never touched, so running the
// upgrade again changes nothing. On failure `error` receives the reason.
UpgradeResult upgradedirectiondoc(const std::string& path, const std::string& password,
                                  std::string* error = nullptr);
// The upgrade of one file as the form runs it at binding (its onnarrativeupgrade hook):
// shows "写入Word文件时出现异常，原因如下：\r\n\r\n" + reason when the file failed.
void upgradedirectionfile(const std::string& path, const std::string& password);
// The upgrade for the narratives of the given direction numbers; shows
// "写入Word文件时出现异常，原因如下：\r\n\r\n" + reason for a file that failed and goes on.
void upgradedirectiondocs(const std::string& dir, const std::string& tablepre,
                          const std::vector<std::string>& fxnms, const std::string& password);

} // namespace narrative
