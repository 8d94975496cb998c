#pragma once

#include <QString>
#include <QWidget>

#include "platform/html/HtmlView.h"

namespace kal {

// The registration page of the servers ("用户注册"), the [URL] Regist address; the
// registration itself happens on that page. No address leaves the window blank.
class TfrmUserRegister : public QWidget {
    Q_OBJECT
public:
    explicit TfrmUserRegister(const QString& registUrl, QWidget* parent = nullptr);

    static TfrmUserRegister* ShowUserRegister(const QString& registUrl);

    HtmlView* WBRegister = nullptr;
};

}  // namespace kal
