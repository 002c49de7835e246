// modelbuild <source dir> <output dir>
//
// Builds every table source (*.tbl, format in model/README.md) of the source directory into a
// Visual FoxPro table (and its memo file) in the output directory. Every row is checked against
// the table's layout before anything is written: a value that does not fit is an error naming
// the source file and line, never a silently shortened text. Exits non-zero on any error; a
// table with errors leaves no output file behind.
#include "dbf/dbf.h"
#include "text/gbk.h"
#include "text/textutil.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One data line of a table source: its line number, kept so conversion errors found later in
// buildTable can still name it, and its values as text after unescaping.
struct SourceRow {
    int line = 0;
    std::vector<std::string> values;
};

// Everything parseSource reads from one .tbl file; for a shadow table, main copies fields from the
// named table before buildTable runs.
struct SourceTable {
    fs::path source;
    std::string outputName; // file name of the table, spelled as in the source name
    std::vector<dbf::FieldSpec> fields;
    // For a bare "rows" line this is 0..n-1; for "rows A B" it holds only the named fields'
    // indices in the listed order, and fields not listed stay blank in every record.
    std::vector<int> rowColumns; // field index of each value of a row
    std::vector<SourceRow> rows;
    std::string shadowOf; // layout taken from another table
    // Line of the shadow keyword, used in the message when the named table cannot be found.
    int shadowLine = 0;
};

// Prints each error as it is found, so one run reports all problems; callers compare count()
// before and after a step to learn whether that step failed.
class Errors {
public:
    void add(const fs::path& file, int line, const std::string& message) {
        std::ostringstream s;
        s << file.filename().string();
        if (line > 0) s << ':' << line;
        s << ": " << message;
        std::cerr << s.str() << '\n';
        ++count_;
    }
    int count() const { return count_; }

private:
    int count_ = 0;
};

// Splits a keyword line on any run of whitespace; leading and trailing blanks give no empty words.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

// Splits a row line on every tab and keeps empty pieces: "a\t\tb" gives three values with an empty
// middle one, and a trailing tab gives an empty last value.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        auto tab = line.find('\t', start);
        if (tab == std::string::npos) {
            parts.push_back(line.substr(start));
            return parts;
        }
        parts.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

