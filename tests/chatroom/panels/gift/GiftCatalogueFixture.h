#pragma once

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "chatroom/room/Gift.h"
#include "platform/base/Folders.h"

namespace kal::room::test {

// A gift as the tests list it: id, name, category, price, icon file (in kalGive/).
struct GiftSpec {
    std::int32_t id;
    std::string name;
    std::string category;
    std::int32_t price;
    std::string icon;
};

// A catalogue read from Gift.dat bytes, as the program reads it.
inline TGift Catalogue(const std::vector<GiftSpec>& specs) {
    std::vector<std::uint8_t> bytes;
    for (const GiftSpec& s : specs) {
        TGiftRecord r;
        r.GiftID = s.id;
        r.Name = s.name;
        r.Category = s.category;
        r.Price = s.price;
        r.GivePicture = s.icon;
        r.Picture = s.icon;
        const auto b = r.Bytes();
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    TGift gifts;
    gifts.LoadBytes(bytes);
    return gifts;
}

// Types the text key by key (any character, which QTest's key clicks do not take).
inline void TypeText(QWidget* to, const QString& text) {
    to->setFocus();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(to, &release);
    }
}

// A program folder of the test's own whose Picture/kalGive/ holds a 38 x 38 icon of one colour
// for each name given.
class IconFolder {
public:
    explicit IconFolder(const std::vector<std::pair<std::string, QColor>>& icons) {
        QDir(dir_.path()).mkpath("Picture/kalGive");
        for (const auto& [name, colour] : icons) {
            QImage image(38, 38, QImage::Format_RGB32);
            image.fill(colour);
            image.save(PictureFolder() + "kalGive/" + QString::fromStdString(name), "BMP");
        }
        Folders::SetProgramDir(dir_.path().toStdString());
    }
    ~IconFolder() { Folders::SetProgramDir({}); }
    QString PictureFolder() const { return dir_.path() + "/Picture/"; }

private:
    QTemporaryDir dir_;
};

}  // namespace kal::room::test
