#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVariant>
#include <cstdlib>
#include <memory>
#include <utility>

#include "messenger/chat/kalWBView.h"
#include "platform/html/HtmlView.h"

namespace kal::chat_test {

constexpr int kWaitMs = 20000;

// The own user of the panels and views under test.
inline constexpr int kOwnId = 10000;

// The installed program folder (the build's bin/), where the emoticon pictures are.
inline QString InstalledProgramDir() {
    if (const char* bin = std::getenv("KAL_TEST_BIN_DIR")) return QString::fromLocal8Bit(bin);
    return QDir::cleanPath(QStringLiteral(KAL_TESTS_DIR "/../bin"));
}

// A program folder of its own with a copy of the installed Picture/Emotion, Emotion3D and the
// chat tool pictures, so that a test may take pictures away.
class PictureCopy {
public:
    PictureCopy() {
        const QString from = InstalledProgramDir() + QStringLiteral("/Picture/");
        for (const char* sub : {"Emotion", "Emotion3D", "pic/chat"}) {
            const QString name = QString::fromLatin1(sub);
            QDir().mkpath(PictureFolder() + name);
            const QDir source(from + name);
            for (const QString& file : source.entryList(QDir::Files)) {
                QFile::copy(source.filePath(file), PictureFolder() + name + u'/' + file);
            }
        }
    }
    QString ProgramDir() const { return dir_.path(); }
    // Ends with '/'.
    QString PictureFolder() const { return dir_.path() + QStringLiteral("/Picture/"); }
    bool Has(const QString& relative) const { return QFile::exists(PictureFolder() + relative); }
    bool Remove(const QString& relative) const { return QFile::remove(PictureFolder() + relative); }

private:
    QTemporaryDir dir_;
};

// Runs a script in the isolated world of the view's page and waits for its result.
inline QVariant Eval(HtmlView& view, const QString& js) {
    auto result = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    view.RunInPage(js, [result](const QVariant& value) { *result = {true, value}; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result->first; }, kWaitMs)) << js.toStdString();
    return result->second;
}

// Clicks the element that the selector finds, as a user's click would.
inline QString ClickScript(const QString& selector) {
    return QStringLiteral(
               "(function(){var e=document.querySelector(%1);if(!e)return false;"
               "e.dispatchEvent(new "
               "MouseEvent('click',{bubbles:true,cancelable:true,view:window}));"
               "return true;})()")
        .arg(QStringLiteral("'") + selector + QStringLiteral("'"));
}

// Where the first element that the selector finds lies, in the view's coordinates, scrolled
// into view first: the point a user would click. A null point when there is none, or while a
// picture of the page is still loading: a picture takes its width only once loaded (an
// invitation's 16-pixel icon moves the links after it), so the place is read when it is final.
inline QPoint CentreOf(HtmlView& view, const QString& selector) {
    const QString js =
        QStringLiteral(
            "(function(){const e=document.querySelector(%1);if(!e)return '';"
            "if(!Array.from(document.images).every(function(i){return i.complete;}))return '';"
            "e.scrollIntoView({block:'center'});"
            "return JSON.stringify(e.getBoundingClientRect());})()")
            .arg(QString::fromUtf8(
                     QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact))
                     .chopped(1)
                     .mid(1));
    const QJsonObject rect = QJsonDocument::fromJson(Eval(view, js).toString().toUtf8()).object();
    if (rect.isEmpty()) return {};
    return QPoint(qRound(rect.value(u"x").toDouble() + rect.value(u"width").toDouble() / 2),
                  qRound(rect.value(u"y").toDouble() + rect.value(u"height").toDouble() / 2));
}

// A click of the left button, through the mouse, on the first element that the selector finds,
// once it stands where it stays (CentreOf). False when the page has none within the wait.
inline bool ClickOn(HtmlView& view, const QString& selector) {
    QPoint at;
    if (!QTest::qWaitFor([&] { return !(at = CentreOf(view, selector)).isNull(); }, kWaitMs))
        return false;
    QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {}, at);
    return true;
}

// One shown transcript over a copy of the pictures for a whole suite: a page takes long to
// start, so the tests of a suite share it and each sets it up afresh in SetUp.
class TranscriptSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pictures_ = new PictureCopy;
        view_ = new TkalWBView;
        view_->resize(500, 400);
        view_->show();
    }

    static void TearDownTestSuite() {
        delete view_;
        view_ = nullptr;
        delete pictures_;
        pictures_ = nullptr;
    }

    static inline TkalWBView* view_ = nullptr;
    static inline PictureCopy* pictures_ = nullptr;
};

}  // namespace kal::chat_test
