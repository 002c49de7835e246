#pragma once
// TUploadtrd: the upload of the unit package to the center on a worker thread - the cookie
// step, the login with fw=upload_xk, the package posted as the form's file part "xkzip"
// (streamed from disk, with its size, SHA-256 and the number its sheets carry), the reply
// read. A dropped upload is not guessed at: the center is asked for its number, and a package
// it has not taken is sent again (up to three times); the center answers a package it already
// took under the declared number with that number again.
#include "client/flows/unitexchange/centerclient.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace unitexchange {

struct UploadRequest {
    CenterPlace place;
    std::string account;
    std::string password;
    std::string xmbh;
    std::string xxdm;
    std::string package; // the file sent
    std::string bindir;  // where the reply files go
    long declared = -1;  // the number the sheets carry; below 0: not declared
    int resends = 3;     // further attempts after a dropped upload
    http::Progress progress;
    const std::atomic<bool>* cancel = nullptr;
};

struct UploadOutcome {
    enum Kind {
        Accepted,
        Network,  // the center could not be reached (N1) or the transfer failed (N2, N3)
        Login,    // the account was refused (N6) or the login failed (N7)
        Period,   // the submission period is over (N5)
        Conflict, // the declared number is stale
        Refused,  // the center refused the package
        Failed,   // another status or an unreadable reply (N3)
    };
    Kind kind = Failed;
    std::string errortext; // lasterrortext: empty when accepted
    long number = -1;      // accepted: the copy's number; conflict: the center's next number
    std::string sha256;    // of the package sent
    int attempts = 0;      // posts made
};

// The whole upload, blocking.
UploadOutcome uploadpackage(const UploadRequest& request);

class TUploadtrd : public QObject {
    Q_OBJECT
public:
    explicit TUploadtrd(UploadRequest request, QObject* parent = nullptr);
    // Cancels an upload still running and waits for its end (no event follows).
    ~TUploadtrd() override;

    void start();
    void cancel() { cancel_ = true; }
    bool finished() const { return finished_; }
    // Valid once completed() was emitted.
    const UploadOutcome& outcome() const { return outcome_; }

signals:
    void completed();
    // Bytes of the request body so far and its whole size, at most every 100 ms.
    void progress(quint64 done, quint64 total);

private:
    UploadRequest request_;
    UploadOutcome outcome_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::thread worker_;
};

} // namespace unitexchange
