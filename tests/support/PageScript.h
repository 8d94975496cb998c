#pragma once

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QString>
#include <QTest>
#include <QVariant>
#include <memory>
#include <utility>

#include "platform/html/HtmlView.h"
#include "support/WaitFor.h"

namespace kal::test {

// Runs a script in the isolated world of the view's page and waits for its result (an invalid
// QVariant, and a failure, when none came).
inline QVariant Eval(HtmlView& view, const QString& js) {
    auto result = std::make_shared<std::pair<bool, QVariant>>(false, QVariant());
    view.RunInPage(js, [result](const QVariant& value) { *result = {true, value}; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result->first; }, kPageWaitMs)) << js.toStdString();
    return result->second;
}

// The centre of the page's element `id`, where a click on it lands.
inline QPoint CentreOf(HtmlView& view, const QString& id) {
    const QString js =
        QStringLiteral("JSON.stringify(document.getElementById('%1').getBoundingClientRect())");
    const QJsonObject rect =
        QJsonDocument::fromJson(Eval(view, js.arg(id)).toString().toUtf8()).object();
    return QPoint(
        rect[QLatin1String("x")].toDouble() + rect[QLatin1String("width")].toDouble() / 2,
        rect[QLatin1String("y")].toDouble() + rect[QLatin1String("height")].toDouble() / 2);
}

}  // namespace kal::test
