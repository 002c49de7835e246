/*
 * Answers the program's prompts from four separate queues (button answers, typed inputs, single
 * paths, multi-file selections) and writes one transcript line per prompt through line(). Each
 * prompt kind takes only from its own queue, front first, so entries within a queue must follow
 * the order in which the program asks. An empty queue or an answer the dialog does not offer sets
 * failed_ for the rest of the run.
 */
#include "client/flows/scenario/scenarioport.h"

#include <filesystem>

std::string TScenarioPort::escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Only CR, LF and tab are rewritten, so a text spanning several lines still takes one
    // transcript line; a CR LF pair becomes the four characters backslash r backslash n.
    for (char c : text) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

const char* TScenarioPort::answername(ui::Button answer) {
    switch (answer) {
    case ui::Yes: return "yes";
    case ui::No: return "no";
    case ui::Cancel: return "cancel";
    case ui::YesToAll: return "yesall";
    case ui::NoToAll: return "noall";
    case ui::Ok: return "ok";
    // Any button not listed, NoButton included, is named "none".
    default: return "none";
    }
}

void TScenarioPort::line(const std::string& text) {
    out_ << text << '\n';
    out_.flush();
}

ui::Button TScenarioPort::message(const std::string& text, const std::string&, ui::Icon,
                                  int buttons) {
    // A dialog offering nothing or only OK needs no decision: it is logged as a notice and takes
    // no queued answer.
    if (buttons == ui::NoButton || buttons == ui::Ok) {
        line("MSG " + escaped(text));
        return ui::Ok;
    }
    // The queued answer must be among the offered buttons (a bit test on the mask); when it is
    // not, it stays queued for a later question.
    if (answers_.empty() || !(buttons & answers_.front())) {
        line("UNEXPECTED question " + escaped(text));
        failed_ = true;
        // Falls back to the first offered of Cancel, No, Ok in that order, e.g. a Yes|No question
        // gets No.
        for (ui::Button safe : {ui::Cancel, ui::No, ui::Ok})
            if (buttons & safe) return safe;
        return ui::NoButton;
    }
    const ui::Button answer = answers_.front();
    answers_.pop_front();
    line("ASK " + escaped(text) + " -> " + answername(answer));
    return answer;
}

// Shared by the folder, open and save dialogs, so their answers come from one queue in call order;
// start folders and filters are not consulted.
std::string TScenarioPort::choose(const std::string& title) {
    if (choices_.empty()) {
        line("UNEXPECTED choice " + escaped(title));
        failed_ = true;
        return {};
    }
    std::string path = choices_.front();
    choices_.pop_front();
    line("CHOOSE " + escaped(title) + " -> " + escaped(path));
    return path;
}

std::string TScenarioPort::chooseFolder(const std::string& caption, const std::string&) {
    return choose(caption);
}

std::string TScenarioPort::openFileName(const std::string& caption, const std::string&,
                                        const std::string&) {
    return choose(caption);
}

std::string TScenarioPort::saveFileName(const std::string& caption, const std::string&,
                                        const std::string&) {
    return choose(caption);
}

std::vector<std::string> TScenarioPort::openFileNames(const std::string& caption,
                                                      const std::string&, const std::string&) {
    if (files_.empty()) {
        line("UNEXPECTED choice " + escaped(caption));
        failed_ = true;
        return {};
    }
    Files f = std::move(files_.front());
    files_.pop_front();
    std::string joined;
    std::vector<std::string> paths;
    for (const auto& p : f.paths) {
        joined += (joined.empty() ? "" : "|") + escaped(p);
        // A relative entry gets the queued base in front, e.g. base "in/" and "a.xlsx" give
        // "in/a.xlsx"; absolute and empty entries pass unchanged, while the transcript keeps
        // entries as queued.
        paths.push_back(!p.empty() && p[0] != '/' ? f.base + p : p);
    }
    line("CHOOSE " + escaped(caption) + " -> " + joined);
    return paths;
}

std::optional<std::string> TScenarioPort::getInputInfo(const std::string& prompt) {
    if (inputs_.empty()) {
        line("UNEXPECTED input " + escaped(prompt));
        failed_ = true;
        return std::nullopt;
    }
    // A queued nullopt is returned as a cancelled prompt without failing the run, unlike the
    // empty-queue case above.
    std::optional<std::string> text = inputs_.front();
    inputs_.pop_front();
    line("INPUT " + escaped(prompt) + " -> " + (text ? escaped(*text) : "(cancel)"));
    return text;
}

std::optional<ui::CenterAccount> TScenarioPort::askCenterAccount(const std::string& caption,
                                                                 const std::string&) {
    line("UNEXPECTED account " + escaped(caption));
    failed_ = true;
    return std::nullopt;
}

bool TScenarioPort::openFile(const std::string& path) {
    std::string shown = path;
    std::error_code ec;
    const std::string here = std::filesystem::current_path(ec).string() + "/";
    // Prefix test: with current folder /w, "/w/out/a.txt" is shown as "out/a.txt"; when the
    // current folder cannot be read, the whole path is shown.
    if (!ec && shown.rfind(here, 0) == 0) shown = shown.substr(here.size());
    line("OPEN " + escaped(shown));
    return true;
}

bool TScenarioPort::reportunused() {
    bool any = false;
    for (ui::Button b : answers_) {
        line(std::string("UNUSED answer ") + answername(b));
        any = true;
    }
    for (const auto& t : inputs_) {
        line("UNUSED input " + (t ? escaped(*t) : std::string("(cancel)")));
        any = true;
    }
    for (const auto& p : choices_) {
        line("UNUSED choose " + escaped(p));
        any = true;
    }
    for (const auto& f : files_) {
        std::string joined;
        for (const auto& p : f.paths)
            joined += (joined.empty() ? "" : "|") + escaped(p);
        line("UNUSED choosefiles " + joined);
        any = true;
    }
    // Clearing makes a second call report nothing and return false; failed_ is left as it was.
    answers_.clear();
    inputs_.clear();
    choices_.clear();
    files_.clear();
    return any;
}
