// The one check of a document from outside: opened, counted and laid out within the bounds.
#include "doc/docx.h"

#include <new>

namespace doc {

namespace {

template <typename Open>
Verdict verify(Open open) {
    Verdict v;
    try {
        const Document d = open();
        v.words = d.wordCount();
        v.pages = Layout(d).pageCount();
    } catch (const Error& e) {
        v.error = e.what();
    } catch (const std::bad_alloc&) {
        v.error = kTooComplex;
    } catch (const std::exception& e) {
        v.error = std::string("文档无法读取：") + e.what();
    }
    if (!v.ok()) v.words = v.pages = 0;
    return v;
}

} // namespace

Verdict verifyDocument(const std::string& zipBytes, const ReadLimits& limits) {
    return verify([&] { return Document::fromBytes(zipBytes, limits); });
}

Verdict verifyDocumentFile(const std::string& path, const ReadLimits& limits) {
    return verify([&] { return Document::open(path, limits); });
}

} // namespace doc
