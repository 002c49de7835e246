#pragma once
// Inside the document module: the parsed XML parts of a package and small pugixml helpers.
#include "doc/docx.h"

#include <map>
#include <string>
#include <string_view>

namespace doc {

inline constexpr const char* kMainNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// One XML part: its tree and whether it changed since it was read.
struct XmlPart {
    pugi::xml_document xml;
    bool dirty = false;    // created or edited through the module's own calls
    std::string baseline;  // serialization right after parsing ("" for a created part)
    // Edited through a Cell, a Table or raw node access: the tree no longer serializes as it
    // did when read.
    bool changed() const;
};

struct Document::Impl {
    Package package;
    std::uint64_t maxXmlBytes = ReadLimits{}.maxXmlBytes; // larger parts are not parsed
    std::string mainPart = "word/document.xml";
    std::map<std::string, XmlPart> parts; // parsed parts by name

    // The parsed part, parsing it on first use; nullptr when the package has no such part.
    XmlPart* xml(const std::string& name);
    const XmlPart* xml(const std::string& name) const {
        return const_cast<Impl*>(this)->xml(name);
    }
    // Creates an empty part with the given root element when absent.
    XmlPart& ensure(const std::string& name, const char* root, const char* contentType);
    void markDirty(const std::string& name) { parts[name].dirty = true; }
    // Takes a package read from outside as the document; throws Error when it has no body.
    void adopt(Package pkg, const ReadLimits& limits);
    // Marks the part that holds `node` as changed.
    void markOwner(pugi::xml_node node) {
        const pugi::xml_node root = node.root();
        for (auto& [name, part] : parts)
            if (root == part.xml) part.dirty = true;
    }

    // Target part of a relationship id of the main document ("" when unknown).
    std::string relTarget(const std::string& id) const;
    // Adds a relationship of the main document; returns its id.
    std::string addRel(const std::string& type, const std::string& target);
    void addOverride(const std::string& partName, const std::string& contentType);

    // The header part referenced by the body's last section as "default" ("" when none).
    std::string defaultHeaderPart() const;
    pugi::xml_node settingsRoot(bool create);

    Package serialized() const;
};

// Parses XML text keeping whitespace-only text (xml:space="preserve" runs); throws Error.
void parseXml(pugi::xml_document& doc, const std::string& text, const std::string& partName);
std::string writeXml(const pugi::xml_document& doc);

// Attribute value of w:NAME (or NAME) on a node.
inline pugi::xml_attribute wattr(pugi::xml_node n, const char* name) {
    std::string q = std::string("w:") + name;
    auto a = n.attribute(q.c_str());
    return a ? a : n.attribute(name);
}
inline std::string wval(pugi::xml_node n) { return wattr(n, "val").value(); }

// Child w:NAME, created (at the right place for property elements) when `create`.
pugi::xml_node child(pugi::xml_node parent, const char* name);
// Creates the property child in schema order (rPr, pPr, tcPr, trPr, sectPr and settings
// children are ordered as word processors require).
pugi::xml_node ensureChild(pugi::xml_node parent, const char* name);
void setWAttr(pugi::xml_node n, const char* name, const std::string& value);

// On/off property (w:b, w:i …) as set on a property element: nullopt when absent.
std::optional<bool> onOff(pugi::xml_node props, const char* name);

// Text of a paragraph (w:t, tabs, breaks; deleted text and field codes excluded).
std::string paragraphText(pugi::xml_node p);
// Body-like container text (paragraphs "\n", cells "\t").
std::string containerText(pugi::xml_node container);

// Twips of an attribute; `fallback` when absent or not a number.
double twips(pugi::xml_node n, const char* attr, double fallback);

} // namespace doc
