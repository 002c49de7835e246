// The word count shared by every document of the system.
#include "doc/docx.h"

namespace doc {
namespace {

// East Asian Width W and F ranges (Unicode's EastAsianWidth.txt, merged).
struct Range {
    // Both ends of a range are inclusive, and the table is sorted ascending without overlaps,
    // which the binary search in isWideChar depends on.
    char32_t from, to;
};
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CD5}, {0x1B000, 0x1B2FB}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B},
    {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// A blank character ends the current word run; the default branch also covers U+2000 through
// U+200B as a single range.
bool isBlankChar(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200B;
    }
}

// Next code point of UTF-8 text; a broken sequence yields one U+FFFD per byte.
char32_t next(const std::string& s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The sequence length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx gives
    // 2, 1110xxxx gives 3 and 11110xxx gives 4. A stray continuation byte or 0xF8 and above gives
    // 0. For example, 0xE4 >> 4 is 14, so three bytes are read.
    int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < len; ++k) {
        const auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) {
            // Only one byte is consumed, so the byte that broke the sequence is decoded again as a
            // lead byte on the next call.
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (cb & 0x3F);
    }
    i += len;
    return c;
}

} // namespace

bool isWideChar(char32_t c) {
    // Every table entry starts at or above U+1100, so lower code points return early.
    if (c < 0x1100) return false;
    // U+3000 falls inside the 0x2E80..0x303E entry, so it has to be excluded here to stay blank.
    if (c == 0x3000) return false; // ideographic space is blank
    std::size_t lo = 0, hi = sizeof kWide / sizeof kWide[0];
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (c < kWide[mid].from) hi = mid;
        else if (c > kWide[mid].to) lo = mid + 1;
        else return true;
    }
    return false;
}

// Each wide character counts as a word of its own and ends any run, while other non-blank
// characters count once per run. For example, "ab 中文c" gives 1 for "ab", 2 and 3 for the two
// ideographs, and 4 for "c", which starts a new run.
int countWords(const std::string& utf8) {
    int words = 0;
    bool inRun = false;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t c = next(utf8, i);
        if (isBlankChar(c)) {
            inRun = false;
        } else if (isWideChar(c)) {
            ++words;
            inRun = false;
        } else if (!inRun) {
            ++words;
            inRun = true;
        }
    }
    return words;
}

} // namespace doc
