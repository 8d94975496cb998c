// Pictures of the chat room's login, registration and small room dialogs on a real X server
// (xvfb), in the installed skin and pictures, for a person to look at: build/screenshots/
// room-*.png. The test runs itself again under xvfb-run; the child draws and saves.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QSet>
#include <QSpinBox>
#include <QTest>

#include "chatroom/hall/Login.h"
#include "chatroom/hall/LoginInfo.h"
#include "chatroom/hall/login/LoginFixture.h"
#include "chatroom/hall/uRegister.h"
#include "chatroom/panels/PsdMng.h"
#include "chatroom/panels/kalShowMessage2.h"
#include "chatroom/panels/uSelfInfo.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Folders.h"
#include "platform/base/Gbk.h"
#include "support/XvfbChild.h"

namespace kal::room::test {
namespace {

// Given to both RunUnderXvfb and IsXvfbChild, so the second run takes the drawing branch instead
// of starting yet another child.
constexpr const char* kChildFlag = "KAL_ROOM_SCREENSHOT_CHILD";
// The drawing branch picks names by index and the parent looks for every one of them, so a new
// picture needs an entry here and a Save call below.
const char* const kPictures[] = {"room-login.png", "room-register.png", "room-password.png",
                                 "room-level-too-low.png", "room-self-info.png"};

// A picture that shows something: more than a handful of colours.
bool LooksDrawn(const QString& path) {
    // A missing or unreadable file loads as a null image. Sampling every second pixel both ways
    // reads about a quarter of them, and a blank or single-coloured window stays far below the 20
    // colours.
    const QImage image(path);
    if (image.isNull() || image.width() < 200 || image.height() < 60) return false;
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
    return colours.size() > 20;
}

// Returns void because the ASSERT macros need it. A failed one leaves only this function, and the
// test goes on to the next picture.
void Save(QWidget* w, const char* picture) {
    w->move(40, 40);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // An exposed window may still have painting to do, so events run a little longer before the
    // grab.
    QTest::qWait(300);
    ASSERT_TRUE(w->grab().save(kal::test::ScreenshotDir() + "/" + picture, "PNG"));
}

using RoomScreenshots = LoginFixture;

TEST_F(RoomScreenshots, LoginRegistrationAndRoomDialogs) {
    if (!kal::test::IsXvfbChild(kChildFlag)) {
        QDir().mkpath(kal::test::ScreenshotDir());
        // Pictures from an earlier run would otherwise satisfy the check even if the child drew
        // nothing.
        for (const char* p : kPictures) QFile::remove(kal::test::ScreenshotDir() + "/" + p);
        // The text must match the fixture alias and test name below, or the child would not run
        // this test.
        const auto child =
            kal::test::RunUnderXvfb(kChildFlag, "RoomScreenshots.LoginRegistrationAndRoomDialogs");
        if (!child) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_EQ(child->exitCode, 0) << child->output;
        for (const char* p : kPictures)
            EXPECT_TRUE(LooksDrawn(kal::test::ScreenshotDir() + "/" + p)) << p << child->output;
        return;
    }
    const char* bin = std::getenv("KAL_TEST_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    // Switched before ApplySkin, which looks for the skin under the program folder.
    Folders::SetProgramDir(bin);  // the installed skin and pictures
    Reload();
    ASSERT_TRUE(ApplySkin("默认"));
    for (const char* id : {"10003", "10002", "10001"}) SaveLoginID(LoginInfoFile(), id);

    TfrmLogin login;
    login.edtUserPwd->setText("secret");
    login.CBMemPwd->setChecked(true);
    Save(&login, kPictures[0]);

    TfrmRegister form;
    // Saved twice under one name: the filled-in form overwrites the empty one, so only the second
    // picture remains.
    Save(&form, kPictures[1]);
    form.edt_NickName->setText("新朋友");
    form.edt_Age->setValue(26);
    form.edt_Pwd->setText("pw1234");
    form.edt_Pwds->setText("pw1234");
    form.edt_Province->setText("浙江");
    form.edt_Email->setText("new@example.com");
    Save(&form, kPictures[1]);

    TPasswordMng prompt;
    prompt.RoomID = 205;
    prompt.EdtPsd->setText("pw");
    Save(&prompt, kPictures[2]);

    auto* box = new TfrmShowMessage2("http://pay.example.com/vip.aspx");
    box->RoomID = 205;
    Save(box, kPictures[3]);
    box->close();

    ByteWriter w(THallUserInfo::kSize);
    // At jumps to the nickname's offset, past the two password digests, which matter only when a
    // change is entered.
    w.U32(10001).At(THallUserInfo::kOffNickName);
    Gbk::WriteShortUtf8(w, "快乐的小鱼", 30);
    THallUserInfo user = *THallUserInfo::Parse(w.Data());
    auto* self = new TfrmSelfInfo(user);
    Save(self, kPictures[4]);
    self->close();
}

}  // namespace
}  // namespace kal::room::test
