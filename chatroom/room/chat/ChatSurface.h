#pragma once

#include <QString>

namespace kal::room {
// What a pane's line logic needs of its page. The display role of TEditWebBrowser implements
// it on HtmlView; tests use a recording fake.
class TChatSurface {
public:
    virtual ~TChatSurface() = default;
    virtual bool HasDocument() const = 0;               // the base document is prepared
    virtual void InsertAtEnd(const QString& html) = 0;  // body.insertAdjacentHTML('beforeend')
    virtual void ClearBody() = 0;                       // empties the body
    virtual void ScrollToBottom() = 0;
    virtual void SetBkImage(const QString& file) = 0;  // empty removes it
};
}  // namespace kal::room
