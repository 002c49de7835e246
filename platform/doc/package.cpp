// The zip container of a document, read with bounds and written atomically (libzip).
#include "doc/docx.h"
#include "doc/fileio.h"

#include <zip.h>

#include <algorithm>
#include <cstring>

namespace doc {
namespace {

const char* kNotAZip = "文件不是有效的Word文档（.docx）。";

// Owns an archive opened for reading. The destructor discards it without writing, so any exception
// thrown while parts are read still releases the archive.
struct ZipHandle {
    zip_t* z = nullptr;
    ~ZipHandle() {
        if (z) zip_discard(z);
    }
};

// Copies every file entry into a Package in archive order. It checks the entry count against
// maxParts and each declared size against maxPartBytes. It also checks the bytes actually
// decompressed against maxPartBytes and the running maxTotalBytes. Any unreadable, oversized or
// duplicate entry throws Error.
Package readFrom(zip_t* z, const ReadLimits& limits) {
    Package pkg;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    if (n < 0) throw Error(kNotAZip);
    if (static_cast<std::uint64_t>(n) > limits.maxParts)
        throw Error("文档包含的部件过多，拒绝打开。");
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw Error(kNotAZip);
        std::string name = st.name;
        if (!name.empty() && name.back() == '/') continue; // directory entries
        if ((st.valid & ZIP_STAT_SIZE) && st.size > limits.maxPartBytes)
            throw Error("文档中的部件“" + name + "”过大，拒绝打开。");
        zip_file_t* f = zip_fopen_index(z, i, 0);
        if (!f) throw Error("文档已损坏（无法读取部件“" + name + "”）。");
        std::string data;
        // The reservation is capped at 1 MiB, so a huge declared size cannot force a large
        // allocation before any data arrives; the buffer grows with the bytes actually read.
        data.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st.size, 1 << 20)));
        char buf[65536];
        for (;;) {
            const zip_int64_t got = zip_fread(f, buf, sizeof buf);
            if (got < 0) {
                zip_fclose(f);
                throw Error("文档已损坏（部件“" + name + "”无法解压）。");
            }
            if (got == 0) break;
            data.append(buf, static_cast<std::size_t>(got));
            // The declared size may lie: the real amount is bounded as well.
            if (data.size() > limits.maxPartBytes || total + data.size() > limits.maxTotalBytes) {
                zip_fclose(f);
                throw Error("文档解压后过大，拒绝打开。");
            }
        }
        zip_fclose(f);
        // `total` counts only completed parts. The check inside the loop adds the part being read
        // to it, so a part that pushes past maxTotalBytes is caught mid-read.
        total += data.size();
        // A second entry with the same name is rejected, because setPart would otherwise silently
        // replace the first.
        if (pkg.has(name)) throw Error("文档已损坏（部件“" + name + "”重复）。");
        pkg.setPart(name, std::move(data));
    }
    return pkg;
}

} // namespace

Package Package::read(const std::string& path, const ReadLimits& limits) {
    int err = 0;
    ZipHandle h;
    h.z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!h.z) {
        // A missing, unopenable or unreadable file gets a message naming the path; every other
        // libzip error is reported as not being a valid document.
        if (err == ZIP_ER_NOENT || err == ZIP_ER_OPEN || err == ZIP_ER_READ)
            throw Error("无法打开文件" + path + "。");
        throw Error(kNotAZip);
    }
    return readFrom(h.z, limits);
}

Package Package::fromBytes(const std::string& bytes, const ReadLimits& limits) {
    zip_error_t error;
    zip_error_init(&error);
    // The source reads `bytes` in place without taking ownership. This works because readFrom
    // copies every part out before returning and the archive is discarded.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!src) {
        zip_error_fini(&error);
        throw Error(kNotAZip);
    }
    ZipHandle h;
    h.z = zip_open_from_source(src, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (!h.z) {
        // When opening fails the source still belongs to this function and is freed here; on
        // success the archive holds it.
        zip_source_free(src);
        throw Error(kNotAZip);
    }
    return readFrom(h.z, limits);
}

bool Package::has(const std::string& name) const { return parts_.count(name) != 0; }

// The pointer refers into the map and stays valid until that part is replaced or removed.
const std::string* Package::part(const std::string& name) const {
    auto it = parts_.find(name);
    return it == parts_.end() ? nullptr : &it->second;
}

// Replacing an existing part keeps its place in order_. New names go at the end, so writing
// reproduces the read order with additions last.
void Package::setPart(const std::string& name, std::string content) {
    auto [it, inserted] = parts_.insert_or_assign(name, std::move(content));
    (void)it;
    if (inserted) order_.push_back(name);
}

void Package::remove(const std::string& name) {
    // A name is looked up in order_ only after it was erased from parts_, so find always lands on
    // an existing entry.
    if (parts_.erase(name)) order_.erase(std::find(order_.begin(), order_.end(), name));
}

namespace {

// Writes the parts into an open archive; the content type list first, as word processors
// expect.
void addParts(zip_t* z, const std::vector<std::string>& order,
              const std::map<std::string, std::string>& parts) {
    std::vector<std::string> names = order;
    auto ct = std::find(names.begin(), names.end(), "[Content_Types].xml");
    // Moves only the content type list to the front and keeps the rest in order. For example, [a,
    // b, [Content_Types].xml, c] becomes [[Content_Types].xml, a, b, c].
    if (ct != names.end()) std::rotate(names.begin(), ct, ct + 1);
    for (const auto& name : names) {
        const std::string& data = parts.at(name);
        // The source points at the string inside `parts` without copying it. The strings must stay
        // unchanged until zip_close in toBytes.
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        if (!s) throw Error(zip_strerror(z));
        const zip_int64_t idx = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (idx < 0) {
            zip_source_free(s);
            throw Error(zip_strerror(z));
        }
        zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 6);
        // A fixed modification time makes identical parts produce identical bytes whenever they
        // are written.
        zip_file_set_mtime(z, static_cast<zip_uint64_t>(idx), 315532800 /* 1980-01-01 */, 0);
    }
}

} // namespace

std::string Package::toBytes() const {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!src) throw Error("内存不足");
    // The extra reference keeps the in-memory source alive after zip_close releases the archive's
    // hold on it, so the written bytes can be read back.
    zip_source_keep(src);
    zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!z) {
        zip_source_free(src);
        throw Error("内存不足");
    }
    try {
        addParts(z, order_, parts_);
    } catch (...) {
        zip_discard(z);
        zip_source_free(src);
        throw;
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        zip_source_free(src);
        throw Error("无法生成文档");
    }
    std::string out;
    // Reads the whole buffer back by seeking to the end for its size, then rewinding. If the
    // source cannot be opened, an empty string is returned.
    if (zip_source_open(src) == 0) {
        zip_source_seek(src, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(src);
        zip_source_seek(src, 0, SEEK_SET);
        out.resize(static_cast<std::size_t>(std::max<zip_int64_t>(size, 0)));
        if (size > 0) zip_source_read(src, out.data(), static_cast<zip_uint64_t>(size));
        zip_source_close(src);
    }
    zip_source_free(src);
    return out;
}

// The complete archive is built in memory first, so writeFileAtomic receives finished bytes or
// nothing is written.
void Package::write(const std::string& path) const { writeFileAtomic(path, toBytes()); }

} // namespace doc
