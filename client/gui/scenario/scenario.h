#pragma once
// pelrun --scenario FILE: drives the real windows from a script, one command a line ("#"
// starts a comment), and writes a transcript of what the program showed. Support staff
// reproduce reports with it, the README's pictures are taken with it and tests use it; it
// runs with QT_QPA_PLATFORM=offscreen.
//
//   login XMBH;INDEX;XXDM        log in as the command line does (0 discipline, 1 unit user)
//   open SQLBM YJXKM [EJXKM]     a discipline user chooses through the chooser; a unit user
//                                opens the form for that application as the unit window does
//   page TEXT                    the page or sub-page whose caption begins with TEXT
//   grid NAME                    the grid (view name) of a sub-page with several
//   direction NAME, person NAME  select in the direction list or the person list shown
//   select ROWS                  select rows of the current grid by position ("2" or "2,4")
//   cell ROW FIELD TEXT          type TEXT into a cell through its editor, then leave the cell
//   paste ROW FIELD TEXT         paste TEXT into a cell, then leave it
//   edit NAME TEXT               type TEXT into the edit box NAME, then leave it
//   click NAME                   press the button NAME
//   answer yes|no|cancel         the answer to the next question
//   input TEXT                   the text of the next one-line prompt
//   choose PATH                  the path of the next file or folder dialog
//   dump [NAME]                  the current grid (or NAME): field names, then the rows shown
//   results ACTION               the next check results window (client/gui/check/checkscenario.h)
//   where                        prints the place the form shows now, as place does
//   shot FILE                    a PNG picture of the main window (a relative FILE lies
//                                beside the scenario file)
//
// The transcript (scenarioport.h) holds MSG, ASK, INPUT and CHOOSE lines and the dumps. A
// prompt with nothing queued, an answer never asked for, or a command that cannot be carried
// out ("ERROR line N: ...") ends the run with status 1; a finished run exits 0.
#include <ostream>
#include <string>

int runscenario(const std::string& file, std::ostream& out);
