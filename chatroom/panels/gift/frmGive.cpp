/*
 * Builds a tabbed panel of gift icons and reports a click on one as a gift id and a count.
 * InitGiftList makes a list per category and stores in each icon's item a pointer to its catalogue
 * record; ListClick gets the record back through GiftOf and calls OnGiveGift. The panel sends
 * nothing itself and only displays the balances it is given. Losing activation hides it with its
 * contents intact, so the owner can place and show it again.
 */
#include "chatroom/panels/gift/frmGive.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "chatroom/room/Gift.h"
#include "platform/ui/QtText.h"

// Lets a QVariant carry the record pointer that each list item stores. The macro specialises a Qt
// template, so it has to stand outside the namespace.
Q_DECLARE_METATYPE(const kal::room::TGiftRecord*)

namespace kal::room {
namespace {

// The default skin's tab height and margins: client 322 x 252.
constexpr int kTabHeight = 20, kMargin = 1, kBottomHeight = 30;
// 1 + 320 + 1 = 322 wide; the height below is 20 + 1 + 200 + 1 + 30 = 252.
constexpr int kClientWidth = kMargin + 320 + kMargin;
constexpr int kClientHeight = kTabHeight + kMargin + 200 + kMargin + kBottomHeight;

}  // namespace

TfrmGive::TfrmGive(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("赠送礼品"));
    setObjectName(QStringLiteral("frmGive"));
    setFixedSize(kClientWidth, kClientHeight);

    GiftPage = new QTabWidget(this);
    GiftPage->setObjectName(QStringLiteral("GiftPage"));

