#pragma once
// TDownloadtrd: one URL downloaded into one file on a worker thread (http::download: streamed
// into NAME.part, resumed after a dropped connection, checked, then renamed). A download is
// judged by its own result, never by a file lying at the target: an older file there stays
// until a verified new one replaces it. The completion event and progress reach the thread
// that created the object; the worker touches nothing else.
#include "http/http.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class TDownloadtrd : public QObject {
    Q_OBJECT
public:
    TDownloadtrd(std::string url, std::string target, http::DownloadOptions options,
                 QObject* parent = nullptr);
    // Cancels a download still running and waits for its end (no event follows).
    ~TDownloadtrd() override;

    void start();
    // Asks the worker to stop; completed() follows with a cancelled result.
    void cancel() { cancel_ = true; }

    const std::string& url() const { return url_; }
    const std::string& target() const { return target_; }
    bool finished() const { return finished_; }
    // "" after success, "下载出错" after a failure.
    const std::string& errortext() const { return errortext_; }
    // Valid once finished.
    const http::DownloadResult& result() const { return result_; }

signals:
    void completed();
    // Bytes so far and the whole size (0 while unknown), at most every 100 ms.
    void progress(quint64 done, quint64 total);

private:
    void run();

    std::string url_;
    std::string target_;
    http::DownloadOptions options_;
    std::string errortext_;
    http::DownloadResult result_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::thread worker_;
};
