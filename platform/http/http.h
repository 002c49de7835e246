#pragma once
// A small HTTP client over libcurl for the center's actions. Calls block, so callers that
// must not freeze a window run them on a worker thread; each call owns its own handle and may
// run on any thread.
#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace http {

struct Response {
    long status = 0;  // HTTP status; 0 when no reply arrived
    std::string body; // bytes as received
    // Header lines of the final reply, in order, names as sent by the server.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string error; // transport error text (connection refused, timeout ...); empty on reply

    bool ok() const { return error.empty() && status >= 200 && status < 300; }
    // The first header of that name (compared without regard to case); empty when absent.
    std::string header(const std::string& name) const;
};

// GET `url` (http or https only). `timeout` bounds the whole exchange (connection included);
// headers such as "Cookie: a=b" are sent as given. Never throws: failures are reported in
// Response::error. The reply body is cut off (and error set) beyond `maxBody` bytes. Setting
// `*cancel` from another thread ends the exchange early.
Response get(const std::string& url, std::chrono::milliseconds timeout,
             const std::vector<std::string>& requestHeaders = {},
             std::size_t maxBody = 64u * 1024 * 1024, const std::atomic<bool>* cancel = nullptr);

} // namespace http
