// Tfrmupload and TfrmUploadErr off screen: the account as the dialog offers it, the masked
// password, the connection test, and the export of the kept package never over a file.
#include "upload/exchange_fixture.h"

#include "client/gui/unitexchange/ufrmupload.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

using namespace uploadtest;

namespace {

template <class D> void whenModal(std::function<void(D*)> step) {
    QTimer::singleShot(0, [step] {
        auto* d = dynamic_cast<D*>(QApplication::activeModalWidget());
        if (!d) {
            ADD_FAILURE() << "no modal dialog";
            if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
            return;
        }
        step(d);
    });
}

class UploadWindows : public ExchangeFixture {};

TEST_F(UploadWindows, TheAccountDialogOffersTheProjectsAccount) {
    whenModal<Tfrmupload>([](Tfrmupload* d) {
        EXPECT_EQ(d->windowTitle(), QString::fromUtf8("提交学科申报文件"));
        EXPECT_EQ(d->txtUserCode->text(), QStringLiteral("10001SH"));
        EXPECT_TRUE(d->txtUserPass->text().isEmpty());
        EXPECT_EQ(d->txtUserPass->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter,
                                                     nullptr, d->txtUserPass),
                  '#');
        QTest::keyClicks(d->txtUserPass, "a&b");
        d->btNext->click();
    });
    const auto ask = Tfrmupload::ask(nullptr);
    auto answer = ask(unitexchange::kUploadCaption, unitexchange::uploadaccount(ctx.login));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->account, "10001SH");
    EXPECT_EQ(answer->password, "a&b");

    whenModal<Tfrmupload>([](Tfrmupload* d) { d->btCancel->click(); });
    EXPECT_FALSE(ask(unitexchange::kUploadCaption, "10001DQ"));
}

TEST_F(UploadWindows, TheErrorWindowTestsAndExports) {
    TfrmUploadErr w(ctx, "提交失败!");
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("上报错误"));
    EXPECT_TRUE(w.lbError->text().contains(QString::fromUtf8("提交失败!")));

    // No center listening: N1; a center: the success text.
    module.centerhost = "127.0.0.1";
    module.centerport = "1";
    w.btTestClick();
    EXPECT_EQ(port.messages().back().rfind("网络连接错误，不能提交", 0), 0u) << port.report();
    startcenter();
    w.btTestClick();
    EXPECT_EQ(port.messages().back(), unitexchange::kConnectionOk);

    pack();
    const std::string folder = inst.root() + "/export";
    fs::create_directories(folder);
    centertest::writeFile(folder + "/SH2009_10001.zip", "someone else's");
    port.answerFolder("选择导出数据文件的目录", folder);
    w.lbErrorClick();
    const auto files = filesin(folder);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(centertest::readFile(folder + "/SH2009_10001.zip"), "someone else's");
    EXPECT_EQ(centertest::readFile(folder + "/" + files[1]),
              centertest::readFile(ctx.workdir + "SH2009_10001.zip"));
    EXPECT_EQ(port.messages().back(), "导出提交数据包成功，数据包导出到" + folder + "/" + files[1]);
}

} // namespace
