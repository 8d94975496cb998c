/*
 * Builds the tool bar's controls and turns their clicks into the owner's events. Init makes the
 * menus, the target list, the buttons and the links, and Arrange places them, at that time and
 * again on a resize. The selected entry of the target list is the state they share: the phrase
 * menus and the gift button read it at the moment of the click, and a change of it resets the
 * whisper box. Init has to run before AddTarget and RemoveTarget; until then UserID gives 0,
 * NickName an empty name and Stealth false.
 */
#include "chatroom/room/chat/FunctionPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

#include "chatroom/room/LanguageRes.h"
#include "platform/base/Gbk.h"
#include "platform/html/HtmlView.h"
#include "platform/ui/QtText.h"

namespace kal::room {

namespace {

constexpr int kGap = 3;
constexpr int kComboWidth = 110;
constexpr int kStealthWidth = 65;
constexpr int kStealthHeight = 25;
constexpr int kLinkWidth = 74;
const QRgb kMaskColour = qRgb(255, 0, 255);

// A word's place sets its number, so a word put in the middle renumbers those after it: "为您服务", at
// index 11, is 3001 + 11 = 3012.
const char* const kManagerWords[] = {"邀请表演", "关注表演", "管理悄悄", "请开视频",
                                     "请换马甲", "请您献花", "声音好卡", "禁止刷屏",
                                     "不要乱踢", "文明用语", "维持次序", "为您服务"};
constexpr std::int32_t kFirstManagerWord = 3001;
// Numbered by place in the same way, from 4001 for "关照" to 4024 for "冰雕".
const char* const kFunWords[] = {"关照", "景仰", "喜欢", "张望", "大姐", "大哥", "天真", "美眉",
                                 "大哭", "泪花", "泪水", "昏倒", "听话", "耳朵", "傻冒", "明眸",
                                 "闪电", "手枪", "膏药", "魔法", "诱惑", "妩媚", "玫瑰", "冰雕"};
constexpr std::int32_t kFirstFunWord = 4001;
const std::pair<const char*, std::int32_t> kFlowers[] = {
    {"鲜花", 1100}, {"掌声", 1200}, {"巧克力", 2100}, {"钻石", 2200}};

// The buttons in their order: hint and picture of the strip.
struct ButtonSpec {
    // Tooltip and accessible name, and also the key by which Button finds the button.
    const char* hint;
    // Index into the pictures cut by LoadStrip, not the place in the row: "骰子" is seventh but
    // takes picture 13, the piece that starts at x = 13 * 18 = 234.
    int picture;
    bool visible;
};
// The order must match the clicks array in BuildButtons, which is paired with this table by index.
constexpr ButtonSpec kButtons[] = {
    {"选择表情", 0, true},  {"选择字体", 1, true}, {"献花", 2, true},       {"自动回复", 3, true},
    {"趣语", 4, true},      {"管理用语", 5, true}, {"骰子", 13, true},      {"送礼", 7, true},
    {"兑换礼品", 9, false}, {"清屏", 10, false},   {"礼品详情", 12, false}, {"设置皮肤", 8, true},
};
// Index of "设置皮肤" in the table above; it has to follow any change of the order there, as Arrange
// keeps this button out of the row.
constexpr std::size_t kSkinButton = 11;

// The two overloads let the one menu lambda in BuildMenus take both the plain words and the flower
// pairs.
QString ItemText(const char* text) { return QString::fromUtf8(text); }
QString ItemText(const std::pair<const char*, std::int32_t>& flower) {
    return QString::fromUtf8(flower.first);
}

// The strip cut into 18 x 18 pictures, magenta made transparent; none without the file.
std::vector<QPixmap> LoadStrip(const QString& file, int size) {
    QImage strip(file);
    if (strip.isNull()) return {};
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < strip.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
        for (int x = 0; x < strip.width(); ++x) {
            // The top byte is masked out on both sides, so alpha plays no part in the match.
            if ((line[x] & 0xFFFFFF) == (kMaskColour & 0xFFFFFF)) line[x] = qRgba(0, 0, 0, 0);
        }
    }
    std::vector<QPixmap> pictures;
    // A rest narrower than one picture is dropped: at size 18 a strip 260 wide gives 14 pictures
    // and leaves 8 columns unused.
    for (int x = 0; x + size <= strip.width(); x += size) {
        pictures.push_back(QPixmap::fromImage(strip.copy(x, 0, size, size)));
    }
    return pictures;
}

// A nickname as the list keeps it: trimmed, at most 30 bytes in the wire's code page.
QString TargetName(const QString& nickName) {
    const std::string gbk = Gbk::FromUtf8(S(nickName.trimmed()));
    const std::size_t keep = Gbk::CutLength(gbk, TFunctionPanel::kNickCapacity);
    // A name that fits is returned from the original text; only a cut one goes through GBK and
    // back. Fifteen Chinese characters of two bytes each just fit.
    if (keep == gbk.size()) return nickName.trimmed();
    return Q(Gbk::ToUtf8(gbk.substr(0, keep)));
}

}  // namespace

