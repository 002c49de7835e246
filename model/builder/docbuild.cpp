// docbuild <documents dir> <output dir>
//
// Builds the Word templates of the model: every sub-directory NAME of the documents directory
// other than "common" becomes NAME.docx, made of the parts in common/ overlaid with the parts
// in NAME/ (same relative paths as inside the package). The readable XML is checked and
// written compact (comments and indentation dropped); the result must open as a document.
// Exits non-zero on any error and leaves no half-built template behind.
#include "doc/docx.h"

#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

// The part's XML without comments and layout whitespace.
std::string compact(const fs::path& file, const std::string& text) {
    pugi::xml_document doc;
    auto r = doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration);
    if (!r) throw std::runtime_error(file.string() + ": " + r.description());
    Writer w;
    doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
    return w.out;
}

void collect(const fs::path& root, std::map<std::string, std::string>& parts) {
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string name = fs::relative(e.path(), root).generic_string();
        const std::string text = readAll(e.path());
        const bool xml = name.ends_with(".xml") || name.ends_with(".rels");
        parts[name] = xml ? compact(e.path(), text) : text;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: docbuild <documents dir> <output dir>\n";
        return 2;
    }
    const fs::path src = argv[1], out = argv[2];
    int errors = 0, built = 0;
    try {
        fs::create_directories(out);
        std::map<std::string, std::string> common;
        collect(src / "common", common);
        for (const auto& e : fs::directory_iterator(src)) {
            if (!e.is_directory() || e.path().filename() == "common") continue;
            const std::string name = e.path().filename().string();
            try {
                auto parts = common;
                collect(e.path(), parts);
                doc::Package pkg;
                pkg.setPart("[Content_Types].xml", parts.at("[Content_Types].xml"));
                for (const auto& [part, data] : parts)
                    if (part != "[Content_Types].xml") pkg.setPart(part, data);
                const std::string bytes = pkg.toBytes();
                doc::Document::fromBytes(bytes); // must open as a document
                const fs::path target = out / (name + ".docx");
                pkg.write(target.string());
                ++built;
            } catch (const std::exception& ex) {
                std::cerr << name << ": " << ex.what() << '\n';
                ++errors;
            }
        }
    } catch (const std::exception& ex) {
        std::cerr << "docbuild: " << ex.what() << '\n';
        return 1;
    }
    if (errors) return 1;
    std::cout << "docbuild: " << built << " templates built into " << out.string() << '\n';
    return 0;
}
