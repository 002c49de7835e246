/*
 * Runs the whole upload of a unit package as one blocking call, and wraps that call in a QObject
 * that runs it on its own thread. uploadpackage goes through the cookie step, the login, the
 * package's size and hash, the post with resends after a dropped connection, and the reading of
 * the reply; every early exit builds its UploadOutcome through fail. TUploadtrd copies its request
 * into the worker, hands it the object's cancel flag and a throttled progress callback, and queues
 * the outcome back to the object's thread, where outcome_ and finished_ are set before completed
 * is emitted.
 */
#include "client/flows/unitexchange/uploadtrd.h"

#include "common/log.h"
#include "http/digest.h"

#include <QMetaObject>

#include <chrono>
#include <filesystem>

namespace unitexchange {

namespace {

// Takes the outcome as it stands and sets only the kind and text, so a failure after posting still
// reports the sha256, the number and the count of posts made.
UploadOutcome fail(UploadOutcome o, UploadOutcome::Kind kind, std::string text) {
    o.kind = kind;
    o.errortext = std::move(text);
    return o;
}

} // namespace

UploadOutcome uploadpackage(const UploadRequest& q) {
    UploadOutcome o;
    const std::string& host = q.place.host;
    CenterClient client(q.place);
    // 1: the cookie step.
    if (!client.cookiestep()) return fail(o, UploadOutcome::Network, N1(host));
    // 2: the account.
    const http::Response login =
        http::get(client.loginurl(q.account, q.password, "upload_xk"), std::chrono::seconds(60),
                  client.headers(), 1u << 20);
    // A transport error or no status at all means the center could not be reached; any status
    // other than 200 is a login failure, and a 200 whose saved body loginsucess rejects is a
    // refused account.
    if (!login.error.empty() || login.status == 0) {
        writelog("login.action upload_xk: " + login.error);
        return fail(o, UploadOutcome::Network, N1(host));
    }
    if (login.status != 200) return fail(o, UploadOutcome::Login, N7);
    if (!loginsucess(savereply(q.bindir, "testlogin.txt", login.body)))
        return fail(o, UploadOutcome::Login, N6);

    // 3: the package, with what lets the center check it.
    std::error_code ec;
    const auto size = std::filesystem::file_size(q.package, ec);
    // A size that cannot be read skips the hashing, and a hash that cannot be made also gives
    // nullopt, so both end as a network failure before anything is posted.
    const std::optional<std::string> sha = ec ? std::nullopt : http::sha256file(q.package);
    if (!sha) {
        writelog("upload: the package cannot be read: " + q.package);
        return fail(o, UploadOutcome::Network, N2);
    }
    o.sha256 = *sha;
    std::vector<std::pair<std::string, std::string>> fields{{"size", std::to_string(size)},
                                                            {"sha256", *sha}};
    // The declared number is sent only when it is 0 or above; the default -1 leaves the field out.
    if (q.declared >= 0) fields.emplace_back("bbh", std::to_string(q.declared));
    http::TransferOptions t;
    t.headers = client.headers();
    t.progress = q.progress;
    t.cancel = q.cancel;
    http::FilePart part{"xkzip", q.package, {}, "application/zip"};
    const std::string action = q.place.base + "/quenly/xk/xkUploadCs.action";

    http::Response reply;
    // Posts at most resends + 1 times: with resends 3, attempts 0 to 3 are posted and a drop on
    // attempt 3 fails. This loop looks at the cancel flag only after a drop.
    for (int attempt = 0;; ++attempt) {
        ++o.attempts;
        reply = http::postFile(action, part, fields, t);
        const bool dropped = !reply.error.empty() || reply.status == 0;
        if (!dropped) break;
        writelog("xkUploadCs.action: " + reply.error);
        if ((q.cancel && *q.cancel) || attempt >= q.resends) return fail(o, UploadOutcome::Network, N2);
        // Did the center take it before the connection went? Its number says so; a package
        // taken under the declared number is answered with that number again when resent.
        const long next = client.nextnumber(q.xmbh, q.xxdm);
        writelog("upload dropped; the center's next number: " + std::to_string(next));
        // A negative next number means the query itself did not get through, so the cookie step is
        // redone before resending; if that fails too, the upload ends.
        if (next < 0 && !client.cookiestep()) return fail(o, UploadOutcome::Network, N2);
    }

    // 4: the verdict.
    if (reply.status != 200) {
        writelog("xkUploadCs.action: status " + std::to_string(reply.status));
        return fail(o, UploadOutcome::Failed, N3(host));
    }
    const UploadReply r = readuploadreply(savereply(q.bindir, "testupload.txt", reply.body));
    switch (r.kind) {
    case UploadReply::Success:
        o.kind = UploadOutcome::Accepted;
        // A success reply without a number of its own falls back to the declared number, which may
        // itself be -1.
        o.number = r.number >= 0 ? r.number : q.declared;
        o.errortext.clear();
        return o;
    case UploadReply::Timeout: return fail(o, UploadOutcome::Period, N5(r.bracket));
    case UploadReply::Conflict:
        o.number = r.number;
        return fail(o, UploadOutcome::Conflict, conflictmessage(r.number));
    case UploadReply::Refused: return fail(o, UploadOutcome::Refused, refusedmessage(r.inner()));
    case UploadReply::None: break;
    }
    return fail(o, UploadOutcome::Failed, N3(host));
}

TUploadtrd::TUploadtrd(UploadRequest request, QObject* parent)
    : QObject(parent), request_(std::move(request)) {}

TUploadtrd::~TUploadtrd() {
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
}

void TUploadtrd::start() {
    // A started thread stays joinable until the destructor joins it, so the upload runs at most
    // once per object.
    if (worker_.joinable()) return;
    worker_ = std::thread([this] {
        UploadRequest q = request_;
        q.cancel = &cancel_;
        auto last = std::chrono::steady_clock::time_point{};
        // Drops calls that come less than 100 ms after the last one sent, unless done equals
        // total; last starts at the clock's epoch, so the first call always passes. Calls at 0,
        // 40, 90 and 120 ms send the first and the last.
        q.progress = [this, &last](std::uint64_t done, std::uint64_t total) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last < std::chrono::milliseconds(100) && done != total) return;
            last = now;
            QMetaObject::invokeMethod(
                this, [this, done, total] { emit progress(done, total); }, Qt::QueuedConnection);
        };
        UploadOutcome o;
        // An exception from the upload becomes a Failed outcome, so completed is still emitted.
        try {
            o = uploadpackage(q);
        } catch (const std::exception& e) {
            writelog(std::string("upload: ") + e.what());
            o.kind = UploadOutcome::Failed;
            o.errortext = N3(q.place.host);
        }
        QMetaObject::invokeMethod(
            this,
            [this, o = std::move(o)]() mutable {
                outcome_ = std::move(o);
                finished_ = true;
                emit completed();
            },
            Qt::QueuedConnection);
    });
}

} // namespace unitexchange
