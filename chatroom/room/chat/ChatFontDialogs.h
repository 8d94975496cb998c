#pragma once

#include <QColor>
#include <QDialog>
#include <optional>

#include "chatroom/room/ChatFonts.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

namespace kal::room {

// The chat font dialog: face, size (8 to 24 points), colour and the four styles. The faces are
// the names chat lines carry between desktops (宋体, 黑体...; shown here through their installed
// stand-ins) and then the installed families.
class TChatFontDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinSize = 8;
    static constexpr int kMaxSize = 24;

    TChatFontDialog(const TChatFont& seed, QWidget* parent);

    TChatFont ChosenFont() const;
    void SetColor(std::uint32_t color);  // 0x00BBGGRR

    QComboBox* FaceBox() const { return face_; }
    QSpinBox* SizeBox() const { return size_; }
    QCheckBox* StyleBox(TFontStyle style) const;
    QPushButton* ColorButton() const { return colorButton_; }

private:
    void ShowColor();

    QComboBox* face_ = nullptr;
    QSpinBox* size_ = nullptr;
    QCheckBox* bold_ = nullptr;
    QCheckBox* italic_ = nullptr;
    QCheckBox* underline_ = nullptr;
    QCheckBox* strikeOut_ = nullptr;
    QPushButton* colorButton_ = nullptr;
    std::uint32_t color_ = 0;
};

// Runs the chat font dialog; the chosen font, or nothing when it was cancelled.
std::optional<TChatFont> ChooseChatFontDialog(const TChatFont& seed, QWidget* parent);
// Runs the colour dialog; the chosen colour (0x00BBGGRR), or nothing when it was cancelled.
std::optional<std::uint32_t> ChooseColorDialog(std::uint32_t seed, QWidget* parent);

// 0x00BBGGRR and QColor.
QColor ToQColor(std::uint32_t color);
std::uint32_t FromQColor(const QColor& color);

}  // namespace kal::room