// Undoes the escapes of a row value: \t \n \r \\ and \# (a leading '#' that is data).
std::optional<std::string> unescape(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character, or one followed by any character other than the five
        // listed, makes the whole value invalid.
        if (++i == raw.size()) return std::nullopt;
        switch (raw[i]) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case '\\':
            out += '\\';
            break;
        case '#':
            out += '#';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// Called on the upper-cased name: one to ten characters, starting with a letter or underscore,
// then only letters, digits or underscores.
bool validFieldName(const std::string& name) {
    if (name.empty() || name.size() > 10) return false;
    if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
    return std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// Maps the type letter of a field line, in either case, to the module's field type; a word longer
// than one character is unknown.
std::optional<dbf::FieldType> typeOf(const std::string& letter) {
    if (letter.size() != 1) return std::nullopt;
    switch (text::upperChar(letter[0])) {
    case 'C':
        return dbf::FieldType::Character;
    case 'N':
        return dbf::FieldType::Numeric;
    case 'F':
        return dbf::FieldType::Float;
    case 'L':
        return dbf::FieldType::Logical;
    case 'D':
        return dbf::FieldType::Date;
    case 'T':
        return dbf::FieldType::DateTime;
    case 'I':
        return dbf::FieldType::Integer;
    case 'B':
        return dbf::FieldType::Double;
    case 'Y':
        return dbf::FieldType::Currency;
    case 'M':
        return dbf::FieldType::Memo;
    default:
        return std::nullopt;
    }
}

// Widths that the type fixes; 0 means the source must give the width, as for C, N and F.
int fixedWidth(dbf::FieldType t) {
    switch (t) {
    case dbf::FieldType::Logical:
        return 1;
    case dbf::FieldType::Date:
    case dbf::FieldType::DateTime:
    case dbf::FieldType::Double:
    case dbf::FieldType::Currency:
        return 8;
    case dbf::FieldType::Integer:
    case dbf::FieldType::Memo:
        return 4;
    default:
        return 0;
    }
}

std::optional<int> parseInt(const std::string& s) {
    // At most six plain digits and no sign, so std::stoi cannot overflow and no negative width or
    // decimals can be written.
    if (s.empty() || s.size() > 6) return std::nullopt;
    if (!std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return std::stoi(s);
}

// Reads one source file. Layout errors are reported here; rows are only split.
std::optional<SourceTable> parseSource(const fs::path& path, Errors& errors) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        errors.add(path, 0, "cannot be read");
        return std::nullopt;
    }
    SourceTable t;
    t.source = path;
    t.outputName = path.filename().string();
    // main only passes paths ending in ".tbl", so those four characters are there to drop:
    // "units.dbf.tbl" becomes "units.dbf".
    t.outputName.resize(t.outputName.size() - 4); // drop ".tbl"
    if (text::upper(fs::path(t.outputName).extension().string()) != ".DBF") {
        errors.add(path, 0, "the source name must be the table's file name (.dbf) + .tbl");
        return std::nullopt;
    }
    // Only errors of this file decide the result: any message added after this count makes
    // parseSource return nothing.
    const int before = errors.count();
    bool inRows = false;
    bool rowsDeclared = false;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A UTF-8 byte-order mark is dropped from the first line only, so it cannot become part of
        // the first keyword.
        if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
        // Blank lines and lines starting with '#' are skipped in both parts of the file, which is
        // why a row value that must begin with '#' is written "\#".
        if (line.empty() || line[0] == '#') continue;
        // Once a rows line has been read, every later line is a row and keywords are no longer
        // recognised.
        if (inRows) {
            auto parts = splitTabs(line);
            SourceRow row;
            row.line = lineNo;
            for (const auto& p : parts) {
                auto v = unescape(p);
                if (!v) {
                    errors.add(path, lineNo, "bad escape in value \"" + p + "\"");
                    // The raw text is kept so the row still has its full value count; the reported
                    // error already makes the file fail.
                    v = p;
                }
                row.values.push_back(*v);
            }
            t.rows.push_back(std::move(row));
            continue;
        }
        auto words = splitWords(line);
        if (words.empty()) continue;
        const std::string keyword = words[0];
        if (keyword == "field") {
            if (words.size() < 3 || words.size() > 5) {
                errors.add(path, lineNo, "expected: field NAME TYPE [WIDTH [DECIMALS]]");
                continue;
            }
            dbf::FieldSpec f;
            f.name = text::upper(words[1]);
            auto type = typeOf(words[2]);
            if (!validFieldName(f.name)) {
                errors.add(path, lineNo, "bad field name \"" + words[1] + "\"");
                continue;
            }
            if (!type) {
                errors.add(path, lineNo, "unknown field type \"" + words[2] + "\"");
                continue;
            }
            f.type = *type;
            // A missing width stays empty, and missing decimals count as 0, so decimals fail only
            // when given and not a whole number.
            std::optional<int> width = words.size() > 3 ? parseInt(words[3]) : std::nullopt;
            std::optional<int> decimals = words.size() > 4 ? parseInt(words[4]) : 0;
            if ((words.size() > 3 && !width) || !decimals) {
                errors.add(path, lineNo, "width and decimals must be whole numbers");
                continue;
            }
            const int fixed = fixedWidth(f.type);
            // For fixed types the width comes from the type and a given width must equal it:
            // "field D1 D 8" is accepted, "field D1 D 10" is not.
            if (fixed) {
                f.width = fixed;
                if (width && *width != fixed) {
                    errors.add(path, lineNo,
                               "type " + words[2] + " has width " + std::to_string(fixed));
                    continue;
                }
            } else if (!width) {
                errors.add(path, lineNo, "field " + f.name + " needs a width");
                continue;
            } else {
                f.width = *width;
            }
            f.decimals = *decimals;
            const bool numeric =
                f.type == dbf::FieldType::Numeric || f.type == dbf::FieldType::Float;
            if (f.type == dbf::FieldType::Character && (f.width < 1 || f.width > 254)) {
                errors.add(path, lineNo, "text width must be 1..254");
                continue;
            }
            // Decimals leave room for the point and one digit before it: N(5,3) is accepted,
            // N(4,3) is refused because 3 exceeds 4 - 2.
            if (numeric &&
                (f.width < 1 || f.width > 20 || (f.decimals > 0 && f.decimals > f.width - 2))) {
                errors.add(path, lineNo, "numeric width must be 1..20 with room for decimals");
                continue;
            }
            // B (Double) may carry decimals; every other type that is not N or F needs 0.
            if (!numeric && f.type != dbf::FieldType::Double && f.decimals != 0) {
                errors.add(path, lineNo, "only N, F and B columns have decimals");
                continue;
            }
            if (rowsDeclared) {
                errors.add(path, lineNo, "field after rows");
                continue;
            }
            // Names were upper-cased before this, so "code" and "CODE" count as duplicates.
            bool duplicate = std::any_of(t.fields.begin(), t.fields.end(),
                                         [&](const dbf::FieldSpec& g) { return g.name == f.name; });
            if (duplicate) {
                errors.add(path, lineNo, "duplicate field " + f.name);
                continue;
            }
            t.fields.push_back(f);
        } else if (keyword == "shadow") {
            // shadow must be the only layout line: it is refused after any field or after another
            // shadow line.
            if (words.size() != 2 || !t.fields.empty() || !t.shadowOf.empty()) {
                errors.add(path, lineNo,
                           "expected a single \"shadow TABLE.dbf\" line instead of fields");
                continue;
            }
            t.shadowOf = words[1];
            t.shadowLine = lineNo;
        } else if (keyword == "rows") {
            if (!t.shadowOf.empty()) {
                errors.add(path, lineNo, "a shadow table has no rows");
                continue;
            }
            rowsDeclared = true;
            inRows = true;
            // A bare rows line takes every field in declaration order; with names, only the listed
            // fields get values.
            if (words.size() == 1) {
                for (int i = 0; i < static_cast<int>(t.fields.size()); ++i)
                    t.rowColumns.push_back(i);
            }
            for (std::size_t w = 1; w < words.size(); ++w) {
                const std::string name = text::upper(words[w]);
                auto it = std::find_if(t.fields.begin(), t.fields.end(),
                                       [&](const dbf::FieldSpec& f) { return f.name == name; });
                // An unknown or repeated name is reported, but the remaining names are still read,
                // so one line can report several problems.
                if (it == t.fields.end()) {
                    errors.add(path, lineNo, "rows name an unknown field " + words[w]);
                    continue;
                }
                int idx = static_cast<int>(it - t.fields.begin());
                if (std::find(t.rowColumns.begin(), t.rowColumns.end(), idx) !=
                    t.rowColumns.end()) {
                    errors.add(path, lineNo, "rows name field " + name + " twice");
                    continue;
                }
                t.rowColumns.push_back(idx);
            }
        } else {
            errors.add(path, lineNo, "unknown keyword \"" + keyword + "\"");
        }
    }
    // A file with neither fields nor a shadow line is an error even when every line was correct.
    if (t.fields.empty() && t.shadowOf.empty()) errors.add(path, 0, "table without fields");
    if (errors.count() != before) return std::nullopt;
    return t;
}

