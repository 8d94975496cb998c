#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "chatroom/room/ChatFonts.h"
#include "chatroom/room/chat/ChatSurface.h"

class QMenu;

namespace kal {
class HtmlView;
}

namespace kal::room {

// A message pane of the room: a read-only page of coloured lines on an HtmlView. The page is
// our base document (body style, the line classes of Style.css when the resource folder has
// it) with the picture folder as base URL; lines go in at the end. The page never navigates
// and runs no scripts of its own: a link click records the link's target as LinkKey and pops
// up the left menu, a right click the edit menu ("全选", "复制", "清除").
//
// The room chat pane derives from it and overrides AddChatLine and PopupMenuAt. Its line
// logic reaches the page only through TChatSurface, which this class implements on its
// HtmlView, or forwards to another surface (the protected constructor: tests record there).
class TEditWebBrowser : public QWidget, public TChatSurface {
    Q_OBJECT
public:
    explicit TEditWebBrowser(QWidget* parent = nullptr);
    ~TEditWebBrowser() override;

    // --- TChatSurface ---
    bool HasDocument() const override;
    void InsertAtEnd(const QString& html) override;
    void ClearBody() override;
    void ScrollToBottom() override;
    // The body's background picture (a file, resolved against the picture folder); empty
    // removes it. Stored always; reaches the page once Initialized.
    void SetBkImage(const QString& file) override;

    // Writes the base document (body style by EnableScrollbar, Style.css linked when the file
    // ResourcePath + "Style.css" exists) with ResourcePath as base URL. With the style sheet the
    // pane becomes Initialized: it scrolls with every line, shows BkColor and BkImage, and takes
    // the chat font of FontSavePath's Config.ini.
    void Prepare();
    // Appends HTML at the end of the body, then scrolls to the bottom when EnableScroll.
    void WriteHTML(const QString& html);
    // One line "<div class=AClass>" with a span per non-empty part ("part1".."part7"); parts 2
    // and 4 are links when their link is not blank. Texts go in as given: callers pass HTML.
    virtual void AddChatLine(const QString& aClass, const QString& part1, const QString& part2,
                             const QString& part3, const QString& part4, const QString& part5,
                             const QString& part6, const QString& part7, const QString& link2,
                             const QString& link4);
    // Pops PMViewLeft (IsLeft, when set), else PMViewRight (when set), at the screen point.
    virtual void PopupMenuAt(const QPoint& globalPos, bool isLeft);
    // Filter applied to the text of the HTML (MaskFilteredWords).
    QString MaskFilteredWords(const QString& html) const;

    void SelectAll();
    void CopySelection();
    // The edit menu's "清除": the background picture goes, then the body is emptied.
    void ClearContent();

    // The target of the last clicked link, "about:" removed and trimmed.
    const QString& LinkKey() const { return linkKey_; }
    bool Initialized() const { return initialized_; }

    std::uint32_t BkColor() const { return bkColor_; }  // 0x00BBGGRR
    void SetBkColor(std::uint32_t color);
    const QString& BkImage() const { return bkImage_; }

    // The input font and the chat font; setting one applies it to the page's body.
    const TChatFont& Font() const { return font_; }
    void SetFont(const TChatFont& font);
    const TChatFont& ChatFont() const { return chatFont_; }
    void SetChatFont(const TChatFont& font);

    kal::HtmlView* View() const { return view_; }

    bool EnableScroll = false;
    bool EnableScrollbar = true;
    QString ResourcePath;          // ends with the separator; "Style.css" is appended directly
    QString FontSavePath;          // the user's folder holding Config.ini
    QString Filter;                // regular expression of words to mask
    QMenu* PMViewLeft = nullptr;   // not owned
    QMenu* PMViewRight = nullptr;  // created and owned by the control; may be set to nothing

signals:
    // A link was clicked (after LinkKey was set and before the menu pops up).
    void LinkClicked(const QString& linkKey);

protected:
    // Every page operation goes to `surface` instead of a page of its own (no HtmlView); the
    // pane's state (Prepare, Initialized, the background picture) works as with a page.
    TEditWebBrowser(TChatSurface* surface, QWidget* parent);

private:
    void OnLinkClicked(const QString& rawTarget);
    void ApplyBkColor();
    void ApplyBkImage();
    void ApplyBodyFont(const TChatFont& font);

    kal::HtmlView* view_ = nullptr;
    TChatSurface* forward_ = nullptr;
    bool prepared_ = false;
    bool initialized_ = false;
    QString linkKey_;
    std::uint32_t bkColor_ = 0xFFFFFF;
    QString bkImage_;
    TChatFont font_;
    TChatFont chatFont_;
};

}  // namespace kal::room
