/*
 * Loads the numbered head pictures and lets the user pick one from a paged grid. The position in
 * the picture list is the head id, and it is the number the picker tracks, highlights and reports.
 * THeadGrid holds no state: it turns mouse events into signals and asks the picker to paint it. A
 * page change redraws the work_ bitmap, while a hover only repaints the grid from it.
 */
#include "messenger/forms/frmSelectHead.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "platform/base/Folders.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

// Numbers must run without a gap, because the index in the list is the head id: with 0, 1 and 3
// present, the list ends after 1. A file that cannot be read as a picture ends it too. Other sizes
// are stretched to 40 by 40 without keeping their proportions.
QList<QPixmap> LoadHeadList40(const std::filesystem::path& programDir) {
    QList<QPixmap> list;
    const std::filesystem::path folder = programDir / "Picture" / "Head";
    for (int i = 0;; ++i) {
        const QPixmap p(QPath(folder / (std::to_string(i) + ".png")));
        if (p.isNull()) break;
        list.append(p.size() == QSize(40, 40) ? p : p.scaled(40, 40));
    }
    return list;
}

// The first call reads the files, so it must come after the QGuiApplication exists, as pixmaps
// need it. Pictures added to the folder later are not noticed while the program runs.
const QList<QPixmap>& HeadList40() {
    static const QList<QPixmap> list = LoadHeadList40(Folders::ProgramDir());
    return list;
}

QPixmap HeadPicture40(int headId) {
    const auto& list = HeadList40();
    return headId >= 0 && headId < list.size() ? list[headId] : QPixmap();
}

namespace {

// The QPointer becomes null by itself when the picker is deleted, so no code has to reset it. Only
// Open records a picker here; one built directly through the constructor is not tracked.
QPointer<TfrmSelectHead>& Instance() {
    static QPointer<TfrmSelectHead> instance;
    return instance;
}

const QColor kGridColour(255, 0, 0);
const QColor kHotColour(0, 128, 255);

}  // namespace

THeadGrid::THeadGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pbImgs"));
    // Without tracking, move events would arrive only while a button is held, and nothing would
    // light up on hovering.
    setMouseTracking(true);
    // The whole grid of a page, so that the sixth row is not cut off.
    setFixedSize(TfrmSelectHead::kCols * TfrmSelectHead::kCell + 1,
                 TfrmSelectHead::kRows * TfrmSelectHead::kCell + 1);
}

void THeadGrid::paintEvent(QPaintEvent*) {
    if (auto* picker = qobject_cast<TfrmSelectHead*>(window())) picker->PaintGrid(this);
}

void THeadGrid::mouseMoveEvent(QMouseEvent* event) { emit Hovered(event->position().toPoint()); }

void THeadGrid::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    emit Clicked(event->position().toPoint());
}

// A point outside the grid makes IndexAt return -1, which clears the highlight.
void THeadGrid::leaveEvent(QEvent*) { emit Hovered(QPoint(-1, -1)); }

