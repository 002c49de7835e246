#include "text/gbk.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace gbk {
namespace {

// Both directions are served from tables built once from glibc's GBK converter: a lookup per
// character is far cheaper than an iconv call per string, and the tables need no locking
// after their one-time construction.
constexpr unsigned kLeadFirst = 0x81, kLeadLast = 0xFE;
constexpr unsigned kTrailFirst = 0x40, kTrailLast = 0xFE;
constexpr unsigned kTrailCount = kTrailLast - kTrailFirst + 1;
constexpr std::uint32_t kReplacement = 0xFFFD;

struct Tables {
    // GBK double-byte code -> BMP code point (0 = not a character).
    std::array<std::uint16_t, (kLeadLast - kLeadFirst + 1) * kTrailCount> decode{};
    // BMP code point -> GBK double-byte code, lead byte high (0 = not representable).
    std::array<std::uint16_t, 0x10000> encode{};

    Tables() {
        iconv_t cd = iconv_open("UTF-32LE", "GBK");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return; // without the converter only ASCII survives; never crash over it
        for (unsigned lead = kLeadFirst; lead <= kLeadLast; ++lead) {
            for (unsigned trail = kTrailFirst; trail <= kTrailLast; ++trail) {
                if (trail == 0x7F) continue;
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                unsigned char out[8] = {};
                char* inp = in;
                char* outp = reinterpret_cast<char*>(out);
                std::size_t inLeft = 2, outLeft = sizeof out;
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) ||
                    sizeof out - outLeft != 4)
                    continue;
                std::uint32_t cp = out[0] | (out[1] << 8) | (out[2] << 16) |
                                   (static_cast<std::uint32_t>(out[3]) << 24);
                if (cp == 0 || cp >= 0x10000) continue;
                decode[(lead - kLeadFirst) * kTrailCount + (trail - kTrailFirst)] =
                    static_cast<std::uint16_t>(cp);
                if (cp >= 0x80 && encode[cp] == 0)
                    encode[cp] = static_cast<std::uint16_t>((lead << 8) | trail);
            }
        }
        iconv_close(cd);
    }
};

const Tables& tables() {
    static const std::unique_ptr<Tables> t = std::make_unique<Tables>();
    return *t;
}

// Reads one UTF-8 character at s[i], advancing i. Invalid or truncated sequences (overlong
// forms and surrogates included) consume one byte and yield kReplacement.
std::uint32_t nextCodePoint(std::string_view s, std::size_t& i) {
    auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    std::uint32_t cp = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    if (i + len > s.size()) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += len;
    return cp;
}

// GBK bytes of one code point: returns 1 or 2 and fills out.
int encodeCodePoint(const Tables& t, std::uint32_t cp, unsigned char out[2]) {
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    std::uint16_t code = cp < 0x10000 ? t.encode[cp] : 0;
    if (code == 0) {
        out[0] = '?';
        return 1;
    }
    out[0] = static_cast<unsigned char>(code >> 8);
    out[1] = static_cast<unsigned char>(code & 0xFF);
    return 2;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Yields the GBK bytes of a UTF-8 text one at a time, so texts compare without copies.
class GbkStream {
public:
    GbkStream(const Tables& t, std::string_view s) : t_(t), s_(s) {}
    // -1 at the end.
    int next() {
        if (pending_ >= 0) {
            int b = pending_;
            pending_ = -1;
            return b;
        }
        if (i_ >= s_.size()) return -1;
        unsigned char bytes[2];
        if (encodeCodePoint(t_, nextCodePoint(s_, i_), bytes) == 2) pending_ = bytes[1];
        return bytes[0];
    }

private:
    const Tables& t_;
    std::string_view s_;
    std::size_t i_ = 0;
    int pending_ = -1;
};

} // namespace

bool isAscii(std::string_view s) {
    // Eight bytes at a time: table files are mostly ASCII and this is on every scan's path.
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (w & 0x8080808080808080ULL) return false;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

std::string fromUtf8(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    const Tables& t = tables();
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        unsigned char bytes[2];
        int n = encodeCodePoint(t, nextCodePoint(utf8, i), bytes);
        out.append(reinterpret_cast<const char*>(bytes), n);
    }
    return out;
}

void toUtf8(std::string_view in, std::string& out) {
    out.clear();
    if (isAscii(in)) {
        out.assign(in);
        return;
    }
    const Tables& t = tables();
    out.reserve(in.size() + in.size() / 2);
    std::size_t i = 0;
    while (i < in.size()) {
        auto b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        if (b < kLeadFirst || b > kLeadLast || i + 1 >= in.size()) {
            appendUtf8(out, kReplacement);
            ++i;
            continue;
        }
        auto trail = static_cast<unsigned char>(in[i + 1]);
        if (trail < kTrailFirst || trail > kTrailLast || trail == 0x7F) {
            // Not a trail byte: the lead alone is bad, the next byte stands for itself.
            appendUtf8(out, kReplacement);
            ++i;
            continue;
        }
        std::uint16_t cp = t.decode[(b - kLeadFirst) * kTrailCount + (trail - kTrailFirst)];
        appendUtf8(out, cp ? cp : kReplacement);
        i += 2;
    }
}

std::string toUtf8(std::string_view in) {
    std::string out;
    toUtf8(in, out);
    return out;
}

std::size_t byteLength(std::string_view utf8) {
    if (isAscii(utf8)) return utf8.size();
    // Counted as fromUtf8() would write it, so a character without a GBK form (written '?')
    // takes one byte.
    const Tables& t = tables();
    std::size_t n = 0, i = 0;
    while (i < utf8.size()) {
        unsigned char bytes[2];
        n += encodeCodePoint(t, nextCodePoint(utf8, i), bytes);
    }
    return n;
}

std::string_view cutGbk(std::string_view s, std::size_t maxBytes) {
    if (s.size() <= maxBytes) return s;
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = (b >= kLeadFirst && b <= kLeadLast && i + 1 < s.size()) ? 2 : 1;
        if (i + len > maxBytes) break;
        i += len;
    }
    return s.substr(0, i);
}

int compareUtf8(std::string_view a, std::string_view b) {
    if (isAscii(a) && isAscii(b)) {
        std::size_t n = std::min(a.size(), b.size());
        int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
        if (c != 0) return c < 0 ? -1 : 1;
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    const Tables& t = tables();
    GbkStream sa(t, a), sb(t, b);
    for (;;) {
        int x = sa.next(), y = sb.next();
        if (x != y) return x < y ? -1 : 1; // the end (-1) sorts before every byte
        if (x < 0) return 0;
    }
}

} // namespace gbk
