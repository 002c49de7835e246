/*
 * Serves the HTTP interface under /quenly that unit clients use: version lookups, login, update
 * downloads and package upload. The constructor builds the account store, unit store, login guard
 * and http::Server, and routes binds each path to a member handler. Uploading depends on an order
 * of calls. getVersion issues a JSESSIONID from SessionTable, and a login with fw=upload_xk binds
 * that session to the unit. The upload route's check then refuses sessions without a unit before
 * the body is read. Replies are HTML pages from replyPage carrying REFUSED[...], CONFLICT[n] or
 * SUCCESS[n], and log writes from all handlers share logMutex_.
 */
#include "center_server.h"

#include "center_copy.h"
#include "file_reply.h"
#include "text/textutil.h"
#include "update_publish.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/statvfs.h>

namespace center {

namespace fs = std::filesystem;
using http::Request;
using http::Response;

namespace {

constexpr const char* kHtml = "text/html; charset=UTF-8";
constexpr const char* kText = "text/plain; charset=UTF-8";
// When the table reaches this size, prune evicts the sessions touched longest ago.
constexpr std::size_t kMaxSessions = 10000;
// Counted from a session's last touch, in unitOf and in prune alike.
constexpr auto kSessionLifetime = std::chrono::hours(4);
// Longer passwords are refused before any hashing work.
constexpr std::size_t kMaxPasswordBytes = 256;

// The only files download.action hands out: the update files and their signed manifest. The
// request names one of them, and the name that reaches the disk is always one written here.
const std::vector<std::string>& downloadableFiles() {
    // Built on the first call and fixed from then on.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = updateFileNames();
        n.push_back(kManifestFile);
        n.push_back(kSignatureFile);
        return n;
    }();
    return names;
}

// Folds ASCII letters only; every other byte, including UTF-8, must match exactly.
bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto up = [](char c) {
            return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        };
        if (up(a[i]) != up(b[i])) return false;
    }
    return true;
}

std::string htmlEscape(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A page whose body starts with "<body>" at the end of the first line and carries `answer`
// as the text of the element on the second line: clients read replies from exactly there,
// whether they look at the whole text or at the body's markup only.
std::string replyPage(std::string_view title, std::string_view answer, std::string_view more = {}) {
    std::string page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                       "charset=UTF-8\"><title>";
    page += htmlEscape(title);
    page += "</title></head><body>\n<p>";
    page += htmlEscape(answer);
    page += "</p>\n";
    page += more;
    page += "</body></html>\n";
    return page;
}

void badRequest(Response& res, std::string_view why) {
    res.status = 400;
    res.setContent("400 Bad Request: " + std::string(why) + "\n", kText);
}

// The value of a parameter given exactly once; a missing or repeated one is refused, so
// two differing values can never be read by two different checks.
std::optional<std::string> single(const Request& req, const char* key) {
    if (req.paramCount(key) != 1) return std::nullopt;
    return req.param(key);
}

// Returns the first cookie whose name matches exactly, after skipping leading spaces: "a=1;
// JSESSIONID=abc" gives "abc". A missing header or a name that is not present gives "".
std::string cookieValue(const Request& req, std::string_view name) {
    const std::string header = req.header("Cookie");
    std::string_view rest = header;
    while (!rest.empty()) {
        const auto semi = rest.find(';');
        std::string_view part = rest.substr(0, semi);
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        if (part.size() > name.size() && part.substr(0, name.size()) == name &&
            part[name.size()] == '=')
            return std::string(part.substr(name.size() + 1));
    }
    return {};
}

// Today as "yyyy-MM-dd", local time.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r is used because handlers may run on several threads at once.
    localtime_r(&now, &local);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
    return buf;
}

http::Limits limitsOf(const Settings& s) {
    http::Limits l;
    l.maxConnections = s.maxConnections;
    l.headerTimeout = s.headerTimeout;
    l.maxConnectionsPerAddress = s.maxConnectionsPerAddress;
    l.readTimeout = s.readTimeout;
    return l;
}

LoginGuard::Policy loginPolicyOf(const Settings& s) {
    LoginGuard::Policy p;
    p.freeFailures = s.loginFreeFailures;
    p.lockAfter = s.loginLockAfter;
    p.lockTime = s.loginLockTime;
    return p;
}

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

