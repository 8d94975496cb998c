/*
 * Shows room members as a flat, striped list. TUserTreeView asks OnAddUser whether a member
 * belongs, finds the row and hands the record to MemberNodeModel, which keeps the rows and a
 * per-member count; MemberRowDelegate then paints each row straight from the record. The model
 * stores bare record pointers, so a record must outlive its rows. Changes inside a batch reach the
 * view as one layout change, and an in-order flag decides whether a new member's row is found by
 * halving or by walking. BindMemberTree connects a tree to the room's members.
 */
#include "chatroom/room/window/UserTreeView.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <filesystem>

#include "chatroom/room/RoomContext.h"
#include "chatroom/room/RoomMembers.h"
#include "chatroom/room/RoomText.h"
#include "platform/ui/QtText.h"

namespace kal::room {
namespace {

const QColor kHotFill(216, 235, 252);
const QColor kSelectedFill(236, 233, 216);
const QColor kOddFill(243, 243, 243);

// Pixels of the drawing, from the left of the row.
constexpr int kLevelLeft = 1;
constexpr int kMicLeft = 18;
constexpr QPoint kForbidAt{12, 12};
constexpr int kIdLeft = 36;
constexpr int kNameLeft = 93;
constexpr int kNameRight = 193;
constexpr int kRoleFromRight = 17;

// The corner pixel's colour made transparent, as the form's bitmaps are drawn.
QImage Keyed(const QImage& image) {
    if (image.isNull()) return image;
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    // The key is read after the conversion, so that it compares in the same format as the pixels.
    // Each pixel of that colour turns transparent, inside the picture as well as around it.
    const QRgb key = keyed.pixel(0, 0);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            if (line[x] == key) line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return keyed;
}

// The model hands the record out as an integer inside a QVariant. An invalid index yields 0 and so
// a null record, which callers must test for.
const TUserInfo_Chat* RecordOf(const QModelIndex& index) {
    return reinterpret_cast<const TUserInfo_Chat*>(
        index.data(MemberNodeModel::kRecordRole).value<quintptr>());
}

// The file name of a path inside the member folder.
QString PictureName(const std::string& path) {
    return Q(std::filesystem::path(path).filename().string());
}

// For example, 0x00FF8000 gives red 0, green 128 and blue 255.
QColor ColourOfValue(std::uint32_t value) {
    // A colour value is laid out 0x00BBGGRR.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

}  // namespace

// The strip is keyed before it is cut, so its one top-left pixel sets the transparent colour of
// all the pictures. A rest narrower than `size` is dropped: a strip 70 wide at size 16 gives 4
// pictures.
std::vector<QImage> LoadImageList(const QString& path, int size) {
    std::vector<QImage> list;
    const QImage strip = Keyed(QImage(path));
    if (strip.isNull() || size <= 0) return list;
    for (int x = 0; x + size <= strip.width(); x += size)
        list.push_back(strip.copy(x, 0, size, size));
    return list;
}

// --- MemberNodeModel ---

int MemberNodeModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(nodes_.size());
}

QVariant MemberNodeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const TUserInfo_Chat* record = nodes_[static_cast<std::size_t>(index.row())];
    if (role == kRecordRole) return QVariant::fromValue(reinterpret_cast<quintptr>(record));
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        return QString::number(record->UserID()) + ' ' + Q(MemberTreeName(*record));
    }
    return {};
}

// The result points into the hash, so it holds only until the next insert or removal.
const MemberNodeModel::Placed* MemberNodeModel::PlacedOf(std::uint32_t userId) const {
    const auto found = placed_.constFind(userId);
    return found == placed_.constEnd() ? nullptr : &*found;
}

// Outside a batch the view is told of each row. Inside one the layout is held instead, and the
// rows of the persistent indexes (selection, current item) are moved by hand. `key` is the
// member's order key at this moment, kept so that a later change can be noticed.
void MemberNodeModel::Insert(int row, TUserInfo_Chat* record, std::int16_t key) {
    if (batchDepth_ > 0) {
        HoldLayout();
        for (int& held : heldRows_) {
            // An insert at row 3 moves a held row 3 to 4 and leaves row 2 alone.
            if (held >= row) ++held;
        }
    } else {
        beginInsertRows({}, row, row);
    }
    nodes_.insert(nodes_.begin() + row, record);
    Placed& placed = placed_[record->UserID()];
    // A member can have more than one node, so the nodes are counted and the entry lasts until the
    // last one goes.
    ++placed.Nodes;
    placed.Key = key;
    if (batchDepth_ == 0) endInsertRows();
}

