/*
 * Translates between a welcome style text and four combo boxes for font, shape, size and colour.
 * SetStyle parses a text into the boxes, and BuildStyle reads the boxes back into a text. Preview
 * and OK both store the rebuilt text in style_, while reset loads the default style; preview and
 * reset also report the result through FontPreview. A caller sets the style before running the
 * dialog and should read it back only after acceptance.
 */
#include "chatroom/panels/manage/frmFontSet.h"

#include <QColor>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>

#include "chatroom/panels/manage/TextLimit.h"
#include "chatroom/room/RoomText.h"
#include "chatroom/room/WelcomeStyle.h"

namespace kal::room {

namespace {

const QStringList kFonts{
    QStringLiteral("宋体"),        QStringLiteral("仿宋_GB2312"), QStringLiteral("黑体"),
    QStringLiteral("楷体_GB2312"), QStringLiteral("新宋体"),      QStringLiteral("方正舒体"),
    QStringLiteral("华文细黑"),    QStringLiteral("隶书"),        QStringLiteral("幼圆")};
// The order matters: SetStyle and BuildStyle cast between the index in this list and
// TWelcomeShape, so a reordered entry would change the meaning of stored styles.
const QStringList kShapes{QStringLiteral("常规"), QStringLiteral("斜体"), QStringLiteral("粗体"),
                          QStringLiteral("粗斜体")};

struct NamedColor {
    const char* name;
    std::uint32_t bgr;  // 0x00BBGGRR
};
// The standard colours of a colour list.
constexpr std::array<NamedColor, 16> kColors{{{"Black", 0x000000},
                                              {"Maroon", 0x000080},
                                              {"Green", 0x008000},
                                              {"Olive", 0x008080},
                                              {"Navy", 0x800000},
                                              {"Purple", 0x800080},
                                              {"Teal", 0x808000},
                                              {"Gray", 0x808080},
                                              {"Silver", 0xC0C0C0},
                                              {"Red", 0x0000FF},
                                              {"Lime", 0x00FF00},
                                              {"Yellow", 0x00FFFF},
                                              {"Blue", 0xFF0000},
                                              {"Fuchsia", 0xFF00FF},
                                              {"Aqua", 0xFFFF00},
                                              {"White", 0xFFFFFF}}};

// Red sits in the lowest byte, so the value is taken apart from the right: 0x000080 gives red 128,
// green 0, blue 0, which is Maroon.
QColor ToQColor(std::uint32_t bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

void AddColor(QComboBox* box, const QString& name, std::uint32_t bgr) {
    QPixmap swatch(14, 14);
    swatch.fill(ToQColor(bgr));
    // The colour travels as the item's data in the same unsigned type that SelectColor searches
    // for and BuildStyle reads, so the shown name is free to be anything.
    box->addItem(QIcon(swatch), name, QVariant::fromValue(bgr));
}

// Selects the colour, adding it as a custom entry when the list does not hold it.
void SelectColor(QComboBox* box, std::uint32_t bgr) {
    int index = box->findData(QVariant::fromValue(bgr));
    if (index < 0) {
        // A colour outside the list is named by its HTML text and appended, so it becomes the last
        // entry. Choosing it again finds that entry instead of adding a second one.
        AddColor(box, QString::fromStdString(ColorToHtml(bgr)), bgr);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

QComboBox* MakeBox(QWidget* parent, const char* name) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

}  // namespace

TfrmFontSet::TfrmFontSet(QWidget* parent) : QDialog(parent, kInputDialogFlags) {
    setObjectName(QStringLiteral("TfrmFontSet"));
    setWindowTitle(QStringLiteral("字体设置"));
    setFixedSize(270, 231);
    CmbWelcomeStyle = MakeBox(this, "CmbWelcomeStyle");
    // A style from elsewhere may name a font the list does not offer: it is kept as typed.
    CmbWelcomeStyle->setEditable(true);
    CmbWelcomeStyle->addItems(kFonts);
    // These starting selections are made by hand rather than parsed from the default style text;
    // SetStyle replaces them.
    CmbWelcomeStyle->setCurrentText(QStringLiteral("宋体"));
    CmbWelcomeShape = MakeBox(this, "CmbWelcomeShape");
    CmbWelcomeShape->addItems(kShapes);
    CmbWelcomeShape->setCurrentIndex(0);
    CmbWelcomeSize = MakeBox(this, "CmbWelcomeSize");
    for (int size : kWelcomeSizes) CmbWelcomeSize->addItem(QString::number(size));
    CmbWelcomeSize->setCurrentIndex(1);
    CmbWelcomeColor = MakeBox(this, "CmbWelcomeColor");
    for (const NamedColor& c : kColors)
        AddColor(CmbWelcomeColor, QString::fromLatin1(c.name), c.bgr);
    // Goes through SelectColor so that the default colour is appended if the sixteen named ones do
    // not include it.
    SelectColor(CmbWelcomeColor, TWelcomeStyle{}.Color);

    auto button = [this](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    BtnPreview = button(QStringLiteral("预览"), "BtnPreview");
    BtnReSet = button(QStringLiteral("默认"), "BtnReSet");
    btnEnter = button(QStringLiteral("确定"), "btnEnter");
    btnCancel = button(QStringLiteral("取消"), "btnCancel");

    auto* grid = new QGridLayout;
    const std::array<std::pair<QString, QComboBox*>, 4> rows{
        {{QStringLiteral("字体："), CmbWelcomeStyle},
         {QStringLiteral("字形："), CmbWelcomeShape},
         {QStringLiteral("大小："), CmbWelcomeSize},
         {QStringLiteral("颜色："), CmbWelcomeColor}}};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(rows[i].first, this), i, 0);
        grid->addWidget(rows[i].second, i, 1);
    }
    auto* top = new QHBoxLayout;
    top->addWidget(BtnPreview);
    top->addWidget(BtnReSet);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnEnter);
    bottom->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(top);
    layout->addStretch();
    layout->addLayout(bottom);

    connect(BtnPreview, &QPushButton::clicked, this, &TfrmFontSet::BtnPreviewClick);
    connect(BtnReSet, &QPushButton::clicked, this, &TfrmFontSet::BtnReSetClick);
    connect(btnEnter, &QPushButton::clicked, this, &TfrmFontSet::btnEnterClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Gives GetStyle a usable text even when SetStyle has not been called.
    style_ = std::string(kDefaultWelcomeStyle);
}

void TfrmFontSet::SetStyle(const std::string& style) {
    style_ = style;
    const TWelcomeStyle s = ParseWelcomeStyle(style);
    const QString font = QString::fromStdString(s.Font);
    const int fontIndex = CmbWelcomeStyle->findText(font);
    // For an unknown font the index is -1, which empties the edit field. The font name therefore
    // has to be written after this call, not before it.
    CmbWelcomeStyle->setCurrentIndex(fontIndex);
    if (fontIndex < 0) CmbWelcomeStyle->setEditText(font);
    CmbWelcomeShape->setCurrentIndex(static_cast<int>(s.Shape));
    // The box is set by position, so the size is first mapped to an index in the size list.
    CmbWelcomeSize->setCurrentIndex(WelcomeSizeIndex(s.Size));
    SelectColor(CmbWelcomeColor, s.Color);
}

std::string TfrmFontSet::BuildStyle() const {
    TWelcomeStyle s;
    s.Font = CmbWelcomeStyle->currentText().trimmed().toStdString();
    // With no shape selected the index is -1, which is raised to 0, the first shape.
    s.Shape = static_cast<TWelcomeShape>(std::max(0, CmbWelcomeShape->currentIndex()));
    s.Size = CmbWelcomeSize->currentText().toInt();
    s.Color = CmbWelcomeColor->currentData().value<std::uint32_t>();
    return BuildWelcomeStyle(s);
}

void TfrmFontSet::BtnPreviewClick() {
    // Preview overwrites style_ although the user may still cancel. That is why GetStyle counts
    // only after the dialog was accepted.
    style_ = BuildStyle();
    if (FontPreview) FontPreview(style_);
}

void TfrmFontSet::BtnReSetClick() {
    // SetStyle also puts the default text into style_, so the preview below gets exactly that text
    // and not one rebuilt from the boxes.
    SetStyle(std::string(kDefaultWelcomeStyle));
    if (FontPreview) FontPreview(style_);
}

void TfrmFontSet::btnEnterClick() {
    // Built afresh, because the boxes may have changed since the last preview.
    style_ = BuildStyle();
    accept();
}

}  // namespace kal::room
