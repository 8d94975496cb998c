/*
 * Shows the own user's stored conversations in a window with a friend tree, a page view, a detail
 * grid and a search. A click in the tree runs through tvChoseFriendClick to LoadPartner, which
 * loads the conversation into history_ and shows its last page; the paging buttons then move
 * history_ and call UpdateButtons to follow it. Both pages and search results pass through
 * ShowHtml, which sanitizes them before they reach the browser. The constructor depends on its
 * order: BuildUi makes the widgets that the fill methods use, and history_ exists before
 * UpdateButtons reads it.
 */
#include "messenger/chat/frmChatHistory.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <mutex>

#include "messenger/chat/ChatHost.h"
#include "messenger/chat/ChatNotice.h"
#include "messenger/chat/ChatRouting.h"
#include "messenger/chat/ChatWidgets.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/History.h"
#include "platform/base/DebugMsg.h"
#include "platform/base/Folders.h"
#include "platform/html/HtmlSanitizer.h"
#include "platform/html/HtmlView.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

namespace {

// An upper bound, not the number of rows in use: FillDetails writes 14 rows from the top, and the
// rest stay empty. More than 30 details would need a larger value here, since the grid is never
// resized.
constexpr int kDetailRows = 30;
constexpr int kLabelColumnWidth = 117;
constexpr int kValueColumnWidth = 464;
constexpr int kFriendRole = Qt::UserRole + 1;  // the friend's id on friend nodes
// Room beside a group box's title: its inset from the frame's edge on each side.
constexpr int kTitleInset = 12;

QString ProgramFolder() { return QPath(Folders::ProgramDir()); }

// The pictures a page may show: the emoticons of the program folder.
QStringList PictureFolders() {
    const QString pictures = ProgramFolder() + "/Picture/";
    return {pictures + "Emotion", pictures + "Emotion3D"};
}

QIcon HeadIcon(int headId) {
    const QString file = ProgramFolder() + QStringLiteral("/Picture/Head/%1.png").arg(headId);
    const QPixmap head(file);
    // A missing or unreadable picture gives a null pixmap; the empty icon then leaves the friend's
    // node with its text alone.
    if (head.isNull()) return {};
    // The ratio is kept, so a 40 x 30 picture becomes 20 x 15 and is not stretched to the square.
    return QIcon(head.scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// The decimal digits before the first "(" of a search-range item ("10002(小红)").
std::uint32_t RangePartner(const QString& item) {
    // Without a "(" section returns the whole text, so a bare "10002" is read the same way as
    // "10002(小红)".
    const QString digits = item.section('(', 0, 0).trimmed();
    bool ok = false;
    const qulonglong id = digits.toULongLong(&ok);
    // The number is parsed in 64 bits so that one too large for an id is noticed: 4294967296 gives
    // 0 here, where a plain cast would wrap. Text that is no number also gives 0.
    return ok && id <= 0xFFFFFFFFull ? static_cast<std::uint32_t>(id) : 0;
}

}  // namespace

TfrmChatHistory::TfrmChatHistory(TChatHost& host, QWidget* owner)
    : QWidget(owner, Qt::Window), host_(host) {
    setObjectName("frmChatHistory");
    // Closing deletes the object, so it has to be created with new, and a pointer kept by a caller
    // is dead after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("聊天记录");
    TChatIMCore& core = host_.Core();
    ownId_ = core.OwnUser.UserID;
    ownName_ = Q(core.OwnUser.NickName).left(kNameCapacity);

    // THistory gets the page size here, so the page counts shown by UpdateButtons are in units of
    // kPageSize messages.
    history_ = std::make_unique<THistory>(ownId_, kPageSize, Folders::ProgramDir().string() + "/",
                                          S(ownName_));
    BindHistory(*history_, core.History);

    BuildUi();
    UpdateButtons();
    // The title has to be set before the width is measured from it: a title 100 pixels wide gives
    // a minimum of 100 + 2 * 12 = 124.
    FriendPanel->setTitle(QString::number(ownId_) + "(" + ownName_ + ")");
    // The panel is never narrower than its title, which would cut it.
    FriendPanel->setMinimumWidth(
        FriendPanel->fontMetrics().horizontalAdvance(FriendPanel->title()) + 2 * kTitleInset);
    HistoryPage->setCurrentIndex(0);
    seachEdt->clear();
    FillSearchRange();
    FillTree();
    // An empty page still writes the body head, so the browser has its fonts and margins before a
    // friend is chosen.
    ShowHtml(QString());
    resize(780, 520);
    WindowRegistry::Instance().Register(this, QString());
}

// Defined here and not in the header, because deleting the unique_ptr's THistory needs the
// complete type, which the header only declares.
TfrmChatHistory::~TfrmChatHistory() = default;

// Gives the opening tag only. ShowHtml puts the sanitized page directly after it, so the handler
// and styles in this tag do not pass through the sanitizer.
QString TfrmChatHistory::BodyHead() {
    return QStringLiteral(
        "<BODY oncontextmenu=\"event.returnValue=false\"; style=\"BORDER-RIGHT: 0px solid; "
        "BACKGROUND-POSITION: left top; BORDER-TOP: 0px solid; FONT-SIZE: 9pt;"
        "BACKGROUND-ATTACHMENT: fixed; OVERFLOW-X: hidden; MARGIN: 2px;BORDER-LEFT: 0px solid; "
        "WORD-BREAK: break-all;BORDER-BOTTOM: 0px solid; BACKGROUND-REPEAT: no-repeat; "
        "FONT-FAMILY: 宋体\";>");
}

// Creates the widgets with Qt parents, which free them with the window, and connects the signals
// last, when every sender exists.
void TfrmChatHistory::BuildUi() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(2);

    auto* bar = new QMenuBar(this);
    BuildMenu(bar);
    outer->setMenuBar(bar);

    auto* tools = new QHBoxLayout;
    tools->setContentsMargins(6, 4, 6, 0);
    delBtn = Button("删除", "delBtn", this);
    reBtn = Button("刷新", "reBtn", this);
    inBtn = Button("导入", "inBtn", this);
    outBtn = Button("导出", "outBtn", this);
    seachCmbx = new QComboBox(this);
    seachCmbx->setObjectName("seachCmbx");
    seachCmbx->setMinimumWidth(150);
    seachEdt = new QLineEdit(this);
    seachEdt->setObjectName("seachEdt");
    seachBtn = Button("搜索", "seachBtn", this);
    for (QWidget* w : {static_cast<QWidget*>(delBtn), static_cast<QWidget*>(reBtn),
                       static_cast<QWidget*>(inBtn), static_cast<QWidget*>(outBtn)})
        tools->addWidget(w);
    tools->addSpacing(12);
    tools->addWidget(new QLabel("查找范围：", this));
    tools->addWidget(seachCmbx);
    tools->addWidget(new QLabel("关键字：", this));
    tools->addWidget(seachEdt, 1);
    tools->addWidget(seachBtn);
    outer->addLayout(tools);

    auto* split = new QSplitter(Qt::Horizontal, this);
    // A widget created with the splitter as parent joins it in order of creation: this panel
    // becomes index 0 and HistoryPage index 1, the indexes that the stretch factors below refer
    // to.
    FriendPanel = new QGroupBox(split);
    FriendPanel->setObjectName("FriendPanel");
    auto* friendLayout = new QVBoxLayout(FriendPanel);
    friendLayout->setContentsMargins(2, 2, 2, 2);
    tvChoseFriend = new QTreeWidget(FriendPanel);
    tvChoseFriend->setObjectName("tvChoseFriend");
    tvChoseFriend->setHeaderHidden(true);
    tvChoseFriend->setEditTriggers(QAbstractItemView::NoEditTriggers);
    friendLayout->addWidget(tvChoseFriend);

    HistoryPage = new QTabWidget(split);
    HistoryPage->setObjectName("HistoryPage");
    bsSkinTabSheet1 = new QWidget(HistoryPage);
    bsSkinTabSheet1->setObjectName("bsSkinTabSheet1");
    auto* pageLayout = new QVBoxLayout(bsSkinTabSheet1);
    pageLayout->setContentsMargins(2, 2, 2, 2);
    WebBrowser1 = new HtmlView(bsSkinTabSheet1);
    WebBrowser1->setObjectName("WebBrowser1");
    pageLayout->addWidget(WebBrowser1, 1);
    auto* paging = new QHBoxLayout;
    lblTip = new QLabel(bsSkinTabSheet1);
    lblTip->setObjectName("lblTip");
    BtnFirst = Button("首页", "BtnFirst", bsSkinTabSheet1);
    BtnPrev = Button("上页", "BtnPrev", bsSkinTabSheet1);
    BtnNext = Button("下页", "BtnNext", bsSkinTabSheet1);
    BtnLast = Button("末页", "BtnLast", bsSkinTabSheet1);
    paging->addWidget(lblTip, 1);
    for (QPushButton* b : {BtnFirst, BtnPrev, BtnNext, BtnLast}) paging->addWidget(b);
    pageLayout->addLayout(paging);
    HistoryPage->addTab(bsSkinTabSheet1, "聊天记录");

    bsSkinTabSheet2 = new QWidget(HistoryPage);
    bsSkinTabSheet2->setObjectName("bsSkinTabSheet2");
    auto* gridLayout = new QVBoxLayout(bsSkinTabSheet2);
    gridLayout->setContentsMargins(2, 2, 2, 2);
    friendDateGrid = new QTableWidget(kDetailRows, 2, bsSkinTabSheet2);
    friendDateGrid->setObjectName("friendDateGrid");
    friendDateGrid->setColumnWidth(0, kLabelColumnWidth);
    friendDateGrid->setColumnWidth(1, kValueColumnWidth);
    friendDateGrid->horizontalHeader()->hide();
    friendDateGrid->verticalHeader()->hide();
    friendDateGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    friendDateGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridLayout->addWidget(friendDateGrid);
    HistoryPage->addTab(bsSkinTabSheet2, "好友资料");

    // When the window grows, the extra width goes to the pages and the tree keeps its size. The
    // start widths 190 + 590 add up to the 780 that the constructor gives the window.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({190, 590});
    outer->addWidget(split, 1);

    // itemClicked comes from the mouse only, not from setCurrentItem. ChooseFriend therefore calls
    // the handler itself, and seachBtnClick can select the result node without running it.
    connect(tvChoseFriend, &QTreeWidget::itemClicked, this, [this] { tvChoseFriendClick(); });
    connect(BtnFirst, &QPushButton::clicked, this, &TfrmChatHistory::BtnFirstClick);
    connect(BtnPrev, &QPushButton::clicked, this, &TfrmChatHistory::BtnPrevClick);
    connect(BtnNext, &QPushButton::clicked, this, &TfrmChatHistory::BtnNextClick);
    connect(BtnLast, &QPushButton::clicked, this, &TfrmChatHistory::BtnLastClick);
    connect(seachBtn, &QPushButton::clicked, this, &TfrmChatHistory::seachBtnClick);
    connect(delBtn, &QPushButton::clicked, this, &TfrmChatHistory::delBtnClick);
    connect(reBtn, &QPushButton::clicked, this, &TfrmChatHistory::reBtnClick);
    connect(inBtn, &QPushButton::clicked, this, &TfrmChatHistory::inBtnClick);
    connect(outBtn, &QPushButton::clicked, this, &TfrmChatHistory::outBtnClick);
}

void TfrmChatHistory::BuildMenu(QMenuBar* bar) {
    QMenu* file = bar->addMenu("文件(&F)");
    connect(file->addAction("导入(&I)"), &QAction::triggered, this, &TfrmChatHistory::inBtnClick);
    connect(file->addAction("导出(&O)"), &QAction::triggered, this, &TfrmChatHistory::outBtnClick);
    connect(file->addAction("退出(E&xit)"), &QAction::triggered, this, &QWidget::close);
    QMenu* edit = bar->addMenu("编辑(&E)");
    connect(edit->addAction("删除(&D)"), &QAction::triggered, this, &TfrmChatHistory::delBtnClick);
    connect(edit->addAction("刷新(&F)"), &QAction::triggered, this, &TfrmChatHistory::reBtnClick);
}

void TfrmChatHistory::FillSearchRange() {
    seachCmbx->clear();
    // This entry has to stay first, because seachBtnClick takes index 0 to mean no particular
    // partner.
    seachCmbx->addItem("全部");
    TChatIMCore& core = host_.Core();
    core.UserStore.Read([&](auto&, const TUserFriendManage& friends, auto&) {
        for (int i = 0; i <= friends.LastIndex(); ++i) {
            const TUserRecord* f = friends.GetItem(i);
            // RangePartner reads the id back from this text, so the id must come first and be
            // followed by the bracket. A "(" inside the nickname does no harm, as only the part
            // before the first one is parsed.
            seachCmbx->addItem(QString::number(f->UserID) + "(" + Q(f->NickName) + ")");
        }
    });
    seachCmbx->setCurrentIndex(0);
}

// Works in two passes: the first makes a node for each group and notes its id, the second hangs
// each friend under the node with the friend's group id. A friend whose group has no node is left
// out of the tree, though FillSearchRange still lists that friend.
void TfrmChatHistory::FillTree() {
    tvChoseFriend->clear();
    TChatIMCore& core = host_.Core();
    core.UserStore.Read([&](auto&, const TUserFriendManage& friends, const TUserGroup& list) {
        std::vector<std::pair<std::int32_t, QTreeWidgetItem*>> groups;
        for (std::size_t i = 0; i < list.Count(); ++i) {
            const TGroupEntry* g = list.GetItem(static_cast<int>(i));
            if (!g) continue;
            auto* node = new QTreeWidgetItem(tvChoseFriend, {Q(g->GroupName)});
            groups.emplace_back(g->GroupID, node);
        }
        for (int i = 0; i <= friends.LastIndex(); ++i) {
            const TUserRecord* f = friends.GetItem(i);
            for (const auto& [groupId, node] : groups) {
                if (groupId != f->GroupID) continue;
                auto* item = new QTreeWidgetItem(node, {Q(f->NickName)});
                item->setData(0, kFriendRole, QVariant::fromValue<quint32>(f->UserID));
                item->setIcon(0, HeadIcon(f->HeadID));
                // Stops at the first matching node, so a group id that occurs twice does not show
                // the friend twice.
                break;
            }
        }
    });
    // clear() above deletes an earlier node along with the others, so the pointer has to be
    // renewed on each fill. The node carries no friend id, which makes SelectedFriend return 0 for
    // it.
    searchNode_ = new QTreeWidgetItem(tvChoseFriend, {QStringLiteral("搜索结果")});
    tvChoseFriend->expandAll();
}

// Only remembers the partner and loads nothing: LoadPartner reads both fields, and outBtnClick
// proposes the id as the file name.
void TfrmChatHistory::SetPartner(std::uint32_t partnerId, const QString& partnerName) {
    partnerId_ = partnerId;
    partnerName_ = partnerName.left(kNameCapacity);
}

// Returns 0 when nothing is current and for the group and search nodes, which have no data under
// kFriendRole. Callers take 0 to mean that no friend is selected.
std::uint32_t TfrmChatHistory::SelectedFriend() const {
    const QTreeWidgetItem* item = tvChoseFriend->currentItem();
    if (!item) return 0;
    const QVariant id = item->data(0, kFriendRole);
    return id.isValid() ? id.value<quint32>() : 0;
}

// Walks the whole tree, groups and friends alike, up to the null item that ends the iterator. When
// the friend is not in the tree, it returns false and leaves both selection and page as they were.
bool TfrmChatHistory::ChooseFriend(std::uint32_t userId) {
    for (QTreeWidgetItemIterator it(tvChoseFriend); *it; ++it) {
        const QVariant id = (*it)->data(0, kFriendRole);
        if (id.isValid() && id.value<quint32>() == userId) {
            // Must come before the handler, which takes the friend from the tree's current item.
            tvChoseFriend->setCurrentItem(*it);
            tvChoseFriendClick();
            return true;
        }
    }
    return false;
}

void TfrmChatHistory::tvChoseFriendClick() {
    const std::uint32_t id = SelectedFriend();
    if (id == 0) {
        // A group, the search results or nothing: the page stays as it was.
        DisablePaging();
        return;
    }
    // The tree was filled when the window opened, so the friend is looked up again; one no longer
    // in the store only switches the paging off.
    const std::optional<TUserRecord> f = host_.Core().UserStore.FindFriend(id);
    if (!f) {
        DisablePaging();
        return;
    }
    // LoadPartner reads the partner fields, so they have to be set first.
    SetPartner(f->UserID, Q(f->NickName));
    LoadPartner();
    FillDetails(f->UserID);
}

// A new partner starts from nothing: the pager's page and flags are those of the new
// conversation alone, so an empty one leaves every paging button unusable.
void TfrmChatHistory::LoadPartner() {
    history_->Load(partnerId_, S(partnerName_));
    // Never reset: from here on the buttons follow history_, even when the conversation loaded is
    // empty.
    loaded_ = true;
    ShowPage(history_->LastPage(true));
    UpdateButtons();
}

void TfrmChatHistory::ShowPage(const std::string& text) { ShowHtml(Q(text)); }

void TfrmChatHistory::ShowHtml(const QString& html) {
    // Keeps the sanitized page without the body head; PageHtml returns this text.
    pageHtml_ = SanitizeHtml(html, PictureFolders());
    // The closing slash matters: "Emotion/1.gif" resolves inside Picture, whereas without it the
    // last folder name would be replaced.
    const QUrl base = QUrl::fromLocalFile(ProgramFolder() + "/Picture/");
    WebBrowser1->LoadPage(BodyHead() + pageHtml_, base);
}

// Before the first load only BtnFirst is enabled, and BtnFirstClick then returns at once. After a
// load, a conversation with no pages disables all four buttons. Page 2 of 5 is labelled "第2页/共5页".
void TfrmChatHistory::UpdateButtons() {
    const bool any = loaded_ && history_->PageCount() > 0;
    BtnFirst->setEnabled(loaded_ ? any && history_->CanFirst() : true);
    BtnPrev->setEnabled(any && history_->CanPrev());
    BtnNext->setEnabled(any && history_->CanNext());
    BtnLast->setEnabled(any && history_->CanLast());
    lblTip->setText(
        QStringLiteral("第%1页/共%2页").arg(history_->Page()).arg(history_->PageCount()));
}

// Touches the buttons alone; history_ keeps its page, and the next LoadPartner sets the buttons
// from it again.
void TfrmChatHistory::DisablePaging() {
    for (QPushButton* b : {BtnFirst, BtnPrev, BtnNext, BtnLast}) b->setEnabled(false);
}

void TfrmChatHistory::BtnFirstClick() {
    // Tested here as well as through the button state, because the method is public and the button
    // is enabled before anything is loaded.
    if (!loaded_ || history_->PageCount() == 0) return;
    ShowPage(history_->FirstPage(true));
    UpdateButtons();
}

void TfrmChatHistory::BtnPrevClick() {
    // Page 1 is the lower end, and a page number of 0 stops here too.
    if (!loaded_ || history_->Page() <= 1) return;
    ShowPage(history_->PrevPage(true));
    UpdateButtons();
}

void TfrmChatHistory::BtnNextClick() {
    // On page 3 of 3 nothing happens, and an empty conversation (0 >= 0) is caught by the same
    // test.
    if (!loaded_ || history_->Page() >= history_->PageCount()) return;
    ShowPage(history_->NextPage(true));
    UpdateButtons();
}

void TfrmChatHistory::BtnLastClick() {
    if (!loaded_ || history_->PageCount() == 0) return;
    ShowPage(history_->LastPage(true));
    UpdateButtons();
}

void TfrmChatHistory::FillDetails(std::uint32_t userId) {
    const std::optional<TUserRecord> f = host_.Core().UserStore.FindFriend(userId);
    if (!f) return;
    // A value other than 0 or 1 leaves the cell empty.
    const QString sex = f->Sex == 0 ? "男" : f->Sex == 1 ? "女" : QString();
    // The first pair serves as the heading, since the grid's own header is hidden.
    const std::pair<QString, QString> rows[] = {
        {"项目", "内容"},
        {"用户号码", QString::number(f->UserID)},
        {"用户昵称", Q(f->NickName)},
        {"别名", Q(f->AliasName)},
        {"用户等级", QString::number(f->UserLevel)},
        {"用户积分", QString::number(f->UserScore)},
        {"年龄", QString::number(f->Age)},
        {"性别", sex},
        {"国家", Q(f->Country)},
        {"省份", Q(f->Province)},
        {"手机", Q(f->Mobile)},
        {"E_Mail", Q(f->Email)},
        {"QQ", Q(f->QQ)},
        {"个人说明", Q(f->Note)},
    };
    // Deletes the old items but keeps the rows, so the setItem calls below find their places. The
    // table owns the new items.
    friendDateGrid->clearContents();
    int row = 0;
    for (const auto& [label, value] : rows) {
        friendDateGrid->setItem(row, 0, new QTableWidgetItem(label));
        friendDateGrid->setItem(row, 1, new QTableWidgetItem(value));
        ++row;
    }
}

void TfrmChatHistory::seachBtnClick() {
    const QString keyword = seachEdt->text();
    if (keyword.isEmpty()) {
        ShowChatNotice(this, "请输入搜索内容！");
        return;
    }
    // Index 0 is the "全部" entry and -1 an empty box; both pass 0 as the partner.
    const std::uint32_t partner =
        seachCmbx->currentIndex() <= 0 ? 0 : RangePartner(seachCmbx->currentText());
    ShowPage(history_->Search(partner, S(keyword), true));
    // With the result node current, SelectedFriend gives 0: a delete after a search does nothing,
    // and a refresh leaves the results on the page.
    tvChoseFriend->setCurrentItem(searchNode_);
    // The results are not a page of the loaded conversation, so its page label and buttons must
    // not stay in use beside them.
    lblTip->clear();
    DisablePaging();
}

// Deletes the conversation of the friend selected in the tree, not that of partnerId_, which can
// still name an earlier friend after a search or a click on a group.
void TfrmChatHistory::delBtnClick() {
    const std::uint32_t id = SelectedFriend();
    if (id == 0) return;
    try {
        host_.Core().History.DeleteChatHistory(id);
    } catch (const HistoryError& e) {
        // A failure is only logged; the reload below still runs and shows what the store holds.
        DebugMsg(std::string("history delete: ") + e.Detail());
    }
    reBtnClick();
}

// Loads the selected friend again and returns to the last page. The tree and the search range are
// not filled again.
void TfrmChatHistory::reBtnClick() { tvChoseFriendClick(); }

void TfrmChatHistory::outBtnClick() {
    const QString proposed = QString::number(partnerId_);
    const QString file =
        ChooseExportFile
            ? ChooseExportFile(proposed)
            : QFileDialog::getSaveFileName(this, "保存聊天记录文件", proposed, "文本文件 (*.txt)");
    if (file.isEmpty()) return;
    QString target = file;
    // A name typed without an extension gets one: "10002" becomes "10002.txt", while "notes.log"
    // stays as it is.
    if (QFileInfo(target).suffix().isEmpty()) target += ".txt";
    const bool ok = history_->Export(S(target));
    ShowChatNotice(this, ok ? "保存聊天记录成功！" : "保存聊天记录失败！");
}

void TfrmChatHistory::inBtnClick() {
    const QString file =
        ChooseImportFile
            ? ChooseImportFile()
            : QFileDialog::getOpenFileName(this, "打开聊天记录文件", QString(), "文本文件 (*.txt)");
    if (file.isEmpty()) return;
    const bool ok = history_->Import(S(file));
    ShowChatNotice(this, ok ? "导入聊天记录成功！" : "导入聊天记录失败！");
}

}  // namespace kal
