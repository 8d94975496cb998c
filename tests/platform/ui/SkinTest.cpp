/*
 * Checks how a skin name turns into a style sheet and what applying it changes. The fixture gives
 * each test its own temporary program directory, into which the test writes its .qss files. A name
 * that yields no sheet must leave both the widget and the current skin as they were.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include "platform/base/Folders.h"
#include "platform/ui/Skin.h"

namespace kal {
namespace {

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        ASSERT_TRUE(QDir(dir_.path()).mkpath("bin/Skin"));
        Folders::SetProgramDir(dir_.filePath("bin").toStdString());
    }
    // Runs before dir_ is destroyed, so the program directory never points at a deleted folder.
    void TearDown() override { Folders::SetProgramDir({}); }

    void Write(const QString& relative, const QByteArray& text) {
        QFile file(dir_.filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir dir_;
};

TEST_F(SkinTest, ASkinIsItsStyleSheet) {
    // The Chinese comment shows that the file is read as UTF-8.
    const QByteArray blue = "QWidget { background: #0000ff; } /* 蓝色 */\n";
    Write("bin/Skin/blue.qss", blue);
    Write("bin/Skin/蓝色.qss", "QLabel { color: red; }");
    EXPECT_EQ(SkinStyleSheet("blue"), QString::fromUtf8(blue));
    EXPECT_EQ(SkinStyleSheet("蓝色"), "QLabel { color: red; }");

    QWidget w;
    ASSERT_TRUE(ApplySkin(&w, "blue"));
    EXPECT_EQ(w.styleSheet(), QString::fromUtf8(blue));
    EXPECT_EQ(CurrentSkinName(), "blue");
    EXPECT_EQ(CurrentSkinStyleSheet(), QString::fromUtf8(blue));
}

TEST_F(SkinTest, MissingOrEscapingSkinsChangeNothing) {
    Write("bin/Skin/blue.qss", "QWidget { color: blue; }");
    // This file exists, so "../outside" must be refused for leaving the Skin folder and not for
    // being missing.
    Write("bin/outside.qss", "QWidget { color: red; }");
    Write("bin/Skin/empty.qss", "");
    QWidget w;
    ASSERT_TRUE(ApplySkin(&w, "blue"));
    for (const char* name :
         {"green", "../outside", "Skin/../../outside", "", "..", "empty", "/etc/hostname"}) {
        EXPECT_TRUE(SkinStyleSheet(name).isEmpty()) << name;
        EXPECT_FALSE(ApplySkin(&w, name)) << name;
    }
    EXPECT_EQ(w.styleSheet(), "QWidget { color: blue; }");
    EXPECT_EQ(CurrentSkinName(), "blue");
}

}  // namespace
}  // namespace kal
