/*
 * Drives the downloads of TUpdatetrd. start() opens the first download of every chain, and each
 * completion either starts that chain's next download or, on failure, keeps the first failed name,
 * cancels every running download and waits for them to end. Progress is the sum, over all chains,
 * of arrived bytes plus the running download's bytes. finishifidle raises finished() once, when
 * nothing runs and either every download is done or a stop was asked.
 */
#include "updater/flows/updatetrd.h"

#include "updater/flows/downloadtrd.h"

#include <QMetaObject>

TUpdatetrd::TUpdatetrd(std::string baseurl, std::vector<TDownloadChain> chains, QObject* parent)
    : QObject(parent), baseurl_(std::move(baseurl)) {
    for (auto& downloads : chains) {
        // Empty chains are dropped here, so startnext can always index downloads[next].
        if (downloads.empty()) continue;
        auto chain = std::make_unique<Chain>();
        for (const auto& d : downloads)
            total_ += d.options.size.value_or(0);
        chain->downloads = std::move(downloads);
        chains_.push_back(std::move(chain));
    }
}

TUpdatetrd::~TUpdatetrd() = default;

void TUpdatetrd::start() {
    if (chains_.empty()) {
        // With no chains, finished() is still raised, but queued, so it arrives after start() has
        // returned to the event loop.
        QMetaObject::invokeMethod(this, [this] { finishifidle(); }, Qt::QueuedConnection);
        return;
    }
    for (auto& chain : chains_)
        startnext(*chain);
}

void TUpdatetrd::startnext(Chain& chain) {
    const TUpdateDownload& d = chain.downloads[chain.next];
    for (const auto& m : d.before)
        emit message(QString::fromStdString(m));
    chain.current = 0;
    chain.running = std::make_unique<TDownloadtrd>(baseurl_ + d.name, d.target, d.options);
    // The reference stays valid because each Chain is owned through a unique_ptr and chains_ is
    // not changed after construction.
    connect(chain.running.get(), &TDownloadtrd::completed, this, [this, &chain] { completed(chain); });
    connect(chain.running.get(), &TDownloadtrd::progress, this,
            [this, &chain](quint64 done, quint64) {
                chain.current = done;
                reportprogress();
            });
    chain.running->start();
}

void TUpdatetrd::completed(Chain& chain) {
    const TUpdateDownload& d = chain.downloads[chain.next];
    const http::DownloadResult result = chain.running->result();
    // The thread object goes once its event has been handled.
    chain.running.release()->deleteLater();
    if (!result.ok) {
        // Only the first failure is kept; the downloads cancelled because of it also complete with
        // !ok and must not overwrite it.
        if (failedname_.empty() && !stopping_) {
            failedname_ = d.name;
            failure_ = result;
        }
        stopping_ = true;
        for (auto& other : chains_)
            if (other->running) other->running->cancel();
        finishifidle();
        return;
    }
    chain.done += result.bytes;
    chain.current = 0;
    reportprogress();
    if (stopping_) {
        finishifidle();
        return;
    }
    for (const auto& m : d.after)
        emit message(QString::fromStdString(m));
    // For a chain of two downloads, next goes 0→1 and starts the second; 1→2 reaches the end and
    // lets the chain count as idle.
    if (++chain.next < chain.downloads.size())
        startnext(chain);
    else
        finishifidle();
}

void TUpdatetrd::reportprogress() {
    std::uint64_t done = 0;
    for (const auto& chain : chains_)
        done += chain->done + chain->current;
    emit progress(done, total_);
}

void TUpdatetrd::finishifidle() {
    if (finished_) return;
    for (const auto& chain : chains_) {
        if (chain->running) return;
        // While stopping, untried downloads no longer hold back finished(); only running ones do.
        if (!stopping_ && chain->next < chain->downloads.size()) return;
    }
    finished_ = true;
    emit finished();
}
