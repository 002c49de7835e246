#pragma once
// The center's HTTP client for the unit's exchanges (the upload, the center copy, the server
// backup): the client profile, the cookie step, the login address, the reading of the login
// and upload replies, and the messages N1 to N8.
//
// Account codes and passwords are percent-encoded in full wherever they go into an address,
// so that no character of theirs can change the request, and neither an address that holds
// them nor a password is written to the log, a reply file or a message.
#include "http/http.h"

#include <chrono>
#include <string>
#include <vector>

namespace unitexchange {

// Where the center is: its base URL ("http://host:port") and the public host name the
// messages name.
struct CenterPlace {
    std::string base;
    std::string host;
};

// N1 to N8 (the host is the center's public name).
std::string N1(const std::string& host);
inline constexpr const char* N2 = "提交失败!";
std::string N3(const std::string& host);
std::string N4(const std::string& host);
// The period over: the bracketed period of the reply, brackets included.
std::string N5(const std::string& period);
inline constexpr const char* N6 = "登录密码不正确!";
inline constexpr const char* N7 = "服务器端出现异常!";
inline constexpr const char* N8 = "网络连接失败，请检查您的计算机是否与互联网正确连通!";

// "中心的版本号已变为SH%05d，请重新提交！"
std::string conflictmessage(long number);
// "中心已接收本次提交（版本号：SH%05d）。", put before a failure that follows an accepted upload.
std::string acceptedprefix(long number);
// A package the center refused for its content.
std::string refusedmessage(const std::string& reason);

// One exchange with the center: the profile's request headers and, after the cookie step,
// the session cookie. Not shared between threads.
class CenterClient {
public:
    explicit CenterClient(CenterPlace place);

    // GET "/quenly/getVersion.action" and keep its cookie. False on a transport failure (the
    // caller shows N1).
    bool cookiestep();
    // GET base + pathquery with the profile and the cookie.
    http::Response get(const std::string& pathquery,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // The request headers of the profile, the cookie included once there is one.
    std::vector<std::string> headers() const;
    // base + "/quenly/login.action?id=" + account + "&mm=" + password + "&fw=" + fw, both
    // percent-encoded in full, and "&xmbh=" + project when one is given.
    std::string loginurl(const std::string& account, const std::string& password,
                         const std::string& fw, const std::string& xmbh = {}) const;
    // BBH[n] of getVersionByXmbhXxdm: the number the next accepted submission carries; below 0
    // when it cannot be read.
    long nextnumber(const std::string& xmbh, const std::string& xxdm) const;

    const CenterPlace& place() const { return place_; }

private:
    CenterPlace place_;
    std::string cookie_;
};

// Every byte percent-encoded except the unreserved ones (letters, digits, "-._~").
std::string percentencode(const std::string& value);

// The reply split into lines (CR LF or LF).
std::vector<std::string> replylines(const std::string& text);
// loginsucess: true when a line contains "提交".
bool loginsucess(const std::vector<std::string>& lines);

// The center's verdict on an upload: the first line with one of its words decides
// ("SUCCESS" looked for first on each line).
struct UploadReply {
    enum Kind { None, Success, Timeout, Conflict, Refused } kind = None;
    std::string bracket; // from the first "[" to the first "]" of that line, brackets included
    long number = -1;    // the number in the brackets of SUCCESS and CONFLICT
    std::string inner() const; // the bracket's text without the brackets
};
UploadReply readuploadreply(const std::vector<std::string>& lines);
// uploadsucess: 0 accepted, 1 failed, 2 period over (`period` gets the bracketed text).
int uploadsucess(const std::vector<std::string>& lines, std::string& period);

// Saves a reply beside the programs (binfile + name) and reads it back as lines, as the
// client keeps its replies; the reply's own lines when it cannot be saved.
std::vector<std::string> savereply(const std::string& bindir, const std::string& name,
                                   const std::string& body);

} // namespace unitexchange
