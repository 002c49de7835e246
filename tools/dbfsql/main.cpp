// dbfsql: runs FoxPro-dialect SQL over a directory of table files.
//   dbfsql [--time-limit SECONDS] DIR "statement"   prints a header line and the rows,
//                                                    tab-separated, UTF-8
//   dbfsql [--time-limit SECONDS] DIR -f FILE       runs the statements of FILE (separated
//                                                    by ";" at line ends)
// Exit status 1 with the error text on stderr and nothing on stdout when a statement fails.
// A directory holding a journal (NAME.journal, in DIR or DIR/doc: a replacement of its files
// that a crash interrupted) is refused until `pelpkg recover DIR` has rolled it back, so no
// statement reads a mixed table set.
#include "sql/engine.h"
#include "text/textutil.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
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

// What the statements print, held back until all of them have succeeded: a failure leaves
// stdout empty. Large output moves from memory to an anonymous temporary file.
class Output {
public:
    ~Output() {
        if (spill_) std::fclose(spill_);
    }
    void add(const std::string& text) {
        buffer_ += text;
        if (buffer_.size() < kSpillAt) return;
        if (!spill_) spill_ = std::tmpfile();
        if (!spill_) return; // no temporary file: keep it in memory
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), spill_) != buffer_.size())
            throw std::runtime_error("cannot write the temporary output file");
        buffer_.clear();
    }
    bool writeTo(std::FILE* out) {
        if (spill_) {
            std::rewind(spill_);
            char buf[65536];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, spill_)) > 0)
                if (std::fwrite(buf, 1, n, out) != n) return false;
        }
        std::fwrite(buffer_.data(), 1, buffer_.size(), out);
        return std::fflush(out) == 0;
    }

private:
    static constexpr std::size_t kSpillAt = 8u << 20;
    std::string buffer_;
    std::FILE* spill_ = nullptr;
};

void run(sql::Database& db, const std::string& text, Output& out) {
    sql::Statement st(db, text, {});
    int n = st.columnCount();
    std::string line;
    if (n > 0) {
        for (int i = 0; i < n; ++i) {
            if (i) line += '\t';
            line += st.columnName(i);
        }
        line += '\n';
        out.add(line);
    }
    while (st.step()) {
        line.clear();
        for (int i = 0; i < n; ++i) {
            if (i) line += '\t';
            printField(line, st.value(i));
        }
        line += '\n';
        out.add(line);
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
    std::fprintf(stderr,
                 "usage: dbfsql [--time-limit SECONDS] DIR \"statement\"\n"
                 "       dbfsql [--time-limit SECONDS] DIR -f FILE\n"
                 "A statement running longer than the limit (default %lld s, 0 for "
                 "none) is stopped.\n",
                 static_cast<long long>(sql::Database::kDefaultTimeLimit.count() / 1000));
    return 2;
}

// "2", "0.5": seconds, at most a day.
bool parseSeconds(const char* text, std::chrono::milliseconds& out) {
    char* end = nullptr;
    const double s = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(s >= 0) || s > 86400) return false;
    out = std::chrono::milliseconds(static_cast<long long>(std::llround(s * 1000)));
    return true;
}

// The first journal of an unfinished replacement in dir or dir/doc; "" when there is none.
std::string pendingJournal(const std::string& dir) {
    namespace fs = std::filesystem;
    for (const fs::path& d : {fs::path(dir), fs::path(dir) / "doc"}) {
        std::error_code ec;
        for (fs::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() > 8 && text::iendsWith(name, ".journal")) return it->path().string();
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto limit = sql::Database::kDefaultTimeLimit;
    if (args.size() >= 2 && args[0] == "--time-limit") {
        if (!parseSeconds(args[1].c_str(), limit)) return usage();
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 2) return usage();
    std::vector<std::string> statements;
    if (args[1] == "-f") {
        if (args.size() != 3) return usage();
        std::ifstream in(args[2], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", args[2].c_str());
            return 1;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        statements = splitScript(ss.str());
    } else {
        if (args.size() != 2) return usage();
        statements.push_back(args[1]);
    }
    if (const std::string journal = pendingJournal(args[0]); !journal.empty()) {
        std::fprintf(stderr,
                     "%s: an interrupted replacement of the table files is not rolled back yet "
                     "(%s); run \"pelpkg recover %s\" first\n",
                     args[0].c_str(), journal.c_str(), args[0].c_str());
        return 1;
    }
    sql::Database db;
    try {
        db.open(args[0]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    db.setTimeLimit(limit);
    Output out;
    std::size_t current = 0;
    try {
        for (; current < statements.size(); ++current)
            run(db, statements[current], out);
    } catch (const std::exception& e) {
        if (statements.size() > 1)
            std::fprintf(stderr, "statement %zu: %s\n", current + 1, e.what());
        else
            std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (!out.writeTo(stdout)) {
        std::fprintf(stderr, "cannot write the output\n");
        return 1;
    }
    return 0;
}
