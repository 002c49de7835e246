#pragma once
// The table-file fuzz target and its inputs: a table file and an optional memo file packed
// into one byte string as [2-byte little-endian table length][table bytes][memo bytes].
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace dbffuzz {

std::string pack(const std::string& dbf, const std::string& fpt);
// Small tables of every layout the reader knows, built with the table module itself.
std::vector<std::string> makeSeeds();

} // namespace dbffuzz
