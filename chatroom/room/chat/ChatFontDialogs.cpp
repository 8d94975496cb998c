/*
 * Lets the user pick a chat font and a colour in modal dialogs. The font dialog fills its widgets
 * from a seed font, and ChosenFont reads them back into a new one; the colour has no input widget
 * of its own and is kept in a member that the colour button displays. The two Choose functions run
 * a dialog and return nothing unless it was accepted. Colours travel as 0x00BBGGRR numbers and
 * become QColor only for Qt's own calls.
 */
#include "chatroom/room/chat/ChatFontDialogs.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace kal::room {

namespace {

// These come before the installed families in the face list, whether or not the machine has them.
const QStringList kChatFaces{
    QStringLiteral("宋体"),        QStringLiteral("黑体"),
    QStringLiteral("楷体_GB2312"), QStringLiteral("仿宋_GB2312"),
    QStringLiteral("隶书"),        QStringLiteral("幼圆"),
    QStringLiteral("新宋体"),      QStringLiteral("Arial"),
    QStringLiteral("Tahoma"),      QStringLiteral("Times New Roman"),
};

}  // namespace

// The low byte is red, so 0x0000FF becomes pure red. Bits above the lowest 24 are ignored.
QColor ToQColor(std::uint32_t color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// The reverse of ToQColor, without the alpha value: red 10, green 20, blue 30 gives 0x1E140A.
std::uint32_t FromQColor(const QColor& color) {
    return std::uint32_t(color.red()) | std::uint32_t(color.green()) << 8 |
           std::uint32_t(color.blue()) << 16;
}

TChatFontDialog::TChatFontDialog(const TChatFont& seed, QWidget* parent)
    : QDialog(parent), color_(seed.Color) {
    setWindowTitle(QStringLiteral("字体"));
    face_ = new QComboBox(this);
    QStringList faces = kChatFaces;
    const QString seedFace = QString::fromStdString(seed.Name);
    // An unknown seed face is put on top, so opening the dialog and accepting it unchanged keeps
    // the face.
    if (!seedFace.isEmpty() && !faces.contains(seedFace)) faces.prepend(seedFace);
    for (const QString& family : QFontDatabase::families()) {
        // Skips families already listed, so a fixed face that is also installed appears once.
        if (!faces.contains(family)) faces << family;
    }
    face_->addItems(faces);
    // An empty seed name is not found and gives -1; the maximum turns that into the first entry.
    face_->setCurrentIndex(std::max<qsizetype>(0, faces.indexOf(seedFace)));
    size_ = new QSpinBox(this);
    // The spin box holds its value within this range: a seed size of 30 shows as 24, and
    // ChosenFont then returns 24.
    size_->setRange(kMinSize, kMaxSize);
    size_->setSuffix(QStringLiteral(" pt"));
    size_->setValue(seed.Size);
    bold_ = new QCheckBox(QStringLiteral("粗体"), this);
    italic_ = new QCheckBox(QStringLiteral("斜体"), this);
    underline_ = new QCheckBox(QStringLiteral("下划线"), this);
    strikeOut_ = new QCheckBox(QStringLiteral("删除线"), this);
    // Styles is a set of bits; each box shows one of them.
    bold_->setChecked(seed.Styles & fsBold);
    italic_->setChecked(seed.Styles & fsItalic);
    underline_->setChecked(seed.Styles & fsUnderline);
    strikeOut_->setChecked(seed.Styles & fsStrikeOut);
    colorButton_ = new QPushButton(QStringLiteral("颜色..."), this);
    // Needs the button to exist, since it writes to its style sheet.
    ShowColor();
    // The colour dialog starts from the current colour. Cancelling it returns nothing and leaves
    // color_ as it was.
    connect(colorButton_, &QPushButton::clicked, this, [this] {
        if (const auto chosen = ChooseColorDialog(color_, this)) SetColor(*chosen);
    });

    auto* styles = new QHBoxLayout;
    for (QCheckBox* box : {bold_, italic_, underline_, strikeOut_}) styles->addWidget(box);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("字体:"), face_);
    form->addRow(QStringLiteral("大小:"), size_);
    form->addRow(QStringLiteral("样式:"), styles);
    form->addRow(QStringLiteral("颜色:"), colorButton_);
    auto* buttons = new QDialogButtonBox(this);
    // The roles, not the captions, decide which signal a button raises: AcceptRole leads to accept
    // and RejectRole to reject, which set the result of exec.
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Reads the widgets as they stand, whether or not the dialog was accepted; ChooseChatFontDialog
// checks that first.
TChatFont TChatFontDialog::ChosenFont() const {
    TChatFont font;
    font.Name = face_->currentText().toStdString();
    font.Size = size_->value();
    font.Color = color_;
    // Each ticked box adds its bit, so bold and underline together give fsBold | fsUnderline, and
    // no tick gives 0.
    font.Styles = (bold_->isChecked() ? fsBold : 0) | (italic_->isChecked() ? fsItalic : 0) |
                  (underline_->isChecked() ? fsUnderline : 0) |
                  (strikeOut_->isChecked() ? fsStrikeOut : 0);
    return font;
}

void TChatFontDialog::SetColor(std::uint32_t color) {
    // Keeps the three colour bytes and drops the top one, so ChosenFont returns a plain 0x00BBGGRR
    // value after this call.
    color_ = color & 0xFFFFFF;
    ShowColor();
}

QCheckBox* TChatFontDialog::StyleBox(TFontStyle style) const {
    switch (style) {
        case fsBold:
            return bold_;
        case fsItalic:
            return italic_;
        case fsUnderline:
            return underline_;
        case fsStrikeOut:
            return strikeOut_;
    }
    // Reached for a value that is not exactly one of the four styles, such as two of them
    // combined.
    return nullptr;
}

void TChatFontDialog::ShowColor() {
    // The button's caption takes the chosen colour; name() gives it as "#rrggbb".
    colorButton_->setStyleSheet(QStringLiteral("color:%1").arg(ToQColor(color_).name()));
}

std::optional<TChatFont> ChooseChatFontDialog(const TChatFont& seed, QWidget* parent) {
    TChatFontDialog dialog(seed, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The result is copied out of the widgets before the dialog on the stack is destroyed.
    return dialog.ChosenFont();
}

std::optional<std::uint32_t> ChooseColorDialog(std::uint32_t seed, QWidget* parent) {
    // Here the parent is the font dialog when its colour button was pressed, so the colour dialog
    // opens on top of it.
    QColorDialog dialog(ToQColor(seed), parent);
    dialog.setWindowTitle(QStringLiteral("颜色"));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return FromQColor(dialog.selectedColor());
}

}  // namespace kal::room