// ---------------------------------------------------------------------------------------

std::string SessionTable::open() {
    const auto now = std::chrono::steady_clock::now();
    // The id is drawn before the lock is taken. A new session has no unit until authenticate binds
    // one.
    std::string id = randomHex(16);
    std::lock_guard lock(mutex_);
    // Pruning on every open keeps the table bounded by kMaxSessions.
    prune(now);
    sessions_[id] = Session{{}, now};
    return id;
}

void SessionTable::authenticate(const std::string& id, const std::string& unit) {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    // An unknown or pruned id is ignored, and the caller's login still reports success.
    if (it == sessions_.end()) return;
    it->second.unit = unit;
    it->second.touched = std::chrono::steady_clock::now();
}

std::optional<std::string> SessionTable::unitOf(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    // Only authenticate refreshes touched, so a session's lifetime runs from login, not from last
    // use. An expired but unpruned session is refused here too.
    if (it == sessions_.end() || it->second.unit.empty() ||
        std::chrono::steady_clock::now() - it->second.touched > kSessionLifetime)
        return std::nullopt;
    return it->second.unit;
}

void SessionTable::prune(std::chrono::steady_clock::time_point now) {
    for (auto it = sessions_.begin(); it != sessions_.end();)
        it = now - it->second.touched > kSessionLifetime ? sessions_.erase(it) : std::next(it);
    // A flood of cookie requests must not grow the table without bound: drop the oldest.
    while (sessions_.size() >= kMaxSessions) {
        auto oldest = sessions_.begin();
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
            if (it->second.touched < oldest->second.touched) oldest = it;
        sessions_.erase(oldest);
    }
}

// ---------------------------------------------------------------------------------------

