#pragma once
// The center's HTTP actions under /quenly/ on top of its own HTTP server (http_server.h).
#include "accounts.h"
#include "file_reply.h"
#include "http_server.h"
#include "login_guard.h"
#include "settings.h"
#include "unit_store.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace center {

// Sessions handed out with the cookie of getVersion.action; a login on the same session
// marks it as the unit's, which is how a later upload learns whose package it carries.
// Only ids this table issued are ever accepted.
class SessionTable {
public:
    std::string open();
    void authenticate(const std::string& id, const std::string& unit);
    // The unit logged in on session `id`, when there is one.
    std::optional<std::string> unitOf(const std::string& id) const;

private:
    struct Session {
        std::string unit; // empty until a login succeeds
        std::chrono::steady_clock::time_point touched;
    };
    void prune(std::chrono::steady_clock::time_point now);

    std::map<std::string, Session> sessions_;
    mutable std::mutex mutex_;
};

class CenterServer {
public:
    CenterServer(std::filesystem::path dataDir, Settings settings);
    ~CenterServer();
    CenterServer(const CenterServer&) = delete;
    CenterServer& operator=(const CenterServer&) = delete;

    // Binds `host`:`port` (0 picks a free port) and returns the bound port. Throws
    // std::runtime_error when the address cannot be bound.
    int bind(const std::string& host, int port);
    // Slow or broken transfers for testing clients (--rate-limit, --drop-after).
    void setShaping(const http::Shaping& shaping);
    // Serves until stop(); returns false when serving failed.
    bool run();
    // Whether run() has started serving; stop() has no effect before that.
    bool isRunning() const;
    // May be called from any thread.
    void stop();

private:
    struct LoginId {
        std::string unit;          // account (unit code) to check
        std::string projectPrefix; // two letters the client appended to the code, if any
    };

    void routes();
    LoginId resolveLogin(const std::string& id) const;

    void startPage(const http::Request& req, http::Response& res);
    void getVersion(const http::Request& req, http::Response& res);
    void versionOfUnit(const http::Request& req, http::Response& res);
    void login(const http::Request& req, http::Response& res);
    void download(const http::Request& req, http::Response& res);
    bool uploadAllowed(const http::Request& req, http::Response& res);
    bool roomFor(std::uint64_t bytes) const;
    void upload(const http::Request& req, http::Response& res);

    std::filesystem::path dataDir_;
    Settings settings_;
    AccountStore accounts_;
    UnitStore units_;
    SessionTable sessions_;
    LoginGuard guard_;
    DigestCache digests_;
    std::unique_ptr<http::Server> http_;
    std::mutex logMutex_;
};

} // namespace center
