#pragma once
// Builds small zip archives byte by byte, with whatever names, flags, methods, attributes and
// declared sizes a test wants: the hostile packages the reader must refuse.
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace rawzip {

struct Item {
    std::string name;        // raw bytes
    std::string data;        // content before compression
    bool deflate = false;    // deflate the data (else stored as is)
    std::uint16_t method = 0xFFFF; // stated method; 0xFFFF: 8 when deflated, else 0
    std::uint16_t flags = 0;
    std::uint8_t opsys = 3;  // unix
    std::uint32_t attributes = 0100644u << 16;
    std::int64_t declaredSize = -1; // -1: the real size
    std::string extra;       // extra field, in both headers
    std::string rawData;     // when set, stored as the compressed data unchanged
};

inline void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

inline std::string deflateRaw(const std::string& in) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, in.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline std::uint32_t crcOf(const std::string& s) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// An aes extra field (0x9901) announcing AES-256 over deflated data.
inline std::string aesExtra() {
    std::string e;
    put16(e, 0x9901);
    put16(e, 7);
    put16(e, 2);
    e += "AE";
    e += static_cast<char>(3);
    put16(e, 8);
    return e;
}

inline std::string build(const std::vector<Item>& items) {
    std::string out, central;
    for (const Item& it : items) {
        const std::string comp =
            !it.rawData.empty() ? it.rawData : (it.deflate ? deflateRaw(it.data) : it.data);
        const std::uint16_t method = it.method != 0xFFFF ? it.method : (it.deflate ? 8 : 0);
        const std::uint32_t size = it.declaredSize >= 0 ? static_cast<std::uint32_t>(it.declaredSize)
                                                        : static_cast<std::uint32_t>(it.data.size());
        const std::uint32_t crc = crcOf(it.data);
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        out += "PK\x03\x04";
        put16(out, 20);
        put16(out, it.flags);
        put16(out, method);
        put16(out, 0);      // time
        put16(out, 0x5821); // date 2024-01-01
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(comp.size()));
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(it.name.size()));
        put16(out, static_cast<std::uint32_t>(it.extra.size()));
        out += it.name;
        out += it.extra;
        out += comp;

        central += "PK\x01\x02";
        put16(central, (static_cast<std::uint32_t>(it.opsys) << 8) | 20);
        put16(central, 20);
        put16(central, it.flags);
        put16(central, method);
        put16(central, 0);
        put16(central, 0x5821);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(comp.size()));
        put32(central, size);
        put16(central, static_cast<std::uint32_t>(it.name.size()));
        put16(central, static_cast<std::uint32_t>(it.extra.size()));
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, it.attributes);
        put32(central, offset);
        central += it.name;
        central += it.extra;
    }
    const std::uint32_t cdOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    out += "PK\x05\x06";
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(items.size()));
    put16(out, static_cast<std::uint32_t>(items.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, cdOffset);
    put16(out, 0);
    return out;
}

// Two stored entries of which the second, local header and data, lies inside the first's data:
// the shape of a zip bomb by overlap. Every header agrees with the directory, so only where the
// data lies gives it away. (Encrypted entries cannot be nested so: the outer entry's bytes
// would be ciphertext.)
inline std::string overlapping(const std::string& first = "a.dbf",
                               const std::string& second = "b.dbf") {
    const std::uint16_t flags = 0;
    const std::size_t header = 0;
    auto local = [&](const std::string& name, const std::string& data) {
        const std::string& comp = data;
        std::string h = "PK\x03\x04";
        put16(h, 20);
        put16(h, flags);
        put16(h, 0); // stored
        put16(h, 0);
        put16(h, 0x5821);
        put32(h, crcOf(data));
        put32(h, static_cast<std::uint32_t>(comp.size()));
        put32(h, static_cast<std::uint32_t>(data.size()));
        put16(h, static_cast<std::uint32_t>(name.size()));
        put16(h, 0);
        return h + name + comp;
    };
    auto central = [&](const std::string& name, const std::string& data, std::uint32_t offset) {
        std::string c = "PK\x01\x02";
        put16(c, (3u << 8) | 20);
        put16(c, 20);
        put16(c, flags);
        put16(c, 0);
        put16(c, 0);
        put16(c, 0x5821);
        put32(c, crcOf(data));
        put32(c, static_cast<std::uint32_t>(data.size() + header));
        put32(c, static_cast<std::uint32_t>(data.size()));
        put16(c, static_cast<std::uint32_t>(name.size()));
        put16(c, 0);
        put16(c, 0);
        put16(c, 0);
        put16(c, 0);
        put32(c, 0100644u << 16);
        put32(c, offset);
        return c + name;
    };
    const std::string secondData(64, 'b');
    const std::string inner = local(second, secondData);
    std::string out = local(first, inner);
    const auto secondAt = static_cast<std::uint32_t>(30 + first.size() + header);
    const std::string cd = central(first, inner, 0) + central(second, secondData, secondAt);
    const auto cdOffset = static_cast<std::uint32_t>(out.size());
    out += cd;
    out += "PK\x05\x06";
    put16(out, 0);
    put16(out, 0);
    put16(out, 2);
    put16(out, 2);
    put32(out, static_cast<std::uint32_t>(cd.size()));
    put32(out, cdOffset);
    put16(out, 0);
    return out;
}

// An archive whose zip64 end record claims `entries` entries in a tiny directory.
inline std::string hugeCount(std::uint64_t entries) {
    std::string out;
    const std::uint32_t eocd64At = 0;
    out += "PK\x06\x06";
    put32(out, 44);
    put32(out, 0);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(entries));
    put32(out, static_cast<std::uint32_t>(entries >> 32));
    put32(out, static_cast<std::uint32_t>(entries));
    put32(out, static_cast<std::uint32_t>(entries >> 32));
    put32(out, 46); // directory size
    put32(out, 0);
    put32(out, 0); // directory offset
    put32(out, 0);
    out += "PK\x06\x07";
    put32(out, 0);
    put32(out, eocd64At);
    put32(out, 0);
    put32(out, 1);
    out += "PK\x05\x06";
    put16(out, 0xFFFF);
    put16(out, 0xFFFF);
    put16(out, 0xFFFF);
    put16(out, 0xFFFF);
    put32(out, 0xFFFFFFFF);
    put32(out, 0xFFFFFFFF);
    put16(out, 0);
    return out;
}

inline void save(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace rawzip
