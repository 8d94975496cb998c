#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

namespace kal {
class HtmlView;
}

namespace kal::room {

// The cheque marquee: a small read-only pane above the public chat in which one gift
// announcement at a time scrolls by (giver, "送给", receiver, "一张", the gift, its picture and
// the time). It writes its whole document itself, with its own style. Names, gift and time are
// escaped; the picture must lie in the pane's folder.
class TkalWBMemo : public QWidget {
    Q_OBJECT
public:
    explicit TkalWBMemo(QWidget* owner = nullptr);

    // Writes the base document: the background colour (six hex digits; anything else leaves
    // the page's own), scrolling when scroll is set, and with a picture (a file in path, or
    // empty) a fixed centred background that never scrolls.
    void Setup(const QString& path, const QString& image, bool scroll, const QString& color);
    // Replaces the whole document.
    void LoadHtml(const QString& html);
    // Empties the body.
    void Clear();
    // Shows one announcement in place of the one before; a picture that does not exist leaves
    // its cell empty.
    void ShowGift(std::int32_t giverId, std::int32_t receiverId, const QString& giverName,
                  const QString& receiverName, const QString& giftName, const QString& time,
                  const QString& picture);

    QString ResPath;
    HtmlView* View() const { return view_; }

    // The document Setup writes and the fragment ShowGift appends (exposed for tests).
    static QString BaseDocument(const QString& image, bool scroll, const QString& color);
    static QString GiftHtml(std::int32_t giverId, std::int32_t receiverId, const QString& giverName,
                            const QString& receiverName, const QString& giftName,
                            const QString& time, const QString& pictureFile);

private:
    HtmlView* view_ = nullptr;
};

}  // namespace kal::room