// Accepts an optional sign, digits, and an optional point followed by digits, counting digits on
// each side; "5." and ".5" pass, "+" and "." alone do not because they hold no digit.
bool isNumberText(const std::string& s, int& intDigits, int& fracDigits) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    intDigits = fracDigits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i, ++intDigits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i, ++fracDigits;
    }
    return i == s.size() && intDigits + fracDigits > 0;
}

// Turns the text of a row value into the module's value, or explains why it does not fit.
std::optional<dbf::Value> convert(const dbf::FieldSpec& f, const std::string& text,
                                  std::string& why) {
    using T = dbf::FieldType;
    switch (f.type) {
    case T::Character:
    case T::Memo: {
        // Text that does not survive the round trip through code page 936 holds characters the
        // table cannot store.
        if (gbk::toUtf8(gbk::fromUtf8(text)) != text) {
            why = "text has characters outside code page 936";
            return std::nullopt;
        }
        // A C width counts code page 936 bytes, where a CJK ideograph takes two, so C(10) holds
        // five such characters; memo text has no width limit.
        if (f.type == T::Character && gbk::byteLength(text) > static_cast<std::size_t>(f.width)) {
            why = "text of " + std::to_string(gbk::byteLength(text)) + " bytes does not fit " +
                  f.name + " C(" + std::to_string(f.width) + ")";
            return std::nullopt;
        }
        // Empty text gives the empty Value, as it does for the number, logical and date columns
        // below.
        if (text.empty()) return dbf::Value{};
        return dbf::Value{text};
    }
    case T::Numeric:
    case T::Float:
    case T::Integer:
    case T::Double:
    case T::Currency: {
        if (text.empty()) return dbf::Value{};
        int intDigits = 0, fracDigits = 0;
        if (!isNumberText(text, intDigits, fracDigits)) {
            why = "\"" + text + "\" is no number for " + f.name;
            return std::nullopt;
        }
        if (f.type == T::Numeric || f.type == T::Float) {
            // Example: "-12.5" in N(6,2) needs 1 sign + 2 digits + 1 point + 2 decimals = 6 and
            // fits; "123.456" in N(6,2) fails because three fraction digits exceed two decimals.
            const int sign = text[0] == '-' ? 1 : 0;
            const int needed = sign + std::max(intDigits, 1) + (f.decimals ? 1 + f.decimals : 0);
            if (fracDigits > f.decimals || needed > f.width) {
                why = text + " does not fit " + f.name + " N(" + std::to_string(f.width) + "," +
                      std::to_string(f.decimals) + ")";
                return std::nullopt;
            }
        }
        const bool whole =
            fracDigits == 0 && (f.type == T::Integer ||
                                ((f.type == T::Numeric || f.type == T::Float) && f.decimals == 0));
        if (whole) {
            errno = 0;
            long long v = std::strtoll(text.c_str(), nullptr, 10);
            if (errno != 0 || (f.type == T::Integer && (v < INT32_MIN || v > INT32_MAX))) {
                why = text + " is out of range for " + f.name;
                return std::nullopt;
            }
            return dbf::Value{static_cast<std::int64_t>(v)};
        }
        return dbf::Value{std::strtod(text.c_str(), nullptr)};
    }
    case T::Logical: {
        const std::string u = text::upper(text);
        if (u.empty()) return dbf::Value{};
        // Comparison is on the upper-cased text, so "t", "y" and ".t." are accepted too.
        if (u == "T" || u == "Y" || u == "1" || u == ".T.") return dbf::Value{std::int64_t{1}};
        if (u == "F" || u == "N" || u == "0" || u == ".F.") return dbf::Value{std::int64_t{0}};
        why = "\"" + text + "\" is no logical value for " + f.name;
        return std::nullopt;
    }
    case T::Date:
    case T::DateTime:
        if (text.empty()) return dbf::Value{};
        return dbf::Value{text}; // the module refuses a text that is no date
    default:
        why = "unsupported column type";
        return std::nullopt;
    }
}

