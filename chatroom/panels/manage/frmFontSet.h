#pragma once

#include <QDialog>
#include <functional>
#include <string>

class QComboBox;
class QPushButton;

namespace kal::room {

// Edits the style of the room's welcome text ("字体设置"): font, shape, size and colour, as the
// style text "font:<shape><size>pt <font>;color:#RRGGBB".
class TfrmFontSet : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFontSet(QWidget* parent = nullptr);

    // Keeps the style and sets the four lists from it.
    void SetStyle(const std::string& style);
    const std::string& GetStyle() const { return style_; }
    // The style the four lists make now.
    std::string BuildStyle() const;

    // Raised by "预览" and "默认" with the style.
    std::function<void(const std::string& style)> FontPreview;

    void BtnPreviewClick();
    void BtnReSetClick();
    void btnEnterClick();

    QComboBox* CmbWelcomeStyle = nullptr;  // the font
    QComboBox* CmbWelcomeShape = nullptr;
    QComboBox* CmbWelcomeSize = nullptr;
    QComboBox* CmbWelcomeColor = nullptr;
    QPushButton* BtnPreview = nullptr;
    QPushButton* BtnReSet = nullptr;
    QPushButton* btnEnter = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    std::string style_;
};

}  // namespace kal::room
