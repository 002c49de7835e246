/*
 * Builds the center's requests and reads its replies: the N messages and version-number texts,
 * percent-encoding of the values put into addresses, CenterClient, and the reply parsers.
 * CenterClient sends every GET with one fixed header profile. get and nextnumber carry a Cookie
 * header only after cookiestep has stored a cookie. Reply bodies are split into lines by
 * replylines, and those lines are searched for the login word or the upload verdict.
 */
#include "client/flows/unitexchange/centerclient.h"

#include "client/flows/unit/unitlist.h"
#include "common/log.h"
#include "common/strings.h"
#include "fs/filenames.h"
#include "text/textutil.h"

#include <cstdio>

namespace unitexchange {

std::string N1(const std::string& host) {
    return "网络连接错误，不能提交，请检查您的计算机是否可以正常访问中心服务器(" + host + ")!";
}
std::string N3(const std::string& host) {
    return "提交失败,请检查您的计算机是否可以正常访问中心服务器(" + host + ")!";
}
std::string N4(const std::string& host) {
    return "网络连接异常，请检查您的计算机是否可以正常访问中心服务器(" + host + ")!";
}
std::string N5(const std::string& period) {
    return "已经超过规定的采集信息提交期限!\r提交期限为" + period;
}

namespace {
std::string sh05(long n) {
    char buf[32];
    // The number is padded to five digits and never cut: 42 gives "SH00042", and 123456 gives
    // "SH123456".
    std::snprintf(buf, sizeof buf, "SH%05ld", n);
    return buf;
}
} // namespace

std::string conflictmessage(long number) {
    return "中心的版本号已变为" + sh05(number) + "，请重新提交！";
}
std::string acceptedprefix(long number) {
    return "中心已接收本次提交（版本号：" + sh05(number) + "）。";
}
std::string refusedmessage(const std::string& reason) {
    return "提交失败，中心拒绝接收本次提交的数据包：" + reason;
}

// Works byte by byte, so each byte of a multi-byte character is encoded on its own. For example,
// "a b@" becomes "a%20b%40", and an empty value stays empty.
std::string percentencode(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high nibble comes first, then the low one: '/' (0x2F) becomes "%2F".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

CenterClient::CenterClient(CenterPlace place) : place_(std::move(place)) {}

std::vector<std::string> CenterClient::headers() const {
    // The profile of the center's client. Accept-Encoding is left to the transfer, which
    // takes replies as sent; Host comes from the address.
    std::vector<std::string> h{
        "Accept: */*",
        "Accept-Language: zh-cn,zh;q=0.5",
        "User-Agent: Mozilla/5.0 (Windows; U; Windows NT5.1; zh-CN; rv:1.8.1.13) "
        "Gecko/20080311 Firefox/2.0.0.13",
        "Connection: Keep-Alive",
        "Cache-Control: no-cache",
    };
    // Before cookiestep, or after it cleared a bad cookie, no Cookie header is sent at all.
    if (!cookie_.empty()) h.push_back("Cookie: " + cookie_);
    return h;
}

bool CenterClient::cookiestep() {
    std::vector<std::string> h = headers();
    h.push_back("Content-Type: text/html; charset=GBK");
    const http::Response r = http::get(place_.base + "/quenly/getVersion.action",
                                       std::chrono::seconds(30), h, 1u << 20);
    // Any nonzero status counts as reached, even 404 or 500. The cookie is then taken from
    // whatever reply came.
    if (!r.error.empty() || r.status == 0) {
        writelog("getVersion.action: " + r.error);
        return false;
    }
    cookie_ = text::trim(getleftstr(r.header("Set-Cookie"), ";"));
    // Only a plain name=value goes back: a reply cannot add headers of its own.
    for (char c : cookie_)
        if (static_cast<unsigned char>(c) < 0x20) cookie_.clear();
    return true;
}

http::Response CenterClient::get(const std::string& pathquery,
                                 std::chrono::milliseconds timeout) const {
    std::vector<std::string> h = headers();
    h.push_back("Content-Type: text/html; charset=GBK");
    return http::get(place_.base + pathquery, timeout, h, 1u << 20);
}

std::string CenterClient::loginurl(const std::string& account, const std::string& password,
                                   const std::string& fw, const std::string& xmbh) const {
    std::string url = place_.base + "/quenly/login.action?id=" + percentencode(account) +
                      "&mm=" + percentencode(password) + "&fw=" + percentencode(fw);
    if (!xmbh.empty()) url += "&xmbh=" + percentencode(xmbh);
    return url;
}

long CenterClient::nextnumber(const std::string& xmbh, const std::string& xxdm) const {
    const http::Response r = get("/quenly/getVersionByXmbhXxdm.action?xmbh=" + percentencode(xmbh) +
                                 "&xxdm=" + percentencode(xxdm), std::chrono::seconds(30));
    // Both a transport error and any status other than 200 give -1. Only a 200 reply is handed to
    // getbbhfromStream.
    if (!r.error.empty() || r.status != 200) return -1;
    return unit::getbbhfromStream(r.body);
}

std::vector<std::string> replylines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // A last line without '\n' is still kept, but a final '\n' adds no empty line. "a\r\n\nb"
    // gives {"a", "", "b"}, and empty text gives no lines.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

bool loginsucess(const std::vector<std::string>& lines) {
    // Bytes are compared as they stand, so the reply must carry the word in the same encoding as
    // this literal.
    for (const auto& l : lines)
        if (l.find("提交") != std::string::npos) return true;
    return false;
}

std::string UploadReply::inner() const {
    // "[17]" gives "17". A bracket shorter than two characters, including an empty one, gives an
    // empty string.
    return bracket.size() >= 2 ? bracket.substr(1, bracket.size() - 2) : std::string();
}

UploadReply readuploadreply(const std::vector<std::string>& lines) {
    UploadReply r;
    static const std::pair<const char*, UploadReply::Kind> words[] = {
        {"SUCCESS", UploadReply::Success},
        {"TIMEOUT", UploadReply::Timeout},
        {"CONFLICT", UploadReply::Conflict},
        {"REFUSED", UploadReply::Refused},
    };
    // Lines are the outer loop, so the first line holding any word decides. Within that line the
    // table order wins, so "CONFLICT SUCCESS" reads as Success.
    for (const auto& line : lines) {
        for (const auto& [word, kind] : words) {
            if (line.find(word) == std::string::npos) continue;
            r.kind = kind;
            const auto open = line.find('[');
            // The ']' is searched for only after the '['. Without either, bracket stays empty and
            // number stays -1.
            const auto close = open == std::string::npos ? open : line.find(']', open);
            if (close != std::string::npos) r.bracket = line.substr(open, close - open + 1);
            const std::string digits = text::trim(r.inner());
            // Only one to nine digits after trimming are read, which keeps stol within range: "[
            // 17 ]" gives 17, while "[17A]" leaves -1. This runs for every kind, not just SUCCESS
            // and CONFLICT.
            if (!digits.empty() && digits.size() <= 9 &&
                digits.find_first_not_of("0123456789") == std::string::npos)
                r.number = std::stol(digits);
            return r;
        }
    }
    return r;
}

// Conflict, Refused and None all give 1. Timeout gives 2 even when its line had no brackets, in
// which case period is set empty.
int uploadsucess(const std::vector<std::string>& lines, std::string& period) {
    const UploadReply r = readuploadreply(lines);
    if (r.kind == UploadReply::Success) return 0;
    if (r.kind == UploadReply::Timeout) {
        period = r.bracket;
        return 2;
    }
    return 1;
}

std::vector<std::string> savereply(const std::string& bindir, const std::string& name,
                                   const std::string& body) {
    const std::string path = bindir + name;
    // A failed save is only logged. The lines always come from the body held in memory, not from
    // the file.
    if (!fsx::writeFileAtomic(path, body)) writelog("cannot save the reply " + path);
    return replylines(body);
}

} // namespace unitexchange
