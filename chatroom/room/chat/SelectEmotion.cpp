/*
 * Fills a pop-up with one tab per face group and a single grid that is refilled when the tab
 * changes. A cell carries the face's position in its group, so a click travels from the grid's
 * OnPick through FacePicked, which combines that position with the current tab to find the face
 * again. The picker refers to the catalogue but holds its pictures as a member of its own.
 */
#include "chatroom/room/chat/SelectEmotion.h"

#include <QTabBar>

#include "platform/ui/EmotionGrid.h"
#include "platform/ui/QtText.h"

namespace kal::room {

namespace {

// The parts are fitted by hand to the 456 x 240 window: 15 columns of 30 pixels from x = 2 end at
// 452, and 6 rows from y = 23 end at 203, between the tab bar (21 high) and the buttons at 211.
// Changing the cell size or counts means moving the rest.
EmotionGridLayout PickerLayout() {
    EmotionGridLayout layout;
    layout.cell = 30;
    layout.rows = 6;
    layout.columns = 15;
    layout.sheetHasEdgeRow = true;
    layout.client = QSize(TfrmSelectEmotion::kWidth, TfrmSelectEmotion::kHeight);
    layout.caption = QStringLiteral("选择表情");
    layout.sheetAt = QPoint(2, 23);
    layout.buttonsTop = 211;
    layout.priorLeft = 38;
    layout.nextLeft = 94;
    layout.pageButtonSize = QSize(50, 22);
    layout.pagesAt = QPoint(9, 216);
    layout.closeRect = QRect(399, 211, 39, 22);
    layout.previewSize = QSize(91, 91);
    layout.previewPicture = QRect(15, 8, 60, 60);
    layout.captionRect = QRect(1, 71, 90, 14);
    layout.captionName = QStringLiteral("labName");
    layout.leavingHidesPreview = true;
    layout.keepPreviewWhenMissing = false;
    layout.animatePreview = true;
    layout.drawBorder = false;
    return layout;
}

}  // namespace

TfrmSelectEmotion::TfrmSelectEmotion(const TEmotion& catalogue, const EmotionImages& images,
                                     QWidget* owner)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      catalogue_(catalogue),
      images_(images) {
    setObjectName(QStringLiteral("frmSelectEmotion"));
    setWindowTitle(QStringLiteral("选择表情"));
    setFixedSize(kWidth, kHeight);
    grid_ = new EmotionGrid(this, {}, PickerLayout(), {});
    grid_->move(0, 0);
    grid_->OnPick = [this](int index) { FacePicked(index); };

    tbc1_ = new QTabBar(this);
    tbc1_->setObjectName(QStringLiteral("tbc1"));
    tbc1_->setFont(grid_->font());
    tbc1_->setDrawBase(false);
    tbc1_->setExpanding(false);
    tbc1_->setGeometry(0, 0, kWidth, 21);
    for (const TEmotionGroup& group : catalogue_.Groups()) tbc1_->addTab(Q(group.Name));
    connect(tbc1_, &QTabBar::currentChanged, this, &TfrmSelectEmotion::ShowGroup);
    // The first addTab already makes a tab current, but the signal is connected after the tabs are
    // in, so the first group is shown by hand, once. Without groups the index is -1 and the grid
    // stays empty.
    ShowGroup(tbc1_->currentIndex());
}

TfrmSelectEmotion::~TfrmSelectEmotion() = default;

int TfrmSelectEmotion::CurrentGroup() const { return tbc1_->currentIndex(); }

void TfrmSelectEmotion::ShowGroup(int group) {
    const auto& groups = catalogue_.Groups();
    std::vector<EmotionGridCell> cells;
    if (group >= 0 && group < static_cast<int>(groups.size())) {
        const TEmotionGroup& shown = groups[static_cast<std::size_t>(group)];
        cells.reserve(shown.Faces.size());
        for (std::size_t i = 0; i < shown.Faces.size(); ++i) {
            // The pictures of all groups share one numbering: with FirstImage 40, the third face
            // (i = 2) takes picture 42.
            const TEmotionInfo& face = shown.Faces[i];
            cells.push_back({static_cast<int>(i), Q(face.Tip),
                             images_.Image(shown.FirstImage + static_cast<int>(i)),
                             Q(face.FileOrg)});
        }
    }
    grid_->SetCells(std::move(cells));
}

void TfrmSelectEmotion::FacePicked(int index) {
    const int group = CurrentGroup();
    const auto& groups = catalogue_.Groups();
    if (group < 0 || group >= static_cast<int>(groups.size())) return;
    const auto& faces = groups[static_cast<std::size_t>(group)].Faces;
    if (index < 0 || index >= static_cast<int>(faces.size())) return;
    // The face is copied before the event is raised, because the handler reads it back through
    // EmotionInfo().
    emotionInfo_ = faces[static_cast<std::size_t>(index)];
    if (OnSelectFace) OnSelectFace(group);
}

}  // namespace kal::room
