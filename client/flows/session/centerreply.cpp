/*
 * Finds the body of a center reply page and pulls the answer text and list items out of it. Tag
 * search runs on a lowercased copy, and lines() splits the body so replytext() can take its second
 * line.
 */
#include "client/flows/session/centerreply.h"

#include "common/ubasefuncation.h"
#include "text/textutil.h"

namespace {

// Position of the tag "<name" that is a whole tag name (followed by ">", "/" or a blank).
std::size_t findtag(const std::string& lowered, const std::string& open, std::size_t from = 0) {
    // A match such as "<bodyx" is skipped and the search resumes one character later; a tag name
    // at the very end of the text counts.
    for (auto pos = lowered.find(open, from); pos != std::string::npos;
         pos = lowered.find(open, pos + 1)) {
        const auto after = pos + open.size();
        if (after >= lowered.size()) return pos;
        const char c = lowered[after];
        if (c == '>' || c == '/' || text::isBlank(c)) return pos;
    }
    return std::string::npos;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out.push_back(line);
            line.clear();
            // CRLF counts as one break, and the last line is always kept, so "a\n" gives "a" and
            // an empty line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    out.push_back(line);
    return out;
}

} // namespace

std::string centerbaseurl(const std::string& host, const std::string& port) {
    return "http://" + host + ":" + port;
}

std::string bodyhtml(const std::string& page) {
    const std::string lowered = text::lower(page);
    const auto start = findtag(lowered, "<body");
    // Positions found in the lowercased copy are used on the original page, which relies on
    // lowering keeping the length.
    if (start == std::string::npos) return page;
    auto end = findtag(lowered, "</body", start);
    if (end == std::string::npos) return page.substr(start);
    const auto close = page.find('>', end);
    end = close == std::string::npos ? page.size() : close + 1;
    return page.substr(start, end - start);
}

std::optional<std::string> replytext(const std::string& page) {
    const auto body = lines(bodyhtml(page));
    if (body.size() < 2) return std::nullopt;
    return getleftstr(getrightstr(body[1], ">"), "<");
}

std::vector<std::pair<std::string, std::string>> replyitems(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> items;
    const auto pieces = splitstr(text, ";");
    // The i + 1 < size test drops the last piece and also keeps an empty piece list from
    // underflowing; three pieces give two items.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i)
        items.emplace_back(getleftstr(pieces[i], "-"), getrightstr(pieces[i], "-"));
    return items;
}
