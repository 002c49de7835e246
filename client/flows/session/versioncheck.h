#pragma once
// The start-up question whether the center has newer program versions than this installation.
// The center's list is fetched on a worker thread; parsing, the decision, the question and the
// start of the updater happen on the main thread.
#include <QObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sql {
class Query;
}

// A version text read as a decimal number ("1.5", " 2 "); nothing for any other text.
std::optional<double> versionnumber(const std::string& text);

// The local version of a program type; 0 when the installation has no row for it. Throws when
// the lookup itself fails (the item is then skipped).
using TLocalVersion = std::function<double(const std::string& prgtype)>;

enum class TVersionVerdict {
    Dropped, // no usable reply: fewer than two items, or one of the first two is no number
    Current, // nothing newer
    Newer,   // at least one item is newer than the installation
};

// Items are (program type, version) pairs in the center's order.
TVersionVerdict judgeversions(const std::vector<std::pair<std::string, std::string>>& items,
                              const TLocalVersion& localversion);
// judgeversions on the list read from a reply page; Dropped when the page cannot be read.
TVersionVerdict judgereply(const std::string& page, const TLocalVersion& localversion);

// versionnum of `prgtype` in xt_bbh through `q` (0 without a row). Throws sql::Error.
double xtbbhversion(sql::Query& q, const std::string& prgtype);

// The question offering the update; `website` is the center's public web site.
std::string updatequestion(const std::string& website);

class TVersionCheck : public QObject {
    Q_OBJECT
public:
    struct Config {
        std::string url;     // base URL + "/quenly/getVersion.action"
        std::string website; // named in the question
        std::string updater; // program started after Yes
        std::chrono::milliseconds timeout{10000};
        TLocalVersion localversion;
    };

    explicit TVersionCheck(Config config, QObject* parent = nullptr);
    ~TVersionCheck() override; // cancels a fetch still running and waits for its end

    // Sets centerreachable and fetches the list; the answer is handled on this object's
    // thread. A check already running is not started twice.
    void start();
    bool centerreachable() const { return centerreachable_; }

    // Handles one fetched reply (also the entry point for tests without a network). Only the
    // first reply after start() counts.
    void replyarrived(long status, const std::string& body);

signals:
    // The check is over; `verdict` as judged (Newer also when the user said No).
    void finished(TVersionVerdict verdict);
    // The user agreed to update: the updater has been started (or failed to) and the program
    // is to end.
    void terminaterequested();

private:
    Config config_;
    bool centerreachable_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> cancel_{false};
    std::thread worker_;
};
