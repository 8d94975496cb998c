/*
 * Lets the user pick a gift by category and name, with a count, from a catalogue it only reads.
 * Choices cascade: Fill loads the categories and calls TypeChange, which loads that category's
 * gifts and calls GiftChange, which looks up the record and stores its id. Later changes in either
 * box enter the same chain through the connected signals.
 */
#include "chatroom/panels/gift/GiftChooser.h"

#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QSpinBox>
#include <filesystem>

#include "chatroom/room/Gift.h"
#include "platform/base/Folders.h"
#include "platform/ui/QtText.h"

namespace kal::room {

// The catalogue is kept by reference, so it must outlive the chooser.
TGiftChooser::TGiftChooser(const TGift& gifts, QWidget* parent) : QObject(parent), gifts_(gifts) {
    cbbType = new QComboBox(parent);
    cbbGift = new QComboBox(parent);
    edtCount = new QSpinBox(parent);
    edtCount->setRange(1, 99999);
    edtCount->setValue(1);
    lblName = new QLabel(parent);
    lblPrice = new QLabel(parent);
    img1 = new QLabel(parent);
    img1->setFixedSize(30, 30);
    img1->setScaledContents(true);
    connect(cbbType, &QComboBox::currentIndexChanged, this, [this] { TypeChange(); });
    connect(cbbGift, &QComboBox::currentIndexChanged, this, [this] { GiftChange(); });
    connect(edtCount, &QSpinBox::valueChanged, this, &TGiftChooser::CountChanged);
}

void TGiftChooser::Fill() {
    // Clearing and filling the box moves its current index; with signals blocked, TypeChange runs
    // once, by the call below, instead of during the rebuild.
    const QSignalBlocker block(cbbType);
    cbbType->clear();
    for (const std::string& category : gifts_.Categories()) cbbType->addItem(Q(category));
    if (cbbType->count() == 0) return;
    cbbType->setCurrentIndex(0);
    TypeChange();
}

void TGiftChooser::TypeChange() {
    {
        // The inner scope lifts the block before GiftChange is called.
        const QSignalBlocker block(cbbGift);
        cbbGift->clear();
        const std::string category = S(cbbType->currentText());
        for (const TGiftRecord& r : gifts_.Gifts())
            if (r.Category == category) cbbGift->addItem(Q(r.Name));
        if (cbbGift->count() == 0) return;
        cbbGift->setCurrentIndex(0);
    }
    GiftChange();
}

void TGiftChooser::GiftChange() {
    giftId_ = 0;
    const std::string category = S(cbbType->currentText());
    const std::string name = S(cbbGift->currentText());
    const std::filesystem::path folder = Folders::ProgramDir() / "Picture" / "kalGive";
    // The loop does not stop at a match: if ids 5 and 9 share category and name, 9 is stored last
    // and wins.
    for (const TGiftRecord& r : gifts_.Gifts()) {
        if (r.Category != category || r.Name != name) continue;
        lblName->setText(Q(r.Name));
        lblPrice->setText(QString::number(r.Price));
        const std::filesystem::path picture = folder / r.GivePicture;
        // With the error code, a failed file lookup gives false instead of throwing.
        std::error_code ec;
        if (!r.GivePicture.empty() && std::filesystem::is_regular_file(picture, ec))
            img1->setPixmap(QPixmap(QPath(picture)));
        giftId_ = static_cast<std::uint32_t>(r.GiftID);
    }
}

int TGiftChooser::GiftCount() const { return edtCount->value(); }

bool TGiftChooser::Empty() const { return gifts_.GiftCount() == 0; }

}  // namespace kal::room