CenterServer::CenterServer(fs::path dataDir, Settings settings)
    : dataDir_(std::move(dataDir)), settings_(std::move(settings)),
      accounts_(dataDir_ / kAccountsFile), units_(dataDir_ / kUnitsDir),
      guard_(loginPolicyOf(settings_)),
      http_(std::make_unique<http::Server>(limitsOf(settings_), dataDir_ / kIncomingDir)) {
    // Bodies a previous run was receiving when it ended are of no use now.
    std::error_code ec;
    // A listing error ends the loop silently. Only files whose names start with "upload-" are
    // removed.
    for (fs::directory_iterator it(dataDir_ / kIncomingDir, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code rec;
        if (it->path().filename().string().rfind("upload-", 0) == 0) fs::remove(it->path(), rec);
    }
    // Routes are registered last, because the handlers use members built above.
    routes();
}

CenterServer::~CenterServer() = default;

int CenterServer::bind(const std::string& host, int port) {
    return http_->bind(host, port);
}

void CenterServer::setShaping(const http::Shaping& shaping) {
    http_->setShaping(shaping);
}

bool CenterServer::run() {
    return http_->run();
}

bool CenterServer::isRunning() const {
    return http_->isRunning();
}

void CenterServer::stop() {
    http_->stop();
}

// Example: "10001SH" has no account but "10001" does, so the result is unit "10001" with prefix
// "SH". An id that is itself an account is used unchanged. Each contains call reads the account
// file.
CenterServer::LoginId CenterServer::resolveLogin(const std::string& id) const {
    // The client appends the first two letters of the project number to the unit code it
    // logs in with ("10001" becomes "10001SH"); accounts are kept per unit code.
    if (!accounts_.contains(id) && id.size() > 2 && isAsciiLetter(id[id.size() - 1]) &&
        isAsciiLetter(id[id.size() - 2])) {
        const std::string stem = id.substr(0, id.size() - 2);
        if (accounts_.contains(stem)) return {stem, id.substr(id.size() - 2)};
    }
    return {id, {}};
}

void CenterServer::routes() {
    http::Server& s = *http_;
    auto get = [&](const char* path, http::Handler handler) {
        http::Route r;
        r.method = "GET";
        r.path = path;
        r.handler = std::move(handler);
        s.route(std::move(r));
    };
    // Turns a member-function pointer into a handler bound to this server.
    auto action = [this](void (CenterServer::*a)(const Request&, Response&)) {
        return [this, a](const Request& q, Response& r) { (this->*a)(q, r); };
    };
    get("/quenly", [](const Request&, Response& res) { res.setRedirect("/quenly/", 301); });
    get("/quenly/", action(&CenterServer::startPage));
    get("/quenly/getVersion.action", action(&CenterServer::getVersion));
    get("/quenly/getVersionByXmbhXxdm.action", action(&CenterServer::versionOfUnit));
    get("/quenly/login.action", action(&CenterServer::login));
    get("/quenly/download.action", action(&CenterServer::download));

    // The package arrives as a form streamed to disk, at most max_upload_mb; whether it may
    // be sent at all is decided from the request head, before any of it is read.
    http::Route upload;
    upload.method = "POST";
    upload.path = "/quenly/xk/xkUploadCs.action";
    upload.handler = action(&CenterServer::upload);
    upload.body = http::Body::Form;
    upload.maxBody = settings_.maxUploadBytes;
    upload.check = [this](const Request& q, Response& r) { return uploadAllowed(q, r); };
    s.route(std::move(upload));

    // An exception in any handler is logged with its method and path and answered with a 500 page.
    s.setExceptionHandler([this](const Request& req, Response& res, const std::string& what) {
        {
            std::lock_guard lock(logMutex_);
            std::cerr << "center: error in " << req.method << " " << req.path << ": " << what
                      << "\n";
        }
        res.status = 500;
        res.setContent(replyPage(settings_.name, "服务器端出现异常!"), kHtml);
    });
    // req.path never holds the query, so passwords (mm=) are never written.
    s.setLogger([this](const Request& req, int status, std::uint64_t bytes) {
        std::lock_guard lock(logMutex_);
        std::cerr << req.remoteAddr << " " << req.method << " " << req.path << " " << status
                  << " " << bytes << "\n";
    });
}

void CenterServer::startPage(const Request&, Response& res) {
    std::string more;
    if (settings_.notices.empty()) {
        more += "<p>暂无通知。</p>\n";
    } else {
        more += "<ul>\n";
        for (const auto& n : settings_.notices)
            more += "<li>" + htmlEscape(n) + "</li>\n";
        more += "</ul>\n";
    }
    if (!settings_.periodStart.empty() || !settings_.periodEnd.empty())
        more += "<p>提交期限：" + htmlEscape(settings_.periodText()) + "</p>\n";
    res.setContent(replyPage(settings_.name, settings_.name, more), kHtml);
}

void CenterServer::getVersion(const Request&, Response& res) {
    // Every call opens a fresh session, even for a client that already holds one.
    res.setHeader("Set-Cookie", "JSESSIONID=" + sessions_.open() + "; Path=/quenly");
    res.setContent(replyPage(settings_.name, settings_.versions), kHtml);
}

void CenterServer::versionOfUnit(const Request& req, Response& res) {
    const auto xmbh = single(req, "xmbh");
    const auto xxdm = single(req, "xxdm");
    if (!xmbh || !xxdm) return badRequest(res, "xmbh and xxdm must each be given once");
    if (!UnitStore::validId(*xmbh) || !UnitStore::validId(*xxdm))
        return badRequest(res, "xmbh and xxdm are 1 to 64 letters, digits or '-'");
    // The number the unit's next accepted submission carries: what its sheets are stamped with.
    const long v = units_.nextNumber(*xmbh, *xxdm);
    res.setContent("BBH[" + std::to_string(v) + "]\n", kText);
}

void CenterServer::login(const Request& req, Response& res) {
    const auto id = single(req, "id");
    const auto mm = single(req, "mm");
    const auto fw = single(req, "fw");
    if (!id || !mm || !fw) return badRequest(res, "id, mm and fw must each be given once");
    if (*fw != "upload_xk" && *fw != "generate_xk")
        return badRequest(res, "fw is upload_xk or generate_xk");
    // The length limits are checked before the guard sees the request.
    if (id->size() > 64 || mm->size() > kMaxPasswordBytes)
        return badRequest(res, "id or mm too long");
    std::optional<std::string> xmbh;
    // Only generate_xk takes xmbh, and only when it is present. A repeated xmbh fails single and
    // is refused.
    if (*fw == "generate_xk" && req.hasParam("xmbh")) {
        xmbh = single(req, "xmbh");
        if (!xmbh || !UnitStore::validId(*xmbh))
            return badRequest(res, "xmbh is 1 to 64 letters, digits or '-'");
    }

    // Wrong credentials are answered with status 200 and a page naming the password: the
    // client saves this body like a download and recognises it by that word.
    const LoginId who = AccountStore::validCode(*id) ? resolveLogin(*id) : LoginId{*id, {}};
    const LoginGuard::Decision d = guard_.admit(req.remoteAddr, who.unit);
    if (d.verdict != LoginGuard::Verdict::Allowed) {
        // Too many failures: the password is not looked at until the wait is over.
        const long secs = std::max<long>(1, static_cast<long>(d.wait.count()));
        res.status = 429;
        res.setHeader("Retry-After", std::to_string(secs));
        res.setContent(
            replyPage(settings_.name,
                      d.verdict == LoginGuard::Verdict::Locked
                          ? "登录失败次数过多，已暂时锁定，请于" + std::to_string((secs + 59) / 60) +
                                "分钟后再试。"
                          : "登录失败次数过多，请于" + std::to_string(secs) + "秒后再试。"),
            kHtml);
        return;
    }
    const std::optional<bool> checked =
        guard_.check(d.standing, [&] { return accounts_.verify(who.unit, *mm); });
    // When check does not run verify, the answer is "busy" and no failure is recorded.
    if (!checked) {
        res.status = 429;
        res.setHeader("Retry-After", "1");
        res.setContent(replyPage(settings_.name, "服务器繁忙，请稍后再试。"), kHtml);
        return;
    }
    const bool right = *checked;
    if (!right) {
        // Only an actual password mismatch counts against the address and the unit.
        guard_.failed(req.remoteAddr, who.unit);
        res.setContent(replyPage(settings_.name, "登录失败：账号或密码不正确！"), kHtml);
        return;
    }
    guard_.succeeded(req.remoteAddr, who.unit);

    if (*fw == "upload_xk") {
        // Without a cookie the login still succeeds, but no session is bound, so a later upload
        // gets 403.
        const std::string sid = cookieValue(req, "JSESSIONID");
        if (!sid.empty()) sessions_.authenticate(sid, who.unit);
        res.setContent(replyPage(settings_.name, "登录成功，可以提交数据。"), kHtml);
        return;
    }

    const auto copy =
        xmbh ? units_.copy(*xmbh, who.unit) : units_.latestCopy(who.unit, who.projectPrefix);
    if (!copy) {
        res.setContent(replyPage(settings_.name, "服务器上没有该单位的数据。"), kHtml);
        return;
    }
    serveFile(req, res, copy->file, "application/zip", copy->xmbh + "_" + who.unit + ".zip",
              digests_);
}

void CenterServer::download(const Request& req, Response& res) {
    const auto name = single(req, "path");
    if (!name) return badRequest(res, "path must be given once");
    // Refuses an empty name and any name containing a slash, backslash, NUL or "..". The explicit
    // length 3 keeps the NUL in the set.
    if (name->empty() || name->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos ||
        name->find("..") != std::string::npos)
        return badRequest(res, "path is a bare file name");
    const std::string* canonical = nullptr;
    for (const std::string& f : downloadableFiles())
        if (equalNoCase(*name, f)) canonical = &f;
    if (!canonical) {
        res.status = 404;
        res.setContent("404 Not Found: no such update file\n", kText);
        return;
    }
    // The operator may have stored the file in any letter case.
    const fs::path dir = dataDir_ / kUpdatesDir;
    std::error_code ec;
    // The first regular file whose name matches in any case is served. A directory with that name
    // is skipped.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!equalNoCase(it->path().filename().string(), *canonical) ||
            !fs::is_regular_file(it->path(), fec))
            continue;
        const bool text = *canonical == kManifestFile || *canonical == kSignatureFile;
        serveFile(req, res, it->path(), text ? kText : "application/octet-stream", *canonical,
                  digests_);
        return;
    }
    res.status = 404;
    res.setContent("404 Not Found: the update file is not available\n", kText);
}

