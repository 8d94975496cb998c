#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTest>
#include <QVariant>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "FormsTestApp.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/FakeSecretStore.h"
#include "platform/base/Folders.h"
#include "platform/html/HtmlView.h"

namespace kal::test {

// The body text of a pane, once it holds `wanted` (or what it holds after 15 s).
inline QString PaneTextOnce(HtmlView* view, const QString& wanted) {
    QString text;
    QTest::qWaitFor(
        [&] {
            auto answer = std::make_shared<std::optional<QString>>();
            view->RunInPage(QStringLiteral("document.body ? document.body.innerText : ''"),
                            [answer](const QVariant& v) { *answer = v.toString(); });
            QTest::qWaitFor([&] { return answer->has_value(); }, 2000);
            text = answer->value_or(QString());
            return text.contains(wanted);
        },
        15000);
    return text;
}

// The installed data of the build (pictures, skin) as the program folder, a data folder of the
// test's own and an engine that is never started: what the small windows read and send through.
class SmallWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FormsApp();
        if (const char* bin = std::getenv("KAL_TEST_BIN_DIR")) Folders::SetProgramDir(bin);
        std::string tmpl = (std::filesystem::temp_directory_path() / "kal-forms-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dataDir_ = tmpl;
        if (const char* v = std::getenv("KAL_DATA_DIR")) savedData_ = v;
        ::setenv("KAL_DATA_DIR", dataDir_.c_str(), 1);
        core_ = std::make_unique<TChatIMCore>(TChatIMCore::Options{
            .View = view_, .Secrets = secrets_, .Post = [](std::function<void()>) {}});
    }

    void TearDown() override {
        CloseAll();
        core_.reset();
        if (savedData_) {
            ::setenv("KAL_DATA_DIR", savedData_->c_str(), 1);
        } else {
            ::unsetenv("KAL_DATA_DIR");
        }
        Folders::SetProgramDir({});
        std::filesystem::remove_all(dataDir_);
    }

    // Closes every window and lets the ones that free themselves go.
    static void CloseAll() {
        QApplication::closeAllWindows();
        Settle();
    }
    static void Settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    TChatIMCore& Core() { return *core_; }

private:
    TChatIMView view_;
    FakeSecretStore secrets_;
    std::unique_ptr<TChatIMCore> core_;
    std::filesystem::path dataDir_;
    std::optional<std::string> savedData_;
};

}  // namespace kal::test
