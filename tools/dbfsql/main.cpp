// dbfsql: runs FoxPro-dialect SQL over a directory of table files.
//   dbfsql DIR "statement"     prints a header line and the rows, tab-separated, UTF-8
//   dbfsql DIR -f FILE         runs the statements of FILE (separated by ";" at line ends)
// Exit status 1 with the error text on stderr when a statement fails.
#include "sql/engine.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void printField(std::string& out, const sql::Value& v) {
    if (auto* i = std::get_if<std::int64_t>(&v)) {
        out += std::to_string(*i);
    } else if (auto* d = std::get_if<double>(&v)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", *d);
        out += buf;
    } else if (auto* s = std::get_if<std::string>(&v)) {
        for (char c : *s) {
            switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
            }
        }
    }
}

void run(sql::Database& db, const std::string& text) {
    sql::Statement st(db, text, {});
    int n = st.columnCount();
    std::string line;
    if (n > 0) {
        for (int i = 0; i < n; ++i) {
            if (i) line += '\t';
            line += st.columnName(i);
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    while (st.step()) {
        line.clear();
        for (int i = 0; i < n; ++i) {
            if (i) line += '\t';
            printField(line, st.value(i));
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
}

// Statements of a script: split at ";" that ends a line outside a quoted text.
std::vector<std::string> splitScript(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            std::size_t j = i + 1;
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t' || text[j] == '\r'))
                ++j;
            if (j == text.size() || text[j] == '\n') {
                out.push_back(cur);
                cur.clear();
                continue;
            }
        }
        cur += c;
    }
    out.push_back(cur);
    std::vector<std::string> nonEmpty;
    for (auto& s : out)
        if (s.find_first_not_of(" \t\r\n") != std::string::npos) nonEmpty.push_back(s);
    return nonEmpty;
}

int usage() {
    std::fprintf(stderr, "usage: dbfsql DIR \"statement\"\n       dbfsql DIR -f FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    std::vector<std::string> statements;
    std::string arg = argv[2];
    if (arg == "-f") {
        if (argc < 4) return usage();
        std::ifstream in(argv[3], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[3]);
            return 1;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        statements = splitScript(ss.str());
    } else {
        statements.push_back(arg);
    }
    try {
        sql::Database db;
        db.open(argv[1]);
        for (const auto& s : statements)
            run(db, s);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
