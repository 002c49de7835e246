#include "center_server.h"

#include <httplib.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace center {

namespace fs = std::filesystem;
using httplib::Request;
using httplib::Response;

namespace {

constexpr const char* kHtml = "text/html; charset=UTF-8";
constexpr const char* kText = "text/plain; charset=UTF-8";
constexpr std::size_t kMaxSessions = 10000;
constexpr auto kSessionLifetime = std::chrono::hours(4);
constexpr std::size_t kMaxPasswordBytes = 256;

// The only files download.action hands out; the request names one of them, and the name
// that reaches the disk is always the one written here.
constexpr std::array<const char*, 5> kUpdateFiles = {"XX_DW.DBF", "UPDATEAPP.ZIP", "MODELDB.ZIP",
                                                     "UPDATEDB.ZIP", "XT_BBH.DBF"};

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
    res.set_content("400 Bad Request: " + std::string(why) + "\n", kText);
}

// The value of a parameter given exactly once; a missing or repeated one is refused, so
// two differing values can never be read by two different checks.
std::optional<std::string> single(const Request& req, const char* key) {
    if (req.get_param_value_count(key) != 1) return std::nullopt;
    return req.get_param_value(key);
}

std::string cookieValue(const Request& req, std::string_view name) {
    const std::string header = req.get_header_value("Cookie");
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

// Streams a file from the descriptor opened here, so a file replaced on disk meanwhile is
// still sent whole as it was, and large update files are never held in memory.
void sendFile(Response& res, const fs::path& file, const std::string& type,
              const std::string& downloadName) {
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    if (!*in) throw std::runtime_error("cannot read " + file.string());
    in->seekg(0, std::ios::end);
    const auto end = in->tellg();
    if (end < 0) throw std::runtime_error("cannot read " + file.string());
    const auto size = static_cast<std::size_t>(end);
    res.set_header("Content-Disposition", "attachment; filename=\"" + downloadName + "\"");
    if (size == 0) {
        res.set_content("", type);
        return;
    }
    res.set_content_provider(size, type,
                             [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 std::vector<char> buf(std::min<std::size_t>(length, 256 * 1024));
                                 in->seekg(static_cast<std::streamoff>(offset));
                                 in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                                 // A file cut short under us ends the connection rather than
                                 // padding the reply.
                                 if (in->gcount() != static_cast<std::streamsize>(buf.size()))
                                     return false;
                                 return sink.write(buf.data(), buf.size());
                             });
}

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

// ---------------------------------------------------------------------------------------

std::string SessionTable::open() {
    const auto now = std::chrono::steady_clock::now();
    std::string id = randomHex(16);
    std::lock_guard lock(mutex_);
    prune(now);
    sessions_[id] = Session{{}, now};
    return id;
}

void SessionTable::authenticate(const std::string& id, const std::string& unit) {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    it->second.unit = unit;
    it->second.touched = std::chrono::steady_clock::now();
}

std::optional<std::string> SessionTable::unitOf(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = sessions_.find(id);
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
      http_(std::make_unique<httplib::Server>()) {
    routes();
}

CenterServer::~CenterServer() = default;

int CenterServer::bind(const std::string& host, int port) {
    const int bound =
        port == 0 ? http_->bind_to_any_port(host) : (http_->bind_to_port(host, port) ? port : -1);
    if (bound <= 0)
        throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                                 std::strerror(errno));
    return bound;
}

bool CenterServer::run() {
    return http_->listen_after_bind();
}

bool CenterServer::isRunning() const {
    return http_->is_running();
}

void CenterServer::stop() {
    http_->stop();
}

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
    httplib::Server& s = *http_;
    s.set_payload_max_length(settings_.maxUploadBytes);

    // Replies go out uncompressed whatever the client offers: the clients send
    // "Accept-Encoding: gzip, deflate" as a fixed header and read the body as it arrives.
    s.set_pre_routing_handler([](const Request& req, Response&) {
        const_cast<Request&>(req).headers.erase("Accept-Encoding");
        return httplib::Server::HandlerResponse::Unhandled;
    });

    s.Get("/quenly", [](const Request&, Response& res) { res.set_redirect("/quenly/", 301); });
    s.Get("/quenly/", [this](const Request& q, Response& r) { startPage(q, r); });
    s.Get(R"(/quenly/getVersion\.action)",
          [this](const Request& q, Response& r) { getVersion(q, r); });
    s.Get(R"(/quenly/getVersionByXmbhXxdm\.action)",
          [this](const Request& q, Response& r) { versionOfUnit(q, r); });
    s.Get(R"(/quenly/login\.action)", [this](const Request& q, Response& r) { login(q, r); });
    s.Get(R"(/quenly/download\.action)", [this](const Request& q, Response& r) { download(q, r); });
    s.Post(R"(/quenly/xk/xkUploadCs\.action)",
           [this](const Request& q, Response& r) { upload(q, r); });

    s.set_error_handler([](const Request&, Response& res) {
        if (!res.body.empty()) return;
        const char* text = res.status == 404   ? "404 Not Found\n"
                           : res.status == 413 ? "413 Payload Too Large\n"
                           : res.status == 400 ? "400 Bad Request\n"
                                               : "request refused\n";
        res.set_content(text, kText);
    });
    s.set_exception_handler([this](const Request& req, Response& res, std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        {
            std::lock_guard lock(logMutex_);
            std::cerr << "center: error in " << req.method << " " << req.path << ": " << what
                      << "\n";
        }
        res.status = 500;
        res.set_content(replyPage(settings_.name, "服务器端出现异常!"), kHtml);
    });
    // req.path never holds the query, so passwords (mm=) are never written.
    s.set_logger([this](const Request& req, const Response& res) {
        std::lock_guard lock(logMutex_);
        std::cerr << req.remote_addr << " " << req.method << " " << req.path << " " << res.status
                  << " " << (res.content_provider_ ? res.content_length_ : res.body.size()) << "\n";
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
    res.set_content(replyPage(settings_.name, settings_.name, more), kHtml);
}

void CenterServer::getVersion(const Request&, Response& res) {
    res.set_header("Set-Cookie", "JSESSIONID=" + sessions_.open() + "; Path=/quenly");
    res.set_content(replyPage(settings_.name, settings_.versions), kHtml);
}

void CenterServer::versionOfUnit(const Request& req, Response& res) {
    const auto xmbh = single(req, "xmbh");
    const auto xxdm = single(req, "xxdm");
    if (!xmbh || !xxdm) return badRequest(res, "xmbh and xxdm must each be given once");
    if (!UnitStore::validId(*xmbh) || !UnitStore::validId(*xxdm))
        return badRequest(res, "xmbh and xxdm are 1 to 64 letters, digits or '-'");
    const long v = units_.version(*xmbh, *xxdm);
    res.set_content("BBH[" + std::to_string(v) + "]\n", kText);
}

void CenterServer::login(const Request& req, Response& res) {
    const auto id = single(req, "id");
    const auto mm = single(req, "mm");
    const auto fw = single(req, "fw");
    if (!id || !mm || !fw) return badRequest(res, "id, mm and fw must each be given once");
    if (*fw != "upload_xk" && *fw != "generate_xk")
        return badRequest(res, "fw is upload_xk or generate_xk");
    if (id->size() > 64 || mm->size() > kMaxPasswordBytes)
        return badRequest(res, "id or mm too long");
    std::optional<std::string> xmbh;
    if (*fw == "generate_xk" && req.has_param("xmbh")) {
        xmbh = single(req, "xmbh");
        if (!xmbh || !UnitStore::validId(*xmbh))
            return badRequest(res, "xmbh is 1 to 64 letters, digits or '-'");
    }

    // Wrong credentials are answered with status 200 and a page naming the password: the
    // client saves this body like a download and recognises it by that word.
    const LoginId who = AccountStore::validCode(*id) ? resolveLogin(*id) : LoginId{*id, {}};
    if (!accounts_.verify(who.unit, *mm)) {
        res.set_content(replyPage(settings_.name, "登录失败：账号或密码不正确！"), kHtml);
        return;
    }

    if (*fw == "upload_xk") {
        const std::string sid = cookieValue(req, "JSESSIONID");
        if (!sid.empty()) sessions_.authenticate(sid, who.unit);
        res.set_content(replyPage(settings_.name, "登录成功，可以提交数据。"), kHtml);
        return;
    }

    const auto copy =
        xmbh ? units_.copy(*xmbh, who.unit) : units_.latestCopy(who.unit, who.projectPrefix);
    if (!copy) {
        res.set_content(replyPage(settings_.name, "服务器上没有该单位的数据。"), kHtml);
        return;
    }
    sendFile(res, copy->file, "application/zip", copy->xmbh + "_" + who.unit + ".zip");
}

void CenterServer::download(const Request& req, Response& res) {
    const auto name = single(req, "path");
    if (!name) return badRequest(res, "path must be given once");
    if (name->empty() || name->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos ||
        name->find("..") != std::string::npos)
        return badRequest(res, "path is a bare file name");
    const char* canonical = nullptr;
    for (const char* f : kUpdateFiles)
        if (equalNoCase(*name, f)) canonical = f;
    if (!canonical) {
        res.status = 404;
        res.set_content("404 Not Found: no such update file\n", kText);
        return;
    }
    // The operator may have stored the file in any letter case.
    const fs::path dir = dataDir_ / kUpdatesDir;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (!equalNoCase(it->path().filename().string(), canonical) ||
            !fs::is_regular_file(it->path(), fec))
            continue;
        sendFile(res, it->path(), "application/octet-stream", canonical);
        return;
    }
    res.status = 404;
    res.set_content("404 Not Found: the update file is not available\n", kText);
}

void CenterServer::upload(const Request&, Response& res) {
    res.status = 501;
    res.set_content("501 Not Implemented: uploads are not accepted yet\n", kText);
}

} // namespace center
