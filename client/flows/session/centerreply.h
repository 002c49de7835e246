#pragma once
// Addresses of the center's server and the reading of its reply pages. The center writes the
// answer of an action as the text of the first element on the second line of the page body;
// a list answer is "key-value;key-value;" (the text after the last ";" is not an item).
#include <optional>
#include <string>
#include <utility>
#include <vector>

// "http://" + host + ":" + port
std::string centerbaseurl(const std::string& host, const std::string& port);

// The body element of a page as markup ("<body ...>" to "</body>"); the whole page when it has
// no body tag.
std::string bodyhtml(const std::string& page);

// The reply text of a page: on the body's second line, the text after the first ">" and
// before the next "<". Nothing when the body has no second line.
std::optional<std::string> replytext(const std::string& page);

// The items of a list reply, each split at its first "-" into key and value (an item without
// "-" has an empty value).
std::vector<std::pair<std::string, std::string>> replyitems(const std::string& text);
