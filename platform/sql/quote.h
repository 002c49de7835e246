#pragma once
#include <string>
#include <string_view>

namespace sql {
// The one way a value is written into SQL text as a literal: 'text' with every quote doubled,
// so no value can end the literal or change the statement.
std::string quote(std::string_view value);
} // namespace sql