// Removes a table and its memo file under either extension spelling; through the error_code, a
// file that is not there is no error.
void removeOutput(const fs::path& dbfPath) {
    std::error_code ec;
    fs::remove(dbfPath, ec);
    for (const char* ext : {".fpt", ".FPT"}) {
        fs::path memo = dbfPath;
        memo.replace_extension(ext);
        fs::remove(memo, ec);
    }
}

// Converts every row before creating the file, so a table with any bad value writes nothing; only
// then creates, fills and flushes it. Returns false on any error.
bool buildTable(const SourceTable& t, const fs::path& outDir, Errors& errors) {
    const int before = errors.count();
    std::vector<std::pair<int, std::vector<dbf::Value>>> converted;
    for (const auto& row : t.rows) {
        // A row must give exactly one value per rowColumns entry; a row with too many or too few
        // values is reported and not converted.
        if (row.values.size() != t.rowColumns.size()) {
            errors.add(t.source, row.line,
                       "row has " + std::to_string(row.values.size()) + " values, expected " +
                           std::to_string(t.rowColumns.size()));
            continue;
        }
        std::vector<dbf::Value> values;
        for (std::size_t i = 0; i < row.values.size(); ++i) {
            std::string why;
            auto v = convert(t.fields[t.rowColumns[i]], row.values[i], why);
            if (!v) {
                errors.add(t.source, row.line, why);
                // Only the first bad value of a row is reported; the shorter value list then keeps
                // the row out of converted.
                break;
            }
            values.push_back(*v);
        }
        if (values.size() == row.values.size()) converted.emplace_back(row.line, std::move(values));
    }
    if (errors.count() != before) return false;

    const fs::path out = outDir / t.outputName;
    // Row line for messages from the module; it stays 0 when creating or opening the table throws.
    int line = 0;
    try {
        dbf::Table::create(out.string(), t.fields);
        auto table = dbf::Table::open(out.string(), true);
        for (const auto& [rowLine, values] : converted) {
            line = rowLine;
            std::string raw = table->blankRecord();
            for (std::size_t i = 0; i < values.size(); ++i)
                table->encode(raw, t.rowColumns[i], values[i]);
            table->append(raw);
        }
        table->flush();
    } catch (const std::exception& e) {
        errors.add(t.source, line, e.what());
        // A failure while writing removes the partial table and memo, so no half-built output is
        // left.
        removeOutput(out);
        return false;
    }
    return true;
}

} // namespace

