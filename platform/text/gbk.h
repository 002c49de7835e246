#pragma once
// GBK (code page 936) text: the on-disk encoding of table files, log.TXT and recent.TXT.
// Inside the program all text is UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace gbk {

// UTF-8 -> GBK. A character GBK cannot represent becomes '?'. Invalid UTF-8 bytes become '?'.
std::string fromUtf8(std::string_view utf8);

// GBK -> UTF-8. An invalid or truncated double-byte sequence becomes U+FFFD; never throws.
std::string toUtf8(std::string_view gbkBytes);
// The same into `out` (replacing its content), reusing its storage.
void toUtf8(std::string_view gbkBytes, std::string& out);

// True when every byte is below 0x80 (the text is the same in both encodings).
bool isAscii(std::string_view s);

// Number of bytes the UTF-8 text takes once written in GBK (ASCII 1, every other character 2).
std::size_t byteLength(std::string_view utf8);

// Longest prefix of a GBK byte string that fits in maxBytes without splitting a double-byte
// character.
std::string_view cutGbk(std::string_view gbkBytes, std::size_t maxBytes);

// Compare two UTF-8 texts in GBK byte order (pinyin order for common characters).
// Returns <0, 0, >0 like memcmp.
int compareUtf8(std::string_view a, std::string_view b);

} // namespace gbk
