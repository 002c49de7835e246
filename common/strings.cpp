/*
 * Text helpers built on std::string::find. replacestr and splitstr walk the text left to right
 * from a moving position, while the three get* functions look only at the first separator. An
 * empty find or separator never matches, so each function returns the input unchanged, returns it
 * whole, or (getrightstr) returns it empty.
 */
#include "common/strings.h"

int replacestr(const std::string& text, const std::string& find, const std::string& replacement,
               std::string& result) {
    if (find.empty()) {
        result = text;
        return 0;
    }
    std::string out;
    int count = 0;
    size_t pos = 0;
    while (true) {
        // Searching from pos, just past the previous hit, keeps matches from overlapping: "aaa"
        // with find "aa" gives one replacement and leaves "a".
        size_t hit = text.find(find, pos);
        if (hit == std::string::npos) break;
        out.append(text, pos, hit - pos);
        out += replacement;
        pos = hit + find.size();
        ++count;
    }
    out.append(text, pos, std::string::npos);
    result = std::move(out);
    return count;
}

std::string replacestr(const std::string& text, const std::string& find,
                       const std::string& replacement) {
    std::string result;
    replacestr(text, find, replacement, result);
    return result;
}

std::vector<std::string> splitstr(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    if (separator.empty()) {
        parts.push_back(text);
        return parts;
    }
    size_t pos = 0;
    while (true) {
        size_t hit = text.find(separator, pos);
        if (hit == std::string::npos) break;
        parts.push_back(text.substr(pos, hit - pos));
        pos = hit + separator.size();
    }
    // The tail after the last separator is always pushed, so an empty text gives one empty piece
    // and n separators give n+1 pieces.
    parts.push_back(text.substr(pos));
    return parts;
}

std::string getleftstr(const std::string& text, const std::string& separator) {
    size_t hit = separator.empty() ? std::string::npos : text.find(separator);
    return hit == std::string::npos ? text : text.substr(0, hit);
}

std::string getrightstr(const std::string& text, const std::string& separator) {
    size_t hit = separator.empty() ? std::string::npos : text.find(separator);
    // The separator counts as one character: the callers only pass ";" and ",".
    return hit == std::string::npos ? std::string() : text.substr(hit + 1);
}

std::string getrightorall(const std::string& text, const std::string& separator) {
    size_t hit = separator.empty() ? std::string::npos : text.find(separator);
    return hit == std::string::npos ? text : text.substr(hit + 1);
}