// Decided before the body is read: the session must belong to a unit that logged in with
// "fw=upload_xk", the submission period must be open, and the disk must keep its reserve.
bool CenterServer::uploadAllowed(const Request& req, Response& res) {
    // A missing cookie gives an empty id, which no session has, since open issues 32 hex digits.
    if (!sessions_.unitOf(cookieValue(req, "JSESSIONID"))) {
        res.status = 403;
        res.setContent(replyPage(settings_.name, "请先登录，再提交数据。"), kHtml);
        return false;
    }
    if (!settings_.submissionOpen(today())) {
        // A closed period is answered with status 200 and a page starting with TIMEOUT.
        res.setContent(replyPage(settings_.name, "TIMEOUT" + settings_.periodText()), kHtml);
        return false;
    }
    // declaredLength is the body size the request head announces; the body has not been read yet.
    if (!roomFor(req.declaredLength)) {
        res.status = 507;
        res.setContent(replyPage(settings_.name, "服务器存储空间不足，请稍后再提交。"), kHtml);
        return false;
    }
    return true;
}

// Whether `bytes` more can be stored and the disk still keep min_free_mb.
bool CenterServer::roomFor(std::uint64_t bytes) const {
    struct statvfs vfs {};
    if (::statvfs(dataDir_.c_str(), &vfs) != 0) return false;
    // Example: 10 GiB available, a 1 GiB upload and a 5 GiB reserve still leave room.
    const std::uint64_t free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    // The first test keeps the subtraction from wrapping around below zero.
    return free >= bytes && free - bytes >= settings_.minFreeBytes;
}