void MemberNodeModel::RemoveAt(int row) {
    if (batchDepth_ > 0) {
        HoldLayout();
        for (int& held : heldRows_) {
            if (held == row) {
                // -1 marks a held row whose node is gone. Later changes pass it by, and
                // ReleaseLayout turns it into an invalid index.
                held = -1;
            } else if (held > row) {
                --held;
            }
        }
    } else {
        beginRemoveRows({}, row, row);
    }
    // The id is read through the record, so the record must still be alive when its row is
    // removed.
    const auto found = placed_.find(nodes_[static_cast<std::size_t>(row)]->UserID());
    if (--found->Nodes == 0) placed_.erase(found);
    nodes_.erase(nodes_.begin() + row);
    if (batchDepth_ == 0) endRemoveRows();
}

void MemberNodeModel::RemoveAll() {
    // A held layout is finished first, while the rows it refers to still exist, so that the reset
    // does not fall between the two layout signals.
    ReleaseLayout();
    beginResetModel();
    nodes_.clear();
    placed_.clear();
    endResetModel();
}

void MemberNodeModel::RepaintAll() {
    // The view must know the new layout before it is told to repaint rows by index.
    ReleaseLayout();
    if (!nodes_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
}

// Batches nest; the layout is released when the outermost one ends.
void MemberNodeModel::BeginBatch() { ++batchDepth_; }

void MemberNodeModel::EndBatch() {
    // An EndBatch without a BeginBatch does nothing.
    if (batchDepth_ > 0 && --batchDepth_ == 0) ReleaseLayout();
}

// Called at the first change of a batch, so a batch that changes nothing sends no signals. The
// persistent indexes are read after the signal, because views may create some in answer to it.
void MemberNodeModel::HoldLayout() {
    if (layoutHeld_) return;
    layoutHeld_ = true;
    emit layoutAboutToBeChanged();
    heldIndexes_ = persistentIndexList();
    heldRows_.clear();
    for (const QModelIndex& held : heldIndexes_) heldRows_.push_back(held.row());
}

void MemberNodeModel::ReleaseLayout() {
    if (!layoutHeld_) return;
    layoutHeld_ = false;
    QModelIndexList moved;
    moved.reserve(static_cast<qsizetype>(heldRows_.size()));
    // heldRows_ runs parallel to heldIndexes_, so each old index gets the row its node has now.
    for (const int row : heldRows_) moved.push_back(row < 0 ? QModelIndex() : index(row));
    changePersistentIndexList(heldIndexes_, moved);
    heldIndexes_.clear();
    heldRows_.clear();
    emit layoutChanged();
}

// --- TUserTreeView ---

TUserTreeView::TUserTreeView(QWidget* parent) : QTreeView(parent) {
    setModel(&model_);
    setItemDelegate(new MemberRowDelegate(*this));
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setIndentation(0);
    // The view may take one row's height for all, so the delegate must not give rows different
    // heights.
    setUniformRowHeights(true);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    // The stripes and the rows cover the whole viewport (paintEvent): nothing under it is
    // painted first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_Hover);
    QFont rowFont(QStringLiteral("宋体"));
    rowFont.setPointSize(9);
    setFont(rowFont);
}

void TUserTreeView::SetRowHeight(int height) {
    rowHeight_ = height;
    // The delegate takes its height from the tree, so the rows must be laid out again.
    doItemsLayout();
}

void TUserTreeView::SetPathRes(const QString& folder) {
    pathRes_ = folder;
    // Level pictures are cached by level name alone, so without this the old folder's pictures
    // would stay.
    pictures_.clear();
    levelPictures_.clear();
    viewport()->update();
}

QImage TUserTreeView::Picture(const QString& name) const {
    // Folder and name are joined with nothing between them, so the folder must end with a
    // separator.
    const QString path = pathRes_ + name;
    auto it = pictures_.find(path);
    if (it == pictures_.end()) {
        // A missing file is cached as a null image, so the disk is not asked again at each paint.
        // A file added later shows only after SetPathRes.
        it =
            pictures_.emplace(path, QFileInfo::exists(path) ? Keyed(QImage(path)) : QImage()).first;
    }
    return it->second;
}

// The first member met with a level settles the picture for that level name; later ones take it
// from the cache.
QImage TUserTreeView::LevelPicture(const TUserInfo_Chat& record) const {
    const std::string level = record.Level().Name();
    auto it = levelPictures_.find(level);
    if (it == levelPictures_.end()) {
        const std::string path = GetPictureFile(pathRes_.toStdString(), ".bmp", &record);
        it = levelPictures_.emplace(level, path.empty() ? QImage() : Picture(PictureName(path)))
                 .first;
    }
    return it->second;
}

// Without a handler every member is admitted.
bool TUserTreeView::AskAdd(const TUserInfo_Chat& record) const {
    bool canAdd = true;
    if (OnAddUser) OnAddUser(record.UserID(), NodeCount(), canAdd);
    return canAdd;
}

void TUserTreeView::CountChanged() {
    if (OnUserCountChange) OnUserCountChange(NodeCount());
}

// A shown member whose key differs from the one it was placed with may stand in the wrong row. The
// list then no longer counts as ordered, and InsertPosition walks it.
void TUserTreeView::NoteKeyOf(const TUserInfo_Chat& record) {
    const MemberNodeModel::Placed* placed = model_.PlacedOf(record.UserID());
    if (placed && placed->Key != OrderKey(record)) inOrder_ = false;
}

void TUserTreeView::Insert(int row, TUserInfo_Chat* record) {
    const auto& nodes = model_.Nodes();
    const auto at = static_cast<std::size_t>(row);
    if (inOrder_) {
        // The list stays in order only if the new record fits between its two neighbours, which
        // are read before the model shifts them. Once false, the flag stays so through later
        // inserts; Clear sets it again.
        inOrder_ = (at == 0 || !GoesBefore(*record, *nodes[at - 1])) &&
                   (at == nodes.size() || !GoesBefore(*nodes[at], *record));
    }
    model_.Insert(row, record, OrderKey(*record));
}

// Does not look for an existing node, so a member offered twice gets two rows; AddOrCheck avoids
// that. A null record or the id 0 is ignored.
void TUserTreeView::AddNode(TUserInfo_Chat* record) {
    if (record == nullptr || record->UserID() == 0) return;
    if (!AskAdd(*record)) return;
    NoteKeyOf(*record);  // a member shown already, offered again
    // -1 means the end of the list, whether sorting is off or the record goes before no node.
    const int before = AddUserSort ? InsertPosition(*record) : -1;
    Insert(before < 0 ? NodeCount() : before, record);
    CountChanged();
}

void TUserTreeView::AddOrCheck(TUserInfo_Chat* record) {
    if (record == nullptr || record->UserID() == 0) return;
    if (!model_.Has(record->UserID())) {
        AddNode(record);
        return;
    }
    // The member is shown already, so it is asked about again and leaves the list if it no longer
    // belongs. If it stays, it keeps its row even when its key has changed.
    if (!AskAdd(*record)) {
        RemoveAt(RowOf(record->UserID()));
        CountChanged();
        return;
    }
    NoteKeyOf(*record);
}

void TUserTreeView::RemoveAt(int row) { model_.RemoveAt(row); }

void TUserTreeView::RemoveNode(std::uint32_t userId) {
    const int row = RowOf(userId);
    if (row < 0) return;
    RemoveAt(row);
    Repaint();
    CountChanged();
}

void TUserTreeView::Clear() {
    // The nodes go from the first, the count told after each; the view lays itself out once.
    const int count = NodeCount();
    model_.RemoveAll();
    inOrder_ = true;
    if (!OnUserCountChange) return;
    for (int left = count - 1; left >= 0; --left) OnUserCountChange(left);
}

bool TUserTreeView::HasNode(const TUserInfo_Chat& record) const {
    return model_.Has(record.UserID());
}

void TUserTreeView::Repaint() {
    model_.RepaintAll();
    viewport()->update();
}

void TUserTreeView::LocateUser(std::uint32_t userId) {
    const auto& nodes = model_.Nodes();
    // The search runs from the bottom, so a member with several rows is located at the last, while
    // RowOf gives the first. An unknown id leaves focus and selection alone.
    for (int row = NodeCount() - 1; row >= 0; --row) {
        if (nodes[static_cast<std::size_t>(row)]->UserID() != userId) continue;
        const QModelIndex index = model_.index(row);
        setFocus();
        setCurrentIndex(index);
        scrollTo(index);
        return;
    }
}

int TUserTreeView::NodeCount() const { return model_.rowCount(); }

const TUserInfo_Chat* TUserTreeView::NodeAt(int row) const {
    if (row < 0 || row >= NodeCount()) return nullptr;
    return model_.Nodes()[static_cast<std::size_t>(row)];
}

std::vector<std::uint32_t> TUserTreeView::NodeIds() const {
    std::vector<std::uint32_t> ids;
    ids.reserve(model_.Nodes().size());
    for (const TUserInfo_Chat* record : model_.Nodes()) ids.push_back(record->UserID());
    return ids;
}

// The rectangle is in screen coordinates, and empty for a member without a row.
QRect TUserTreeView::NodeRect(std::uint32_t userId) const {
    const int row = RowOf(userId);
    if (row < 0) return {};
    const QRect rect = visualRect(model_.index(row));
    return QRect(viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int TUserTreeView::RowOf(std::uint32_t userId) const {
    // The hash answers for absent members without a walk through the rows.
    if (!model_.Has(userId)) return -1;
    const auto& nodes = model_.Nodes();
    for (std::size_t row = 0; row < nodes.size(); ++row) {
        if (nodes[row]->UserID() == userId) return static_cast<int>(row);
    }
    return -1;
}

int TUserTreeView::InsertPosition(const TUserInfo_Chat& record) const {
    // The first node that the record goes before. In order, the nodes it goes before are the
    // tail of the list, and halving finds the same node that a walk from the top would.
    const auto& nodes = model_.Nodes();
    const auto goesBefore = [this, &record](const TUserInfo_Chat* node) {
        return GoesBefore(record, *node);
    };
    // Halving needs all the nodes the record does not go before to come first. If it goes before
    // rows 3 and 4 of five, both searches give 3; out of order only the walk finds the first such
    // node.
    const auto first = inOrder_
                           ? std::partition_point(nodes.begin(), nodes.end(),
                                                  [&](auto* node) { return !goesBefore(node); })
                           : std::find_if(nodes.begin(), nodes.end(), goesBefore);
    return first == nodes.end() ? -1 : static_cast<int>(first - nodes.begin());
}

bool TUserTreeView::GoesBefore(const TUserInfo_Chat& added, const TUserInfo_Chat& node) const {
    return MemberTreeBefore(added, node);
}

// NoteKeyOf relies on this key to notice a changed place, so it has to change whenever GoesBefore
// would judge the member differently.
std::int16_t TUserTreeView::OrderKey(const TUserInfo_Chat& record) const {
    return record.TreeKey();
}

// The base class's handler is not called: a press beside the rows does nothing, and a right press
// reports the member without selecting it. The id is read first, so the record is not touched once
// handlers may have changed the list.
void TUserTreeView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const TUserInfo_Chat* record = index.isValid() ? RecordOf(index) : nullptr;
    if (record == nullptr) return;
    const std::uint32_t userId = record->UserID();
    if (event->button() == Qt::LeftButton) {
        setCurrentIndex(index);
        if (OnSelectUser) OnSelectUser(userId);
    } else if (event->button() == Qt::RightButton) {
        const QPoint at = event->globalPosition().toPoint();
        if (OnOperateUser) OnOperateUser(userId, at.x(), at.y());
    }
}

void TUserTreeView::paintEvent(QPaintEvent* event) {
    // Stripes of a row and a pixel each, white and grey, under the rows and below the last.
    {
        // The inner block ends this painter before the base class opens its own on the same
        // viewport.
        QPainter p(viewport());
        const int stripe = rowHeight_ + 1;
        const int height = viewport()->height();
        for (int top = 0, n = 0; top < height; top += stripe, ++n) {
            p.fillRect(QRect(0, top, viewport()->width(), stripe), n % 2 ? kOddFill : Qt::white);
        }
    }
    QTreeView::paintEvent(event);
}

// --- the room window's wiring ---

void BindMemberTree(TUserTreeView& tree, TRoomContext& ctx, MemberTreeKind kind,
                    std::function<std::string()> searchText,
                    std::function<void(const QString& caption)> setCaption) {
    // The context is captured by reference and must outlive this handler. The member is looked up
    // at each call, so an id that has left the room is refused.
    tree.OnAddUser = [&ctx, kind, searchText](std::uint32_t id, int, bool& canAdd) {
        const TUserInfo_Chat* member = ctx.Members.Exists(id) ? ctx.Members.Find(id) : nullptr;
        if (member == nullptr) {
            canAdd = false;
            return;
        }
        // The search text is fetched at each question, so the newest text counts.
        const std::string search = searchText ? searchText() : std::string();
        switch (kind) {
            case MemberTreeKind::All:
                canAdd = ShowsInUserTree(ctx.OwnUser(), *member, search);
                break;
            case MemberTreeKind::Managers:
                canAdd = ShowsInManagerTree(ctx.OwnUser(), *member, search);
                break;
            case MemberTreeKind::Queue:
                canAdd = ShowsInQueueTree(*member);
                break;
        }
    };
    // Indexed by the value of MemberTreeKind, so the order must follow that enum. With 12 members
    // the first caption becomes "朋友(12)".
    static constexpr const char* kCaptions[] = {"朋友(%1)", "管理(%1)", "麦序(%1)"};
    const QString caption = QString::fromUtf8(kCaptions[static_cast<int>(kind)]);
    tree.OnUserCountChange = [setCaption, caption](int count) {
        if (setCaption) setCaption(caption.arg(count));
    };
    // The tree is registered last, with both handlers in place before the member list can reach
    // it.
    ctx.Members.RegisterView(&tree);
}

// --- MemberRowDelegate ---

MemberRowDelegate::MemberRowDelegate(TUserTreeView& tree)
    : QStyledItemDelegate(&tree), tree_(tree) {}

QSize MemberRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), tree_.RowHeight()};
}

void MemberRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const TUserInfo_Chat* record = RecordOf(index);
    if (record == nullptr) return;
    const QRect r = option.rect;
    // The view uses one painter for all its rows, so font and pen are put back at the end.
    p->save();
    p->setFont(tree_.font());

    QColor fill = index.row() % 2 ? kOddFill : QColor(Qt::white);
    // The hover colour wins over the selection colour when a row has both.
    if (option.state & QStyle::State_MouseOver) {
        fill = kHotFill;
    } else if (option.state & QStyle::State_Selected) {
        fill = kSelectedFill;
    }
    p->fillRect(r, fill);

    const QImage level = tree_.LevelPicture(*record);
    if (!level.isNull()) p->drawImage(r.topLeft() + QPoint(kLevelLeft, 0), level);

    const int micPicture = MemberMicPicture(*record);
    // A picture number that is negative or past the loaded list draws nothing, so an empty
    // MicImgList is allowed.
    if (micPicture >= 0 && static_cast<std::size_t>(micPicture) < tree_.MicImgList.size()) {
        p->drawImage(r.topLeft() + QPoint(kMicLeft, 0), tree_.MicImgList[micPicture]);
    }
    if (record->Muted() != 0) {
        const QImage forbid = tree_.Picture(QStringLiteral("ForbidChat.bmp"));
        if (!forbid.isNull()) p->drawImage(r.topLeft() + kForbidAt, forbid);
    }

    p->setPen(ColourOfValue(MemberNameColour(*record)));
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    // The id has the 57 pixels from 36 to 93 and the name the 100 from 93 to 193; longer text is
    // cut at the edge.
    p->drawText(QRect(r.left() + kIdLeft, r.top(), kNameLeft - kIdLeft, r.height()), flags,
                QString::number(record->UserID()));
    p->drawText(QRect(r.left() + kNameLeft, r.top(), kNameRight - kNameLeft, r.height()), flags,
                Q(MemberTreeName(*record)));

    if (const std::string role = MemberRolePictureName(*record); !role.empty()) {
        const QImage picture = tree_.Picture(Q(role));
        // QRect::right() would be one pixel less than left plus width. In a row 200 wide that
        // starts at 0, the role picture begins at 183.
        const int right = r.left() + r.width();
        if (!picture.isNull()) p->drawImage(QPoint(right - kRoleFromRight, r.top()), picture);
    }
    p->restore();
}

}  // namespace kal::room
