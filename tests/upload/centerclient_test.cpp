// The reading of the center's replies and the encoding of what goes into its addresses.
#include "client/flows/unitexchange/centerclient.h"

#include <gtest/gtest.h>

using namespace unitexchange;

TEST(CenterReplies, TheFirstLineWithAVerdictDecides) {
    struct Case {
        std::string reply;
        int code;           // uploadsucess
        std::string period; // its bracketed text
        UploadReply::Kind kind;
        long number;
    };
    const std::vector<Case> cases{
        {"<html><body>\r\nSUCCESS[12]\r\n</body>", 0, "", UploadReply::Success, 12},
        {"x\nTIMEOUT[2026-01-01至2026-06-30] 已截止\nSUCCESS[3]", 2, "[2026-01-01至2026-06-30]",
         UploadReply::Timeout, -1},
        // SUCCESS is looked for first on each line.
        {"TIMEOUT SUCCESS[4]", 0, "", UploadReply::Success, 4},
        {"<p>CONFLICT[9]</p>", 1, "", UploadReply::Conflict, 9},
        {"REFUSED[数据包缺少表文件：A.dbf]", 1, "", UploadReply::Refused, -1},
        {"<html>服务器错误</html>", 1, "", UploadReply::None, -1},
        {"SUCCESS[99999999999]", 0, "", UploadReply::Success, -1}, // not a number it takes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        std::string period;
        EXPECT_EQ(uploadsucess(replylines(c.reply), period), c.code);
        EXPECT_EQ(period, c.period);
        const UploadReply r = readuploadreply(replylines(c.reply));
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.number, c.number);
    }
    // N5 builds the deadline message around the period text exactly as uploadsucess returned it.
    EXPECT_EQ(N5("[2026-01-01至2026-06-30]"),
              "已经超过规定的采集信息提交期限!\r提交期限为[2026-01-01至2026-06-30]");
    EXPECT_TRUE(loginsucess(replylines("<body>\n<p>可以提交</p>")));
    EXPECT_FALSE(loginsucess(replylines("<body>\n<p>密码错误</p>")));
    // The conflict message pads the number to five digits after SH (7 becomes SH00007), while
    // 123456 appears whole in the accepted prefix.
    EXPECT_EQ(conflictmessage(7), "中心的版本号已变为SH00007，请重新提交！");
    EXPECT_EQ(acceptedprefix(123456), "中心已接收本次提交（版本号：SH123456）。");
}

// Percent-encoding of the account and password means &, =, #, + and % cannot add or cut
// parameters. A space becomes %20, non-ASCII text becomes its UTF-8 bytes, and "1&id=2" stays a
// single id value.
TEST(CenterAddresses, AccountAndPasswordCannotChangeTheRequest) {
    CenterClient c({"http://127.0.0.1:8731", "center"});
    EXPECT_EQ(c.loginurl("10001SH", "a&fw=x#y+z% 中", "upload_xk"),
              "http://127.0.0.1:8731/quenly/login.action?id=10001SH"
              "&mm=a%26fw%3Dx%23y%2Bz%25%20%E4%B8%AD&fw=upload_xk");
    EXPECT_EQ(c.loginurl("1&id=2", "p", "generate_xk", "DQ2009"),
              "http://127.0.0.1:8731/quenly/login.action?id=1%26id%3D2&mm=p&fw=generate_xk&xmbh=DQ2009");
}