TFunctionPanel::TFunctionPanel(QWidget* owner) : QWidget(owner) {
    setObjectName(QStringLiteral("FunctionPanel"));
    resize(440, 28);
}

TFunctionPanel::~TFunctionPanel() = default;

// Meant for one call: the button and label lists are only appended to, and Arrange finds its parts
// in them by fixed index.
void TFunctionPanel::Init(const QString& path, const std::array<QString, 6>& links) {
    ResPath = path;
    BuildMenus();
    BuildTarget();
    BuildButtons(LoadStrip(path + QStringLiteral("ImgsChatMng.bmp"), kPictureSize));
    BuildLinks(links);
    Arrange();
    // Parts made inside a bar already on screen stay hidden until shown; those hidden on
    // purpose keep their state.
    for (QWidget* part : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The menus are direct children too, but they are windows, and showing them here would pop
        // them up.
        if (!part->isWindow() && !part->testAttribute(Qt::WA_WState_ExplicitShowHide)) part->show();
    }
}

void TFunctionPanel::BuildMenus() {
    const auto menu = [this](const char* name, const auto& items, auto number) {
        auto* built = new QMenu(this);
        built->setObjectName(QString::fromLatin1(name));
        for (std::size_t i = 0; i < std::size(items); ++i) {
            const std::int32_t funWord = number(i);
            // The number is fixed when the menu is built, while the target is read when the item
            // is chosen.
            built->addAction(ItemText(items[i]), this, [this, funWord] {
                if (OnSelectFunWord) OnSelectFunWord(this, UserID(), NickName(), funWord);
            });
        }
        return built;
    };
    managerMenu_ = menu("ManagerMenu", kManagerWords, [](std::size_t i) {
        return kFirstManagerWord + static_cast<std::int32_t>(i);
    });
    funWordMenu_ = menu("FunWordMenu", kFunWords,
                        [](std::size_t i) { return kFirstFunWord + static_cast<std::int32_t>(i); });
    flowerMenu_ = menu("FlowerMenu", kFlowers, [](std::size_t i) {
        // The language table turns the flower's code into the fun word it is sent as.
        return GetTag(kFlowers[i].second);
    });
}

void TFunctionPanel::BuildTarget() {
    targetLabel_ = new QLabel(QStringLiteral("对"), this);
    targetLabel_->setObjectName(QStringLiteral("TargetLabel"));
    targetLabel_->adjustSize();
    targetCombo_ = new QComboBox(this);
    targetCombo_->setObjectName(QStringLiteral("TargetCombo"));
    targetCombo_->setFixedWidth(kComboWidth);
    targetCombo_->addItem(QStringLiteral("大家"), 0);
    targetCombo_->setCurrentIndex(0);
    // Connected only after the first entry is in: adding that entry changes the current index, and
    // TargetChanged would then use stealthBox_ while it is still null.
    connect(targetCombo_, &QComboBox::currentIndexChanged, this, &TFunctionPanel::TargetChanged);
    stealthBox_ = new QCheckBox(QStringLiteral("悄悄话"), this);
    stealthBox_->setObjectName(QStringLiteral("StealthBox"));
    stealthBox_->setFixedSize(kStealthWidth, kStealthHeight);
    stealthBox_->setEnabled(false);
}

