#pragma once
// Whole-file writes that never leave a half-written file behind.
#include <string>

namespace doc {

// Writes `data` to a temporary file in the directory of `path`, flushes it to disk and
// renames it over `path` (an existing file of another letter case is replaced, keeping its
// spelling). Throws doc::Error; on failure the old file is untouched and no temporary stays.
void writeFileAtomic(const std::string& path, const std::string& data);

} // namespace doc
