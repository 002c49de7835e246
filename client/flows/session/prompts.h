#pragma once
// The wrapping routines of the small dialogs several flows share: the folder and file
// choosers, a one-line text prompt and the center account prompt. They go through the user-interaction
// port, so a flow that uses them runs under a scripted port in tests; the client's port shows
// its own windows for them (client/gui/session/smalldialogs.h).
#include <string>
#include <vector>

// The choosers start in dialogstartfolder() (common/dialogfolders.h) unless told otherwise,
// and a choice becomes the next chooser's start.
//
// The chosen folder without a trailing "/" (the root stays "/"); empty when the user cancelled
// or the answer is no existing folder.
std::string choosefolder(const std::string& caption, const std::string& initial = {});
// A file to read; empty when cancelled. `filter` as Qt writes it ("Excel (*.xlsx)").
std::string chooseopenfile(const std::string& caption, const std::string& filter);
// A file to write, proposed as `name` in the start folder. A file that exists is replaced only
// when the user agrees ("文件已存在：PATH\r是否替换？"); empty when cancelled or declined.
std::string choosesavefile(const std::string& caption, const std::string& name,
                           const std::string& filter);

// True and the text as typed (not trimmed) when the prompt was confirmed; false otherwise.
bool getinputinfo(const std::string& caption, std::string& text);

// Asks for the center account with `account` pre-filled; `suffix` is appended to it first
// unless the account already contains it. True, with the account and the password as typed,
// when confirmed; false otherwise (outputs unchanged).
bool askcenteraccount(const std::string& caption, std::string& account, std::string& password,
                      const std::string& suffix = {});

// The OK check of the prompts: true when no field is blank; otherwise "请输入信息" is shown
// and false returned.
bool checkinput(const std::vector<std::string>& fields);

// The skin every small dialog takes: modeldb + "myskin1.mskn" (none when missing).
std::string dialogskinfile();