void TFunctionPanel::BuildButtons(const std::vector<QPixmap>& pictures) {
    // These three keep the handler they have now (the chat manager sets them before Init).
    const TNotifyEvent emotion = OnSelectEmotion, font = OnSetFont, clear = OnClearScreen;
    // Copies the handler itself into the click function.
    const auto fixed = [this](const TNotifyEvent& handler) {
        return [this, handler](QToolButton* button) {
            if (handler) handler(button);
        };
    };
    // Keeps only which member to read and looks it up at each click, so a handler set or replaced
    // after Init is the one called.
    const auto current = [this](TNotifyEvent TFunctionPanel::*event) {
        return [this, event](QToolButton* button) {
            if (this->*event) (this->*event)(button);
        };
    };
    const std::function<void(QToolButton*)> clicks[] = {
        fixed(emotion),
        fixed(font),
        [this](QToolButton*) { PopupAtCursor(flowerMenu_); },
        current(&TFunctionPanel::OnAutoAnswer),
        [this](QToolButton*) { PopupAtCursor(funWordMenu_); },
        [this](QToolButton*) { PopupAtCursor(managerMenu_); },
        current(&TFunctionPanel::OnDice),
        [this](QToolButton* button) {
            if (OnGiveGift) OnGiveGift(button, UserID(), NickName());
        },
        current(&TFunctionPanel::OnExChange),
        fixed(clear),
        current(&TFunctionPanel::OnShowGiveList),
        current(&TFunctionPanel::OnSetSkin),
    };
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        const ButtonSpec& spec = kButtons[i];
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("btnTool%1").arg(i + 1));
        button->setToolTip(QString::fromUtf8(spec.hint));
        button->setAccessibleName(QString::fromUtf8(spec.hint));
        button->setAutoRaise(true);
        button->setFixedSize(kButtonSize, kButtonSize);
        button->setIconSize(QSize(kPictureSize, kPictureSize));
        // Without the strip file, or with a strip too short for this index, the button has no icon
        // but still raises its event.
        if (static_cast<std::size_t>(spec.picture) < pictures.size()) {
            button->setIcon(QIcon(pictures[static_cast<std::size_t>(spec.picture)]));
        }
        // The click function is copied into the connection, because the clicks array ends with
        // this method.
        connect(button, &QToolButton::clicked, this,
                [button, click = clicks[i]] { click(button); });
        // Called for true as well: a new child counts as hidden until it is shown explicitly, and
        // Arrange would give it no place.
        button->setVisible(spec.visible);
        buttons_.push_back(button);
    }
}

void TFunctionPanel::BuildLinks(const std::array<QString, 6>& links) {
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("LinkLabel%1").arg(i + 1));
        label->setTextFormat(Qt::RichText);
        // Left off so that a click raises linkActivated instead of the label opening the address
        // itself.
        label->setOpenExternalLinks(false);
        // The captions and addresses come from the room's record: shown as text, opened only
        // as web addresses.
        const QString caption = links[static_cast<std::size_t>(i)].trimmed();
        // Caption i belongs to address i + 3, so the first label takes entries 0 and 3.
        const QString address = links[static_cast<std::size_t>(i) + 3].trimmed();
        label->setText(QStringLiteral("<a href=\"%1\" style=\"color:#0000FF\">%2</a>")
                           .arg(address.toHtmlEscaped(), caption.toHtmlEscaped()));
        label->setToolTip(address);
        connect(label, &QLabel::linkActivated, this,
                [](const QString& target) { HtmlView::OpenExternally(QUrl(target)); });
        linkLabels_.push_back(label);
    }
}

