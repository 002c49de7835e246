#pragma once
// TUpdatetrd: the downloads of one update. Each chain runs its downloads one after the other
// (the program files, then the model tables that go with them); the chains run side by side.
// Completion events drive it: when every download has arrived, or the first has failed and the
// others have stopped, finished() is raised (the updater's afterbbh).
#include "http/http.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TDownloadtrd;

struct TUpdateDownload {
    std::string name;   // the center's file name ("UPDATEAPP.ZIP")
    std::string target; // where it goes
    http::DownloadOptions options;
    std::vector<std::string> before; // list messages when it starts
    std::vector<std::string> after;  // list messages when it has arrived
};
using TDownloadChain = std::vector<TUpdateDownload>;

class TUpdatetrd : public QObject {
    Q_OBJECT
public:
    // `baseurl` + name is each file's URL.
    TUpdatetrd(std::string baseurl, std::vector<TDownloadChain> chains, QObject* parent = nullptr);
    ~TUpdatetrd() override;

    void start();
    bool isfinished() const { return finished_; }
    bool ok() const { return finished_ && failedname_.empty(); }
    // The first download that failed, and its result.
    const std::string& failedname() const { return failedname_; }
    const http::DownloadResult& failure() const { return failure_; }

signals:
    void message(const QString& text);
    // Bytes of all the update's downloads so far, and their whole size when known.
    void progress(quint64 done, quint64 total);
    void finished();

private:
    struct Chain {
        TDownloadChain downloads;
        std::size_t next = 0;
        std::unique_ptr<TDownloadtrd> running;
        std::uint64_t done = 0; // bytes of its downloads that have arrived
        std::uint64_t current = 0;
    };
    void startnext(Chain& chain);
    void completed(Chain& chain);
    void reportprogress();
    void finishifidle();

    std::string baseurl_;
    std::vector<std::unique_ptr<Chain>> chains_;
    std::uint64_t total_ = 0;
    bool finished_ = false;
    bool stopping_ = false;
    std::string failedname_;
    http::DownloadResult failure_;
};
