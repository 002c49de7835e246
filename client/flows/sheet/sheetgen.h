#pragma once
// Generating the summary sheet of one application: the template of its category filled in
// place (header tables, the fifteen sections, narratives), fitted to its pages, stamped,
// protected and written as .docx, .HTM and .pdf together. QtCore and the document module only
// (the page layout needs a QGuiApplication).
#include "client/flows/sheet/sheetrules.h"
#include "common/appcontext.h"

#include <functional>
#include <string>

namespace doc {
class Document;
class Layout;
} // namespace doc
namespace sql {
class Database;
class Query;
} // namespace sql

namespace sheet {

// Steps the wait panel of the window the sheet is made for, with the modes of showprogress:
// 0 hide, 1 show with count * weight steps, 2 one step, 3 to weight * (index - 1).
using Progress = std::function<void(int mode, const std::string& caption, int count, int weight,
                                    int index)>;

// Progress steps of one discipline.
inline constexpr int kStepsPerSheet = 39;

struct SheetJob {
    // The application.
    std::string xmbh, xxdm, yjxkm, ejxkm, sqlbm, lhxx;
    std::string xkmc; // the name of its discipline, for the progress text
    // Who makes it: the unit of the login (header table 1, the partners of a joint
    // application) and whether it reviews its own applications.
    std::string loginxxdm, loginxxmc;
    bool selfreviewing = false;
    std::string stamp;    // the page header ("" for none)
    std::string password; // docpassword
    // Where: the table set and its prefix (tablepre of a discipline user, dwtablepre of a unit
    // user), the model database, the narrative and result folder and the template folder
    // (both with a trailing "/").
    sql::Database* work = nullptr;
    sql::Database* model = nullptr;
    std::string prefix;
    std::string docdir, modeldir;
    // The position of this discipline in a batch.
    int index = 1, count = 1;
};

struct SheetResult {
    bool saved = false;    // the three files were written (together)
    std::string errortext; // what failed; empty when the sheet is complete
    SheetFiles files;
    int pages = 0;
    bool ok() const { return saved && errortext.empty(); }
};

// Generates the sheet. A failure that stops the run (no template, the direction or leader list
// unreadable, anything unexpected) leaves the files of an earlier run as they were and returns
// saved = false; a failure the run goes on after (a narrative that cannot be read or does not
// fit its cell, the direction blocks, library and opinion sections) is added to errortext and
// the sheet is still written. Never throws; never shows a message.
SheetResult generatesheet(const SheetJob& job, const Progress& progress = {});

// Writes the sheet's .docx, .HTM (titled `title`) and .pdf together: all three beside their
// targets, then swapped in with a journal, so a crash at any moment leaves the three files of
// one run (common/stagedswap.h). Throws doc::Error; the old files then stay.
void writesheet(const doc::Document& document, const doc::Layout& layout, const SheetFiles& files,
                const std::string& title);

// The job of an application for the context's user: the work database and prefix of its table
// set, its narrative folder, modeldb, the stamp (jkbheadertext, now) and docpassword.
SheetJob sheetjob(const AppContext& ctx);

// Replaces the page header of an existing sheet (docpath, a .docx) with `text` (none when
// empty) and writes it, its .HTM and its .pdf again, together. False, with the files untouched,
// when the sheet cannot be read, is not protected with `password`, or cannot be written; the
// reason goes to `error` when given.
bool restampjkb(const std::string& text, const std::string& docpath, const std::string& password,
                std::string* error = nullptr);

} // namespace sheet
