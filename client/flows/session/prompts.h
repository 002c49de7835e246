#pragma once
// The wrapping routines of the small dialogs several flows share: a folder chooser, a
// one-line text prompt and the center account prompt. They go through the user-interaction
// port, so a flow that uses them runs under a scripted port in tests; the client's port shows
// its own windows for them (client/gui/session/smalldialogs.h).
#include <string>
#include <vector>

// The chosen folder without a trailing "/" (the root stays "/"); empty when the user cancelled
// or the answer is no existing folder.
std::string choosefolder(const std::string& caption, const std::string& initial = {});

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