void TFunctionPanel::Arrange() {
    // A resize can arrive before Init, when there is nothing to place. Once the target list
    // exists, the code below counts on all buttons and links being there too.
    if (!targetCombo_) return;
    const int h = height();
    // Centres the part vertically and returns its right edge, from which the next part is placed.
    const auto centred = [h](QWidget* w, int left) {
        w->move(left, (h - w->height()) / 2);
        return left + w->width();
    };
    int right = centred(targetLabel_, kGap);
    right = centred(targetCombo_, right + kGap);
    right = centred(stealthBox_, right + kGap);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        // The buttons that are not shown keep no place in the row.
        if (i == kSkinButton || buttons_[i]->isHidden()) continue;
        buttons_[i]->move(right + kGap, (h - kButtonSize) / 2);
        right += kGap + kButtonSize;
    }
    // Anchored right: the skin button, and the links left of it; where the bar is too narrow
    // for both, the links narrow down rather than lie over the buttons and take their clicks.
    const int skinLeft = width() - kButtonSize - kGap;
    buttons_[kSkinButton]->move(skinLeft, (h - kButtonSize) / 2);
    // The space is shared by three links, each with a gap after it. With skinLeft 417 and right
    // 380, room is 34 / 3 - 3 = 8, so the links are 8 wide and start at 384, 395 and 406. A
    // negative room becomes width 0.
    const int room = (skinLeft - right - kGap) / 3 - kGap;
    const int linkWidth = std::clamp(room, 0, kLinkWidth);
    for (int i = 0; i < 3; ++i) {
        QLabel* label = linkLabels_[static_cast<std::size_t>(i)];
        label->setFixedWidth(linkWidth);
        label->move(skinLeft - (linkWidth + kGap) * (3 - i), (h - label->height()) / 2);
    }
}

void TFunctionPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Arrange();
}

void TFunctionPanel::AddTarget(std::int32_t userId, const QString& nickName) {
    // Cut before the search, because the entries hold cut names; a long name added twice would
    // otherwise not find its own entry.
    const QString name = TargetName(nickName);
    int index = targetCombo_->findText(name, Qt::MatchExactly);
    if (index < 0) {
        targetCombo_->addItem(name, userId);
        index = targetCombo_->count() - 1;
    }
    targetCombo_->setCurrentIndex(index);
}

void TFunctionPanel::RemoveTarget(std::int32_t userId) {
    if (userId < 1) return;
    const int index = targetCombo_->findData(userId);
    // Index 0 is "大家" and must stay. The selection returns to it even when the id was not in the
    // list.
    if (index > 0) targetCombo_->removeItem(index);
    targetCombo_->setCurrentIndex(0);
}

void TFunctionPanel::TargetChanged() {
    // Cleared before the box may be disabled, since a disabled box keeps its tick and Stealth
    // would still report it for "大家".
    stealthBox_->setChecked(false);
    stealthBox_->setEnabled(UserID() > 0);
}

std::int32_t TFunctionPanel::UserID() const {
    return targetCombo_ ? targetCombo_->currentData().toInt() : 0;
}

QString TFunctionPanel::NickName() const {
    return targetCombo_ ? targetCombo_->currentText() : QString();
}

bool TFunctionPanel::Stealth() const { return stealthBox_ && stealthBox_->isChecked(); }

QToolButton* TFunctionPanel::Button(const QString& hint) const {
    for (QToolButton* button : buttons_) {
        if (button->toolTip() == hint) return button;
    }
    return nullptr;
}

// popup returns at once, so the chosen item's handler runs later, from the event loop.
void TFunctionPanel::PopupAtCursor(QMenu* menu) { menu->popup(QCursor::pos()); }

}  // namespace kal::room
