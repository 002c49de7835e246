// Tfrmupload and TfrmUploadErr off screen: the account as the dialog offers it, the masked
// password, the connection test, and the export of the kept package never over a file.
#include "upload/exchange_fixture.h"

#include "client/gui/unit/ufrmxkimp.h"
#include "client/gui/unitexchange/dlgrecover.h"
#include "client/gui/unitexchange/exchangecommands.h"
#include "client/gui/unitexchange/ufrmupload.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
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

// The unit window's upload: the account dialog, the panel with its bar in bytes while the
// package goes and the copy comes back, the button bar enabled again at the end.
TEST_F(UploadWindows, TheUnitWindowUploadsAndInstallsTheCopy) {
    startcenter();
    TfrmxkImp w(module, LoginSession);
    w.show();
    const std::string package = pack();
    ctx.session->lastserverbbh = unit::getcurrbbh(ctx);
    int maximum = 0;
    QObject::connect(w.pb, &QProgressBar::valueChanged, [&] { maximum = std::max(maximum, w.pb->maximum()); });
    whenModal<Tfrmupload>([](Tfrmupload* d) {
        d->txtUserPass->setText(QString::fromStdString(kPassword));
        d->btNext->click();
    });
    w.Panel5->setEnabled(false); // as the submission leaves it
    exchangegui::uploadpackage(w, package);
    EXPECT_TRUE(w.plwt->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(port.sawMessage(unitexchange::kSubmitDone), 30000);
    EXPECT_FALSE(w.plwt->isVisible());
    EXPECT_TRUE(w.Panel5->isEnabled());
    EXPECT_GE(maximum, static_cast<int>(fs::file_size(package) / 1024)); // KiB, not a busy bar
    ASSERT_EQ(versionrows().size(), 1u);
    EXPECT_EQ(versionrows()[0].bbh, "1");
}

// 备份服务器数据: the dialog on its server panel, then the folder and the account; closing the
// dialog leaves the panel usable and nothing fetched.
TEST_F(UploadWindows, TheServerBackupButton) {
    startcenter();
    ASSERT_EQ(submit(pack()).kind, ExchangeResult::Done);
    TfrmxkImp w(module, LoginSession);
    exchangegui::attachexchangecommands(w);
    w.show();
    std::string caption;
    bool press = false;
    TdlgRecover::setHook([&](TdlgRecover& d) {
        caption = d.windowTitle().toStdString();
        EXPECT_EQ(d.panels->currentWidget(), d.plfwqbf);
        (press ? d.btdown : d.TeButton2)->click();
        return d.result();
    });
    w.btServerBack->click();
    EXPECT_EQ(caption, "服务器备份");
    EXPECT_TRUE(w.TePanel1->isEnabled());
    EXPECT_TRUE(port.finished()) << port.report();

    press = true;
    const std::string folder = inst.root() + "/server";
    fs::create_directories(folder);
    port.answerFolder(unitexchange::kServerBackupFolderCaption, folder);
    port.answerAccount(unitexchange::kServerBackupAccountCaption, ui::CenterAccount{"10001SH", kPassword});
    w.btServerBack->click();
    QTRY_VERIFY_WITH_TIMEOUT(w.TePanel1->isEnabled(), 30000);
    TdlgRecover::setHook({});
    EXPECT_TRUE(port.sawMessage(unitexchange::kBackupSaved + folder + "/SH2009_10001.zip"))
        << port.report();
    EXPECT_EQ(filesin(folder), std::vector<std::string>{"SH2009_10001.zip"});
}

} // namespace
