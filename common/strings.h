#pragma once
// Text routines: replacement, pieces between separators, the text before or after one.
#include <string>
#include <vector>

// Replaces every occurrence of `find` left to right, without overlaps; returns the count.
// With no occurrence (or an empty `find`) result = text and 0 is returned.
int replacestr(const std::string& text, const std::string& find, const std::string& replacement,
               std::string& result);
// Convenience form returning the replaced text.
std::string replacestr(const std::string& text, const std::string& find,
                       const std::string& replacement);
// Pieces between separators, empty ones included; "a;b;" gives "a", "b", "".
std::vector<std::string> splitstr(const std::string& text, const std::string& separator);
// Text before the first separator, or the whole text when there is none.
std::string getleftstr(const std::string& text, const std::string& separator);
// Text after the first separator (taken as one character), or "" when there is none.
std::string getrightstr(const std::string& text, const std::string& separator);
// As getrightstr, but the whole text when there is no separator.
std::string getrightorall(const std::string& text, const std::string& separator);
