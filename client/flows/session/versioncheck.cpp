/*
 * Decides at start-up whether the center offers newer program versions than the local
 * installation. start() runs the HTTP fetch on a worker thread that can be aborted through
 * cancel_, then queues replyarrived onto this object's thread. There the reply goes through
 * judgereply, judgeversions and versionnumber, with the injected localversion giving each local
 * number. centerreachable_ is set by start() and cleared by the first reply handled, so a later
 * reply does nothing. On Newer the user is asked, and Yes starts the updater and emits
 * terminaterequested after finished. The destructor cancels the fetch and joins the worker.
 */
#include "client/flows/session/versioncheck.h"

#include "client/flows/session/centerreply.h"
#include "common/ubasefuncation.h"
#include "http/http.h"
#include "sql/query.h"
#include "sql/quote.h"
#include "text/textutil.h"
#include "ui/port.h"

#include <QMetaObject>
#include <QProcess>
#include <QString>

#include <cctype>
#include <charconv>
#include <cmath>

std::optional<double> versionnumber(const std::string& text) {
    std::string s = text::trim(text);
    // std::from_chars accepts no leading '+', so one is stripped here; "+1.5" gives 1.5, while
    // "++1" still starts with '+' and gives nothing.
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    if (s.empty() || s[0] == '+') return std::nullopt;
    // Plain decimal notation only: no hexadecimal, infinity or NaN spellings.
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == 'e' ||
              c == 'E'))
            return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The character filter lets "1.5.2" or "1-2" through; from_chars stops early on them and the
    // end check rejects them, as the error code rejects out-of-range values.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

TVersionVerdict judgeversions(const std::vector<std::pair<std::string, std::string>>& items,
                              const TLocalVersion& localversion) {
    // Only the first two items must be numbers; later items that are not are skipped one by one
    // below.
    if (items.size() < 2 || !versionnumber(items[0].second) || !versionnumber(items[1].second))
        return TVersionVerdict::Dropped;
    for (const auto& [prgtype, version] : items) {
        const auto center = versionnumber(version);
        if (!center) continue;
        try {
            // The first item whose center version is above the local one decides: center "2.1"
            // against local 2.0 gives Newer. A failing lookup is logged and only that item is
            // skipped.
            if (*center > localversion(text::trim(prgtype))) return TVersionVerdict::Newer;
        } catch (const std::exception& e) {
            writelog(" version check: " + std::string(e.what()));
        }
    }
    return TVersionVerdict::Current;
}

TVersionVerdict judgereply(const std::string& page, const TLocalVersion& localversion) {
    const auto text = replytext(page);
    if (!text) return TVersionVerdict::Dropped;
    return judgeversions(replyitems(*text), localversion);
}

double xtbbhversion(sql::Query& q, const std::string& prgtype) {
    q.close();
    // The program type comes from the center's reply: it is written as a quoted literal so
    // that no reply can change the statement.
    q.setSql("select versionnum from xt_bbh where prgtype=" + sql::quote(prgtype));
    q.open();
    // No row gives 0, so any positive center version counts as newer.
    const double version = q.isEmpty() ? 0.0 : q.fieldByName("versionnum").asFloat();
    q.close();
    return version;
}

std::string updatequestion(const std::string& website) {
    std::string site = website.empty() ? std::string("中心网站") : "中心网站（" + website + "）";
    return "发现采集系统新版本！是否需要更新？\n\n如果更新时出现问题，请到" + site +
           "下载更新程序，或运行“系统更新”进行更新。\n\n感谢您对我们工作的支持！";
}

TVersionCheck::TVersionCheck(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {}

TVersionCheck::~TVersionCheck() {
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
}

void TVersionCheck::start() {
    // exchange makes a second call a no-op while a fetch is still running.
    if (running_.exchange(true)) return;
    // Assigning to a std::thread that is still joinable terminates the program, so the finished
    // earlier worker is joined first.
    if (worker_.joinable()) worker_.join();
    centerreachable_ = true;
    const std::string url = config_.url;
    const auto timeout = config_.timeout;
    worker_ = std::thread([this, url, timeout] {
        http::Response r = http::get(url, timeout, {}, 1024 * 1024, &cancel_);
        // A transport error becomes status 0, which replyarrived treats as Dropped.
        const long status = r.error.empty() ? r.status : 0;
        // Queued to this object's thread; dropped by Qt if the object is gone by then.
        QMetaObject::invokeMethod(
            this, [this, status, body = std::move(r.body)] { replyarrived(status, body); },
            Qt::QueuedConnection);
        running_ = false;
    });
}

void TVersionCheck::replyarrived(long status, const std::string& body) {
    if (!centerreachable_) return;
    centerreachable_ = false;
    TVersionVerdict verdict = TVersionVerdict::Dropped;
    try {
        if (status >= 200 && status < 300) verdict = judgereply(body, config_.localversion);
    } catch (const std::exception& e) {
        writelog(" version check: " + std::string(e.what()));
        verdict = TVersionVerdict::Dropped;
    }
    if (verdict == TVersionVerdict::Newer &&
        ui::port().message(updatequestion(config_.website), "提示", ui::Icon::Question,
                           ui::Yes | ui::No) == ui::Yes) {
        // A failed start is only logged; finished and terminaterequested are still emitted.
        if (!QProcess::startDetached(QString::fromStdString(config_.updater), {}))
            writelog(" cannot start " + config_.updater);
        emit finished(verdict);
        emit terminaterequested();
        return;
    }
    emit finished(verdict);
}
