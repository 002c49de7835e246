#include "updater/flows/downloadtrd.h"

#include "common/ubasefuncation.h"

#include <QMetaObject>

#include <chrono>

TDownloadtrd::TDownloadtrd(std::string url, std::string target, http::DownloadOptions options,
                           QObject* parent)
    : QObject(parent), url_(std::move(url)), target_(std::move(target)),
      options_(std::move(options)) {}

TDownloadtrd::~TDownloadtrd() {
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
}

void TDownloadtrd::start() {
    if (worker_.joinable()) return;
    worker_ = std::thread([this] { run(); });
}

void TDownloadtrd::run() {
    logdebug(" begin download");
    http::DownloadOptions o = options_;
    o.cancel = &cancel_;
    // Progress is handed to the creator's thread at most every 100 ms, and the last report
    // always goes.
    auto last = std::chrono::steady_clock::time_point{};
    o.progress = [this, &last](std::uint64_t done, std::uint64_t total) {
        const auto now = std::chrono::steady_clock::now();
        if (now - last < std::chrono::milliseconds(100) && done != total) return;
        last = now;
        QMetaObject::invokeMethod(
            this, [this, done, total] { emit progress(done, total); }, Qt::QueuedConnection);
    };
    http::DownloadResult r;
    try {
        r = http::download(url_, target_, o);
    } catch (const std::exception& e) {
        writelog(" check error" + std::string(e.what()));
        r.ok = false;
        r.failure = http::DownloadFailure::Local;
        r.error = e.what();
    }
    if (!r.ok) writelog(" download failed: " + target_ + ": " + r.error);
    // The result is handed over with the event, so the worker never writes a field the
    // creator's thread may be reading.
    QMetaObject::invokeMethod(
        this,
        [this, r = std::move(r)]() mutable {
            result_ = std::move(r);
            errortext_ = result_.ok ? std::string() : std::string("下载出错");
            finished_ = true;
            emit completed();
        },
        Qt::QueuedConnection);
}