TfrmSelectHead::TfrmSelectHead(QPoint pos, OnSelect onSelect, QWidget* owner,
                               QList<QPixmap> pictures)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      pictures_(std::move(pictures)),
      work_(500, 400, QImage::Format_RGB32),
      onSelect_(std::move(onSelect)) {
    setObjectName(QStringLiteral("TfrmSelectHead"));
    setWindowTitle(QStringLiteral("选择头像"));
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(
        QStringLiteral("TfrmSelectHead { background: #f6fafe; border: 1px solid #7fa8d8; }"));

    pbImgs = new THeadGrid(this);
    btnPrior = new QPushButton(QStringLiteral("上页"), this);
    btnPrior->setObjectName(QStringLiteral("btnPrior"));
    btnNext = new QPushButton(QStringLiteral("下页"), this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    lblPages = new QLabel(this);
    lblPages->setObjectName(QStringLiteral("lblPages"));
    for (QPushButton* b : {btnPrior, btnNext, btnClose}) b->setFocusPolicy(Qt::NoFocus);

    auto* bar = new QHBoxLayout;
    bar->addWidget(lblPages);
    bar->addStretch();
    bar->addWidget(btnPrior);
    bar->addWidget(btnNext);
    bar->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    layout->addWidget(pbImgs);
    layout->addLayout(bar);

    connect(btnPrior, &QPushButton::clicked, this, &TfrmSelectHead::PriorPage);
    connect(btnNext, &QPushButton::clicked, this, &TfrmSelectHead::NextPage);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(pbImgs, &THeadGrid::Hovered, this, &TfrmSelectHead::HoverAt);
    connect(pbImgs, &THeadGrid::Clicked, this, &TfrmSelectHead::ClickAt);

    // Rounds up: 60 pictures give 119 / 60 = 1 page and 61 give 120 / 60 = 2. An empty list would
    // give 0, so max keeps one blank page and the pager reads 1/1.
    pageCount_ = std::max<int>(1, (static_cast<int>(pictures_.size()) + kPerPage - 1) / kPerPage);
    DrawPage();
    UpdatePager();
    adjustSize();
    move(pos);
    WindowRegistry::Instance().Register(this, QString());
}

TfrmSelectHead::~TfrmSelectHead() = default;

// An existing picker keeps its page, pictures and owner; only the callback and the position are
// replaced, and the owner passed in is not used.
TfrmSelectHead* TfrmSelectHead::Open(QPoint pos, OnSelect onSelect, QWidget* owner) {
    if (TfrmSelectHead* existing = Instance()) {
        existing->onSelect_ = std::move(onSelect);
        existing->move(pos);
        existing->show();
        existing->raise();
        return existing;
    }
    Instance() = new TfrmSelectHead(pos, std::move(onSelect), owner);
    Instance()->show();
    return Instance();
}

TfrmSelectHead* TfrmSelectHead::Current() { return Instance(); }

// Negative points are rejected before dividing, since -5 / 41 is 0 and would hit the first column.
// On the second page, point (100, 50) is column 2, row 1, so the index is 10 + 2 + 60 = 72. The
// closing line at x = 410 gives column 10 and counts as outside.
int TfrmSelectHead::IndexAt(QPoint pos) const {
    if (pos.x() < 0 || pos.y() < 0) return -1;
    const int col = pos.x() / kCell;
    const int row = pos.y() / kCell;
    if (col >= kCols || row >= kRows) return -1;
    const int index = row * kCols + col + page_ * kPerPage;
    return index < pictures_.size() ? index : -1;  // an empty cell chooses nothing
}

void TfrmSelectHead::HoverAt(QPoint pos) {
    const int index = IndexAt(pos);
    if (index == highlighted_) return;
    highlighted_ = index;
    pbImgs->update();
}

// HoverAt comes first because a press can arrive without a move before it. The index is copied
// because closing may bring a leave event that clears highlighted_. Closing before the callback
// means the pop-up is gone when the receiver acts; the members stay usable, as deletion on close
// is deferred to the event loop.
void TfrmSelectHead::ClickAt(QPoint pos) {
    HoverAt(pos);
    const int index = highlighted_;
    close();
    if (index < 0) return;
    chosen_ = index;
    if (onSelect_) onSelect_(chosen_);
}

void TfrmSelectHead::PriorPage() {
    if (page_ <= 0) return;
    --page_;
    // highlighted_ counts across pages, so an index from the old page would put the frame outside
    // the new grid. It returns with the next mouse move.
    highlighted_ = -1;
    DrawPage();
    UpdatePager();
}

void TfrmSelectHead::NextPage() {
    if (page_ >= pageCount_ - 1) return;
    ++page_;
    highlighted_ = -1;
    DrawPage();
    UpdatePager();
}

// Fills the bitmap first to wipe the previous page, which shows through on a short last page
// otherwise. Picture 13 of a page is row 1, column 3, drawn at 3 * 41 + 20 = 143 and 41 + 20 = 61.
void TfrmSelectHead::DrawPage() {
    work_.fill(QColor(238, 243, 249));  // empty cells: a quiet blue-grey
    QPainter p(&work_);
    const int first = page_ * kPerPage;
    for (int i = 0; i < kPerPage && first + i < pictures_.size(); ++i) {
        const int row = i / kCols;
        const int col = i % kCols;
        p.drawPixmap(col * kCell + kOrigin, row * kCell + kOrigin, pictures_[first + i]);
    }
    pbImgs->update();
}

void TfrmSelectHead::UpdatePager() {
    lblPages->setText(QStringLiteral("%1/%2").arg(page_ + 1).arg(pageCount_));
    btnPrior->setEnabled(page_ > 0);
    btnNext->setEnabled(page_ < pageCount_ - 1);
}

// Shifting the bitmap by -kOrigin cancels the offset used in DrawPage, so cell corners fall on
// multiples of 41. The lines go over the pictures and the highlight goes last, or the grid would
// cover it. Index 72 on the second page is cell 12, framed from (82, 41).
void TfrmSelectHead::PaintGrid(QWidget* surface) {
    QPainter p(surface);
    p.drawImage(-kOrigin, -kOrigin, work_);
    p.setPen(kGridColour);
    for (int col = 0; col <= kCols; ++col) p.drawLine(col * kCell, 0, col * kCell, kRows * kCell);
    for (int row = 0; row <= kRows; ++row) p.drawLine(0, row * kCell, kCols * kCell, row * kCell);
    if (highlighted_ < 0) return;
    const int cell = highlighted_ - page_ * kPerPage;
    p.setPen(kHotColour);
    p.setBrush(Qt::NoBrush);
    // 42 by 42 from the cell's corner: a rectangle whose right and bottom edges end inside.
    p.drawRect((cell % kCols) * kCell, (cell / kCols) * kCell, kCell, kCell);
}

// A picker reaching past the right edge moves left by its own width, so it ends where it would
// have begun: at x = 1700 and 425 wide on a 1920 screen it goes to 1275. screenAt gives null for a
// point on no screen, hence the fallback.
void TfrmSelectHead::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const QScreen* screen = QGuiApplication::screenAt(pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen && frameGeometry().right() > screen->geometry().right()) move(x() - width(), y());
}

}  // namespace kal