// Exits 2 for usage and directory problems, 1 when any table had errors, 0 otherwise; tables
// without errors are still built when others fail.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: modelbuild <source dir> <output dir>\n";
        return 2;
    }
    const fs::path sourceDir = argv[1];
    const fs::path outDir = argv[2];
    Errors errors;
    std::error_code ec;
    if (!fs::is_directory(sourceDir, ec)) {
        std::cerr << sourceDir.string() << ": no such directory\n";
        return 2;
    }
    fs::create_directories(outDir, ec);
    if (ec) {
        std::cerr << outDir.string() << ": " << ec.message() << '\n';
        return 2;
    }

    std::vector<fs::path> sources;
    for (const auto& entry : fs::directory_iterator(sourceDir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".tbl")
            sources.push_back(entry.path());
    }
    // Sorting fixes the processing and message order, whatever order the directory listing gives.
    std::sort(sources.begin(), sources.end());

    std::vector<SourceTable> tables;
    std::map<std::string, fs::path> byName; // upper-case file name -> source
    for (const auto& path : sources) {
        auto t = parseSource(path, errors);
        if (!t) continue;
        const std::string key = text::upper(t->outputName);
        // Names are compared upper-cased, so "A.dbf.tbl" and "a.DBF.tbl" collide; the later one in
        // sorted order is reported and dropped.
        if (auto it = byName.find(key); it != byName.end()) {
            errors.add(path, 0, "names the same table file as " + it->second.filename().string());
            continue;
        }
        byName[key] = path;
        tables.push_back(std::move(*t));
    }

    // Shadow tables take the layout of their table, memo columns included (the SQL engine groups
    // and compares memo columns by their whole text).
    for (auto& t : tables) {
        if (t.shadowOf.empty()) continue;
        // The named table is matched case-insensitively and must not itself be a shadow; a table
        // that failed to parse is not in tables and so counts as unknown.
        auto it = std::find_if(tables.begin(), tables.end(), [&](const SourceTable& o) {
            return text::upper(o.outputName) == text::upper(t.shadowOf) && o.shadowOf.empty();
        });
        if (it == tables.end()) {
            errors.add(t.source, t.shadowLine, "shadow of unknown table " + t.shadowOf);
            // Clearing the fields makes the build loop below skip this table.
            t.fields.clear();
            continue;
        }
        // A shadow has no rows, so its output is an empty table with the same layout as the table
        // it names.
        t.fields = it->fields;
    }

    int built = 0;
    for (const auto& t : tables) {
        if (t.fields.empty()) continue;
        if (buildTable(t, outDir, errors)) ++built;
    }
    if (errors.count() > 0) {
        std::cerr << "modelbuild: " << errors.count() << " error(s)\n";
        return 1;
    }
    std::cout << "modelbuild: " << built << " tables built into " << outDir.string() << '\n';
    return 0;
}
