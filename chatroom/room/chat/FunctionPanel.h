#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QToolButton;

namespace kal::room {

// The tool bar between the room's chat panes and the chat input: the chat target ("对" and a
// list whose first entry "大家" is everybody), the whisper box "悄悄话", twelve picture buttons,
// three phrase menus and three link labels at the right. It does nothing by itself: each button
// raises its event (raised only when set), and the phrase menus raise OnSelectFunWord with the
// phrase's fun-word number.
class TFunctionPanel : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QWidget* sender)>;
    using TSetEnable = std::function<void(QWidget* sender, bool enable)>;
    using TSelectFunWord = std::function<void(QWidget* sender, std::int32_t userId,
                                              const QString& nickName, std::int32_t funWordNo)>;
    using TSetGiveGift =
        std::function<void(QWidget* sender, std::int32_t userId, const QString& nickName)>;

    static constexpr int kPictureSize = 18;
    static constexpr int kButtonSize = 20;
    static constexpr int kNickCapacity = 30;  // bytes of GBK

    explicit TFunctionPanel(QWidget* owner = nullptr);
    ~TFunctionPanel() override;

    // Builds the contents. path ends with '/' and holds ImgsChatMng.bmp (the button pictures,
    // 18 x 18 each, magenta transparent); links holds three captions, then their three
    // addresses. The buttons of 选择表情, 选择字体 and 清屏 take the handlers of OnSelectEmotion,
    // OnSetFont and OnClearScreen set at this moment; later changes do not reach them.
    void Init(const QString& path, const std::array<QString, 6>& links);

    // Adds a chat target when no entry has the trimmed name, and selects the entry of that name.
    void AddTarget(std::int32_t userId, const QString& nickName);
    // Removes the first entry of this id (ids below 1: nothing) and selects "大家".
    void RemoveTarget(std::int32_t userId);

    // The selected target's id (0 for "大家") and name; the whisper box is ticked.
    std::int32_t UserID() const;
    QString NickName() const;
    bool Stealth() const;

    QString ResPath;

    // Stored for the owner; the tool bar never raises them.
    TSetEnable ForbidPubView, ForbidPriView, ForbidPubMsg, ForbidGiftMsg, ForbidLabaMsg,
        ForbidInOutmsg;

    TNotifyEvent OnSetFont, OnSelectEmotion, OnExChange, OnClearScreen, OnShowGiveList, OnDice,
        OnSetSkin, OnAutoAnswer;
    TSelectFunWord OnSelectFunWord;
    TSetGiveGift OnGiveGift;

    // The parts, for the owner and for tests.
    QComboBox* TargetCombo() const { return targetCombo_; }
    QCheckBox* StealthBox() const { return stealthBox_; }
    // The button with this hint ("选择表情", "骰子", ...), or null.
    QToolButton* Button(const QString& hint) const;
    QMenu* ManagerMenu() const { return managerMenu_; }
    QMenu* FunWordMenu() const { return funWordMenu_; }
    QMenu* FlowerMenu() const { return flowerMenu_; }
    const std::vector<QLabel*>& LinkLabels() const { return linkLabels_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildMenus();
    void BuildTarget();
    void BuildButtons(const std::vector<QPixmap>& pictures);
    void BuildLinks(const std::array<QString, 6>& links);
    void Arrange();
    void TargetChanged();
    void PopupAtCursor(QMenu* menu);

    QLabel* targetLabel_ = nullptr;
    QComboBox* targetCombo_ = nullptr;
    QCheckBox* stealthBox_ = nullptr;
    std::vector<QToolButton*> buttons_;
    QMenu* managerMenu_ = nullptr;
    QMenu* funWordMenu_ = nullptr;
    QMenu* flowerMenu_ = nullptr;
    std::vector<QLabel*> linkLabels_;
};

}  // namespace kal::room
