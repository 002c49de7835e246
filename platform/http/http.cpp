#include "http/http.h"
#include "text/textutil.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace http {
namespace {

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    Response* response;
    std::size_t maxBody;
    const std::atomic<bool>* cancel;
    bool overflow = false;
};

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* sink = static_cast<Sink*>(user);
    return sink->cancel && sink->cancel->load() ? 1 : 0; // non-zero aborts the transfer
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->response->body.size() + n > sink->maxBody) {
        sink->overflow = true;
        return 0; // makes curl stop with a write error
    }
    sink->response->body.append(data, n);
    return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    // A status line starts a new header block (redirects, 100-continue): keep the last one only.
    if (line.rfind("HTTP/", 0) == 0) {
        sink->response->headers.clear();
        return n;
    }
    const auto colon = line.find(':');
    if (colon != std::string::npos)
        sink->response->headers.emplace_back(text::trim(line.substr(0, colon)),
                                             text::trim(line.substr(colon + 1)));
    return n;
}

} // namespace

std::string Response::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (text::iequals(key, name)) return value;
    return {};
}

Response get(const std::string& url, std::chrono::milliseconds timeout,
             const std::vector<std::string>& requestHeaders, std::size_t maxBody,
             const std::atomic<bool>* cancel) {
    globalInit();
    Response response;
    CURL* curl = curl_easy_init();
    if (!curl) {
        response.error = "curl_easy_init failed";
        return response;
    }
    Sink sink{&response, maxBody, cancel};
    char errbuf[CURL_ERROR_SIZE] = {};
    curl_slist* headerList = nullptr;
    for (const auto& h : requestHeaders)
        headerList = curl_slist_append(headerList, h.c_str());

    const long ms = static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, timeout.count()));
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L); // worker threads: no SIGALRM for timeouts
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ms);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ms);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Only plain web protocols; a URL built from settings must not reach file:// or others.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
    if (cancel) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
    }
    if (headerList) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);

    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK) {
        response.error = sink.overflow ? std::string("reply too large")
                         : errbuf[0]   ? std::string(errbuf)
                                       : std::string(curl_easy_strerror(rc));
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    response.status = status;
    curl_slist_free_all(headerList);
    curl_easy_cleanup(curl);
    return response;
}

} // namespace http