    auto* pnlBottom = new QFrame(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    pnlBottom->setFixedHeight(kBottomHeight);
    LabUserMoney = new QLabel(QStringLiteral("金币："), pnlBottom);
    LabUserMoneyValue = new QLabel(QStringLiteral("0"), pnlBottom);
    LabGift = new QLabel(QStringLiteral("积分："), pnlBottom);
    LabGiftValue = new QLabel(QStringLiteral("0"), pnlBottom);
    // The points pair starts hidden; SetGiftValue still keeps its text current.
    LabGift->hide();
    LabGiftValue->hide();
    CkIsAnonymity = new QCheckBox(QStringLiteral("匿名"), pnlBottom);
    bsBtnBatchGift = new QToolButton(pnlBottom);
    bsBtnBatchGift->setFixedSize(22, 22);
    bsBtnBatchGift->setToolTip(QStringLiteral("批量送礼"));
    bsBtnBatchGift->setText(QStringLiteral("批"));
    EdtGiftNum = new QSpinBox(pnlBottom);
    // This range bounds the count handed to OnGiveGift: 1 to 9999, never zero.
    EdtGiftNum->setRange(1, 9999);
    EdtGiftNum->setValue(1);
    connect(bsBtnBatchGift, &QToolButton::clicked, this, [this] {
        if (BatchGift) BatchGift();
    });

    auto* bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(4, 2, 4, 2);
    bottom->addWidget(LabUserMoney);
    bottom->addWidget(LabUserMoneyValue);
    bottom->addWidget(LabGift);
    bottom->addWidget(LabGiftValue);
    bottom->addStretch(1);
    bottom->addWidget(CkIsAnonymity);
    bottom->addWidget(bsBtnBatchGift);
    bottom->addWidget(EdtGiftNum);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(GiftPage, 1);
    layout->addWidget(pnlBottom);
}

void TfrmGive::InitGiftList(std::uint32_t userId, const std::string& pictureFolder,
                            const TGift& gifts) {
    userId_ = userId;
    pictureFolder_ = pictureFolder;
    // The catalogue is kept by address, here and in the items below. It must outlive the panel,
    // and its records must not move while the icons exist.
    gifts_ = &gifts;
    // lists_ grows in step with the tabs, so lists_[t] is the list on tab t. The gift loop and
    // CategoryList rely on that match; a tab added any other way would break it.
    for (int i = 0; i < gifts.CategoryCount(); ++i)
        lists_.push_back(AddCategory(Q(gifts.GetCategory(i))));
    for (int g = 0; g < gifts.GiftCount(); ++g) {
        const TGiftRecord* gift = gifts.GetGiftByIndex(g);
        // The first tab of the gift's category takes it; a second tab of that name stays empty.
        for (int t = 0; t < GiftPage->count(); ++t) {
            // Matching is by the tab's caption, so a gift whose category equals no caption is not
            // listed.
            if (GiftPage->tabText(t) != Q(gift->Category)) continue;
            auto* item = new QListWidgetItem(QIcon(IconOf(*gift)), QString(), lists_[t]);
            // ListClick finds the gift through this value alone, as the item has no text.
            item->setData(Qt::UserRole, QVariant::fromValue(gift));
            item->setToolTip(InfoTip(*gift));
            break;
        }
    }
}

QListWidget* TfrmGive::AddCategory(const QString& caption) {
    auto* list = new QListWidget;
    list->setViewMode(QListView::IconMode);
    list->setIconSize(QSize(kIconSize, kIconSize));
    list->setGridSize(QSize(kIconSpacing, kIconSpacing));
    list->setResizeMode(QListView::Adjust);
    list->setMovement(QListView::Static);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(list, &QListWidget::itemClicked, this,
            [this, list](QListWidgetItem* item) { ListClick(list, item); });
    GiftPage->addTab(list, caption);
    return list;
}

// A missing or unreadable icon leaves an empty picture: the gift is still listed and given.
QPixmap TfrmGive::IconOf(const TGiftRecord& gift) const {
    // The folder is joined without a separator, so it must end with a slash.
    const QString file = Q(pictureFolder_) + QStringLiteral("kalGive/") + Q(gift.GivePicture);
    QPixmap picture;
    // With an empty name the path would be the folder itself, so both the name and the file are
    // tested before loading.
    if (!gift.GivePicture.empty() && QFileInfo(file).isFile()) picture.load(file);
    if (picture.isNull()) {
        picture = QPixmap(kIconSize, kIconSize);
        picture.fill(Qt::transparent);
        return picture;
    }
    // Stretched to an exact 38 x 38 without keeping proportions, so icons of other shapes fill the
    // same square.
    return picture.scaled(kIconSize, kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void TfrmGive::ListClick(QListWidget* list, QListWidgetItem* item) {
    if (const TGiftRecord* gift = GiftOf(item); gift && OnGiveGift) {
        // The count is read before the box goes back to 1, so a large count applies to one click
        // and does not carry over to the next gift. Without a handler the count stays as it was.
        OnGiveGift(*this, gift->GiftID, EdtGiftNum->value());
        EdtGiftNum->setValue(1);
    }
    // Both the selection and the current item are dropped, so no icon stays marked after the
    // click.
    list->clearSelection();
    list->setCurrentItem(nullptr);
}

QListWidget* TfrmGive::CategoryList(int index) const {
    // An index outside the tabs, negative ones included, gives null.
    return index >= 0 && index < static_cast<int>(lists_.size()) ? lists_[index] : nullptr;
}

const TGiftRecord* TfrmGive::GiftOf(const QListWidgetItem* item) {
    return item ? item->data(Qt::UserRole).value<const TGiftRecord*>() : nullptr;
}

QString TfrmGive::InfoTip(const TGiftRecord& gift) {
    return QStringLiteral("名称：") + Q(gift.Name) + QLatin1Char('\n') + QStringLiteral("单价:") +
           QString::number(gift.Price);
}

void TfrmGive::SetUserMoney(std::int64_t coins) {
    userMoney_ = coins;
    LabUserMoneyValue->setText(QString::number(coins));
}

void TfrmGive::SetGiftValue(std::int64_t value) {
    giftValue_ = value;
    LabGiftValue->setText(QString::number(value));
}

bool TfrmGive::IsAnonymity() const { return CkIsAnonymity->isChecked(); }

// Qt's y grows downwards, so the height is subtracted to open upwards: with the 252-pixel height,
// a point at (500, 700) moves the panel to (500, 448).
void TfrmGive::PlaceAt(const QPoint& cursor) { move(cursor.x(), cursor.y() - height()); }

void TfrmGive::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The event arrives on gaining activation as well as on losing it, so the window's present
    // state decides.
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) hide();
}

}  // namespace kal::room