void CenterServer::upload(const Request& req, Response& res) {
    const http::FilePart* zip = req.form.file("xkzip");
    if (!zip) return badRequest(res, "the form carries no file part xkzip");
    // The session is looked up again, because it can expire while the body streams in.
    const auto unit = sessions_.unitOf(cookieValue(req, "JSESSIONID"));
    if (!unit) {
        res.status = 403;
        res.setContent(replyPage(settings_.name, "请先登录，再提交数据。"), kHtml);
        return;
    }
    auto answer = [&](const std::string& line) {
        res.setContent(replyPage(settings_.name, line), kHtml);
        std::lock_guard lock(logMutex_);
        std::cerr << "center: upload of unit " << *unit << " (" << zip->size
                  << " bytes): " << line << "\n";
    };
    auto refused = [&](const std::string& why) { answer("REFUSED[" + why + "]"); };

    // What the client declares about its package must hold (a real center ignores it).
    auto field = [&](const char* name) -> std::optional<std::string> {
        const auto& f = req.form.fields();
        // A field given more than once counts as absent, so its check below is skipped.
        if (f.count(name) != 1) return std::nullopt;
        return text::trim(f.find(name)->second);
    };
    std::optional<long> declared;
    // Compared as trimmed decimal text, so "0123" does not match a size of 123.
    if (const auto size = field("size"); size && *size != std::to_string(zip->size))
        return refused("数据包大小不符：收到" + std::to_string(zip->size) + "字节");
    // The client's digest is lowercased before the comparison, so upper-case hex is accepted.
    if (const auto sha = field("sha256"); sha && text::lower(*sha) != zip->sha256)
        return refused("数据包校验值不符");
    if (const auto bbh = field("bbh")) {
        // At most 9 digits, so stol cannot overflow a long.
        if (bbh->empty() || bbh->size() > 9 || bbh->find_first_not_of("0123456789") != std::string::npos)
            return refused("申报的版本号无效");
        declared = std::stol(*bbh);
    }

    std::string xmbh;
    if (const std::string why = checkUnitPackage(zip->path, *unit, xmbh); !why.empty())
        return refused(why);
    // The copy takes about the package's size again.
    if (!roomFor(zip->size + (1u << 20))) {
        res.status = 507;
        res.setContent(replyPage(settings_.name, "服务器存储空间不足，请稍后再提交。"), kHtml);
        return;
    }
    // submit supplies the target path and number to the callback, which writes the copy there; the
    // version table is built in the incoming directory.
    const auto result = units_.submit(
        xmbh, *unit, zip->sha256, declared, [&](const fs::path& target, long n) {
            writeCenterCopy(zip->path, target, xmbh, *unit, n, zip->sha256,
                            dataDir_ / kIncomingDir);
        });
    const std::string n = std::to_string(result.number);
    // Every outcome other than Conflict is reported as SUCCESS, with the number submit returned.
    answer(result.outcome == UnitStore::Outcome::Conflict ? "CONFLICT[" + n + "]"
                                                          : "SUCCESS[" + n + "]");
}

} // namespace center
