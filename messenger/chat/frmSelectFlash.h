#pragma once

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QTabWidget;

namespace kal {

class HtmlView;

// The magic emotion picker: a borderless window on the page of the available animations (the
// [URL] SelectFlash address, a page of the configured servers in a server page). The page's
// links of the form "http://" + number + "|" + anything choose an animation: the picker tells
// OnSelect the number and closes. Other links of the page work as links do. The picker closes
// as soon as it loses the focus, telling no one. Created for one use; frees itself when closed.
class TfrmSelectFlash : public QWidget {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 442;
    static constexpr int kClientHeight = 296;
    // How far above the mouse the picker's top lies.
    static constexpr int kAboveMouse = 15;

    explicit TfrmSelectFlash(const QUrl& selectFlashUrl);

    // Opens a new picker at the mouse (PickerPosition on the mouse's screen) whose choice goes
    // to onSelect, and shows it. What every conversation window does to offer its animations.
    static TfrmSelectFlash* ShowAtMouse(const QUrl& selectFlashUrl,
                                        std::function<void(std::uint32_t number)> onSelect);

    // The chosen animation's number; unset means no one is told. Called at most once.
    std::function<void(std::uint32_t number)> OnSelect;

    // A target that the page claimed (it holds "|"): the animation's number goes to OnSelect
    // and the picker closes; a target whose number is not decimal changes nothing.
    void wbSelectFlashBeforeNavigate2(const QString& rawTarget);

    // The number of a chosen animation: the target without its first 7 characters (the scheme
    // "http://") and without everything from its first "|" on, when that is a decimal number
    // that fits 32 bits. Nothing for a target without "|" or with another number part.
    static std::optional<std::uint32_t> FlashNumber(const QString& rawTarget);
    // Where the picker opens for the mouse at this point: at the mouse, to the left of it when
    // it would pass the screen's right edge, above it when it would pass the bottom; then
    // kAboveMouse higher.
    static QPoint PickerPosition(QPoint mouse, QSize picker, QSize screen);

    HtmlView* Page() const { return wbSelectFlash; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* bsSkinPanel2 = nullptr;
    QTabWidget* pcBlackartFlash = nullptr;
    QWidget* tsFlash = nullptr;
    HtmlView* wbSelectFlash = nullptr;
    bool chosen_ = false;
};

// What a conversation window's magic emotion button does: a picker on the page at
// `selectFlashAddress` opens at the mouse, and its choice goes to the window's
// SendMagicEmotion, unless the window has closed meanwhile.
template <class Window>
TfrmSelectFlash* ShowFlashPickerFor(Window* window, const std::string& selectFlashAddress) {
    return TfrmSelectFlash::ShowAtMouse(QUrl(QString::fromStdString(selectFlashAddress)),
                                        [window = QPointer<Window>(window)](std::uint32_t number) {
                                            if (window) window->SendMagicEmotion(number);
                                        });
}

}  // namespace kal
