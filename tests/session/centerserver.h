/*
 * Runs a local HTTP server on a background thread that answers one version-check path with the
 * page and status a test sets in the public fields. The page() helper places the test's line on
 * the body's second line. The constructor returns only once the server is running. The destructor
 * stops the server and joins its thread.
 */
#pragma once
// A tiny stand-in center answering getVersion.action with a reply the test chooses.
#include "client/flows/session/centerreply.h"

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

inline std::string page(const std::string& secondline) {
    return "<html><head><title>v</title></head><body>\n" + secondline + "\n</body></html>";
}

class CenterServer {
public:
    std::string reply = page("<p>xk-1.6;dw-1.2;</p>");
    int status = 200;
    int port = 0;

    CenterServer() {
        server_.Get("/quenly/getVersion.action",
                    [this](const httplib::Request&, httplib::Response& res) {
                        // The handler reads status and reply on every request, so a test may
                        // change them after construction and the next request sees the new values.
                        res.status = status;
                        res.set_header("Set-Cookie", "JSESSIONID=abc; Path=/quenly");
                        res.set_content(reply, "text/html; charset=utf-8");
                    });
        // Binds before the thread starts, so port already holds the chosen port when url() is
        // first called.
        port = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~CenterServer() {
        server_.stop();
        thread_.join();
    }
    std::string url() const {
        return centerbaseurl("127.0.0.1", std::to_string(port)) + "/quenly/getVersion.action";
    }

private:
    httplib::Server server_;
    std::thread thread_;
};
