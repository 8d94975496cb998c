/*
 * Runs the find-friend window: a condition panel and a result panel share one tab, and one main
 * button first searches and then adds the selected user. A search sends a request and returns; the
 * answers come in through ResultsArrived, which appends them to results_ and lets ShowPage display
 * the part that pageIndex_ points to. Paging moves pageIndex_ and either shows stored records or
 * asks the server for more. The back button resets the page, the records and the button caption
 * together, and a new search relies on that reset.
 */
#include "messenger/forms/frmFindUser.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/core/FriendSearch.h"
#include "messenger/forms/ContactTreeParts.h"
#include "messenger/forms/FriendDialogParts.h"
#include "messenger/forms/frmAddFriend.h"
#include "messenger/forms/frmShowMessage.h"
#include "messenger/forms/frmUserInfo.h"
#include "messenger/forms/frmValidate.h"
#include "platform/base/Folders.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Skin.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {
namespace {

// These two captions are also the main button's state: Adding compares the button text with kAdd.
// Set the text from these constants, or the button takes the wrong branch.
constexpr const char* kFind = "查找";
constexpr const char* kAdd = "添加好友";
// The values are column indexes of lvResult, so their order must match the header labels set in
// BuildResultPanel.
enum Column { ColumnId, ColumnNick, ColumnLevel, ColumnRegion };

// The paging and details "labels": flat buttons that grey out when disabled.
QPushButton* LinkLabel(QWidget* parent, const QString& text, const char* name) {
    auto* b = frienddialog::Button(parent, text, name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel* Picture(QWidget* parent, const char* file) {
    auto* l = new QLabel(parent);
    // A file that cannot be loaded gives a null pixmap, and the label then stays blank.
    l->setPixmap(QPixmap(QPath(Folders::ProgramDir() / "Picture" / "pic" / file)));
    return l;
}

}  // namespace

TfrmFindUser::TfrmFindUser(TChatIMCore& core, QWidget* parent) : QWidget(parent), core_(core) {
    frienddialog::MakeWindow(this, "TfrmFindUser", QStringLiteral("查找好友"), false);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    // Must stay the first tab, since OnBasicTab tests for index 0.
    PageControl->addTab(BuildBasicTab(), QStringLiteral("基本查找"));
    PageControl->addTab(BuildAdvancedTab(), QStringLiteral("高级查找"));

    lblTip = frienddialog::Tip(this, "lblTip");
    lblOnline = new QLabel(this);
    lblOnline->setObjectName(QStringLiteral("lblOnline"));
    btnBack = frienddialog::Button(this, QStringLiteral("上一步"), "btnBack");
    // Hidden until a search has been sent; btnFindClick shows it and btnBackClick hides it again.
    btnBack->hide();
    btnFind = frienddialog::Button(this, Q(kFind), "btnFind");
    btnFind->setDefault(true);
    btnClose = frienddialog::Button(this, QStringLiteral("关闭"), "btnClose");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->addWidget(PageControl, 1);
    layout->addWidget(lblTip);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblOnline);
    bottom->addStretch();
    for (QPushButton* b : {btnBack, btnFind, btnClose}) bottom->addWidget(b);
    layout->addLayout(bottom);
    resize(560, 420);

    connect(btnFind, &QPushButton::clicked, this, &TfrmFindUser::btnFindClick);
    connect(btnBack, &QPushButton::clicked, this, &TfrmFindUser::btnBackClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
}

QWidget* TfrmFindUser::BuildBasicTab() {
    // The panels are created without a parent and the stack takes ownership in addWidget. The
    // first one added is the one shown at the start, so the condition panel goes in first.
    Panels = new QStackedWidget;
    Panels->addWidget(BuildConditionPanel());
    Panels->addWidget(BuildResultPanel());
    return Panels;
}

QWidget* TfrmFindUser::BuildConditionPanel() {
    PanelCondition = new QWidget;
    PanelCondition->setObjectName(QStringLiteral("PanelCondition"));
    rbOnline = new QRadioButton(QStringLiteral("看谁在线上"), PanelCondition);
    rbOnline->setObjectName(QStringLiteral("rbOnline"));
    rbOnline->setChecked(true);
    rbExact = new QRadioButton(QStringLiteral("精确查找"), PanelCondition);
    rbExact->setObjectName(QStringLiteral("rbExact"));
    edtUserID = new QLineEdit(PanelCondition);
    edtUserID->setObjectName(QStringLiteral("edtUserID"));
    edtUserID->setMaxLength(10);
    // Digits and "." only, as the id box has always taken.
    edtUserID->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), edtUserID));
    edtNickName = new QLineEdit(PanelCondition);
    edtNickName->setObjectName(QStringLiteral("edtNickName"));
    edtNickName->setMaxLength(50);
    // rbOnline is checked at the start and toggled is not connected yet, so the boxes are disabled
    // by a direct call.
    ExactChosen(false);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("对方帐号"), PanelCondition), 0, 0);
    fields->addWidget(edtUserID, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("对方昵称"), PanelCondition), 1, 0);
    fields->addWidget(edtNickName, 1, 1);
    auto* choices = new QVBoxLayout;
    choices->addWidget(rbOnline);
    choices->addWidget(rbExact);
    choices->addLayout(fields);
    choices->addStretch();
    auto* pictures = new QVBoxLayout;
    pictures->addWidget(Picture(PanelCondition, "lookup.bmp"));
    pictures->addWidget(Picture(PanelCondition, "lookup2.bmp"));
    pictures->addStretch();
    auto* layout = new QHBoxLayout(PanelCondition);
    layout->addLayout(pictures);
    layout->addSpacing(16);
    layout->addLayout(choices, 1);

    // The two radio buttons exclude each other, so choosing rbOnline unchecks rbExact and this one
    // signal covers both directions.
    connect(rbExact, &QRadioButton::toggled, this, &TfrmFindUser::ExactChosen);
    // One condition at a time: typing in one box empties the other.
    connect(edtUserID, &QLineEdit::textEdited, edtNickName, &QLineEdit::clear);
    // textEdited fires for the user's typing but not for clear(), so the two connections cannot
    // set each other off.
    connect(edtNickName, &QLineEdit::textEdited, edtUserID, &QLineEdit::clear);
    // Enter in either box searches, as the main button does.
    connect(edtUserID, &QLineEdit::returnPressed, this, &TfrmFindUser::btnFindClick);
    connect(edtNickName, &QLineEdit::returnPressed, this, &TfrmFindUser::btnFindClick);
    return PanelCondition;
}

QWidget* TfrmFindUser::BuildResultPanel() {
    PanelResult = new QWidget;
    PanelResult->setObjectName(QStringLiteral("PanelResult"));
    lvResult = new QTreeWidget(PanelResult);
    lvResult->setObjectName(QStringLiteral("lvResult"));
    lvResult->setRootIsDecorated(false);
    lvResult->setHeaderLabels({QStringLiteral("帐号"), QStringLiteral("昵称"),
                               QStringLiteral("等级"), QStringLiteral("来自")});
    lvResult->setColumnWidth(ColumnId, 110);
    lvResult->setColumnWidth(ColumnNick, 150);
    lvResult->setColumnWidth(ColumnLevel, 60);
    lblUserInfo = LinkLabel(PanelResult, QStringLiteral("查看资料"), "lblUserInfo");
    lblUserInfo->setEnabled(false);
    lblPrev = LinkLabel(PanelResult, QStringLiteral("上页"), "lblPrev");
    // The paging links start with the previous page off and the next page on; btnBackClick
    // restores the same state for a new search.
    lblPrev->setEnabled(false);
    lblNext = LinkLabel(PanelResult, QStringLiteral("下页"), "lblNext");
    lblPage = new QLabel(PanelResult);
    lblPage->setObjectName(QStringLiteral("lblPage"));
    lblPage->hide();

    auto* links = new QHBoxLayout;
    links->addWidget(lblUserInfo);
    links->addStretch();
    links->addWidget(lblPage);
    links->addWidget(lblPrev);
    links->addWidget(lblNext);
    auto* layout = new QVBoxLayout(PanelResult);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lvResult, 1);
    layout->addLayout(links);

    // Details need a selected row, so the link follows the selection and greys out when the
    // selection becomes empty.
    connect(lvResult, &QTreeWidget::itemSelectionChanged, this,
            [this] { lblUserInfo->setEnabled(!lvResult->selectedItems().isEmpty()); });
    connect(lblUserInfo, &QPushButton::clicked, this, &TfrmFindUser::lblUserInfoClick);
    connect(lblPrev, &QPushButton::clicked, this, &TfrmFindUser::lblPrevClick);
    connect(lblNext, &QPushButton::clicked, this, &TfrmFindUser::lblNextClick);
    return PanelResult;
}

QWidget* TfrmFindUser::BuildAdvancedTab() {
    auto* tab = new QWidget;
    auto* note = new QLabel(Q(friendtext::kAdvancedSearch), tab);
    note->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(note);
    return tab;
}

TfrmFindUser* TfrmFindUser::ShowFindUser(TChatIMCore& core, QObject* mainWindow) {
    // One window per core: an existing one is brought to the front with its results as they were,
    // and mainWindow_ is set just when a new one is made.
    TfrmFindUser* w = Find(core);
    if (!w) {
        w = new TfrmFindUser(core);
        w->mainWindow_ = mainWindow;
        frienddialog::CloseWith(w, mainWindow);
    }
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

TfrmFindUser* TfrmFindUser::Find(const TChatIMCore& core) {
    // The registry is searched by class name and can return windows of another core, so the core's
    // address decides which one matches.
    const auto all = WindowRegistry::Instance().FindAll(staticMetaObject.className(), QString());
    for (QWidget* w : all) {
        auto* form = qobject_cast<TfrmFindUser*>(w);
        if (form && &form->core_ == &core) return form;
    }
    return nullptr;
}

void TfrmFindUser::showEvent(QShowEvent* event) {
    // The number is read when the window is shown and is not refreshed here while it stays open.
    lblOnline->setText(QStringLiteral("当前在线人数: ") + QString::number(core_.OnlineUsers));
    QWidget::showEvent(event);
}

void TfrmFindUser::ExactChosen(bool exact) {
    edtUserID->setEnabled(exact);
    edtNickName->setEnabled(exact);
}

bool TfrmFindUser::OnBasicTab() const { return PageControl->currentIndex() == 0; }

bool TfrmFindUser::Adding() const { return btnFind->text() == Q(kAdd); }

void TfrmFindUser::Search(std::uint32_t pageIndex, std::uint32_t kind, const std::string& text) {
    // Sends the request and returns at once; the list changes when ResultsArrived is called.
    core_.Sender.SendCmdFindUser(pageIndex, kind, text);
}

void TfrmFindUser::btnFindClick() {
    lblUserInfo->setEnabled(false);
    // The advanced tab searches nothing yet, so the button keeps its caption there.
    if (!OnBasicTab()) return;
    // The first click searches and turns the caption into kAdd, so later clicks come here until
    // btnBackClick sets kFind again.
    if (Adding()) {
        AddSelected();
    } else {
        const TFindRequest request = DecideFind(rbOnline->isChecked(), pageIndex_,
                                                S(edtUserID->text()), S(edtNickName->text()));
        // Nothing usable was entered: the condition panel and the caption stay, so the next click
        // tries to search again.
        if (!request.Send) {
            TfrmShowMessage::ShowMessageBox(Q(friendtext::kEmptyCondition), false);
            edtUserID->setFocus();
            return;
        }
        // Switched before the answer is there, so the result panel is empty until ResultsArrived
        // fills it.
        Panels->setCurrentWidget(PanelResult);
        Search(request.PageIndex, request.Kind, request.Text);
    }
    // Reached after a search and after an add; in the second case both lines just repeat the
    // present state.
    btnBack->show();
    btnFind->setText(Q(kAdd));
}

void TfrmFindUser::btnBackClick() {
    lblTip->clear();
    // Changing the caption is what makes Adding false, so the next click searches.
    btnFind->setText(Q(kFind));
    Panels->setCurrentWidget(PanelCondition);
    lblPage->hide();
    lblUserInfo->setEnabled(false);
    lblPrev->setEnabled(false);
    lblNext->setEnabled(true);
    lvResult->clear();
    // The next search passes pageIndex_ to DecideFind, and ResultsArrived appends to results_.
    // Without both resets a new search would start on the old page with the old records in front.
    pageIndex_ = 0;
    results_.clear();
    btnBack->hide();
}

void TfrmFindUser::ResultsArrived(const std::vector<TFindUserRecord>& records) {
    // Appended rather than replaced, because the earlier pages stay here for lblPrevClick. An
    // empty answer still goes through ShowPage, which then reports that nothing was found.
    results_.insert(results_.end(), records.begin(), records.end());
    ShowPage();
}

void TfrmFindUser::ShowPage() {
    lvResult->clear();
    lblPage->setText(Q(friendtext::PageLabel(pageIndex_)));
    lblPage->show();
    // The range is half open: First is shown and End is not, so equal values mean an empty page.
    const TFindPage page = FindPageRange(pageIndex_, results_.size());
    for (std::size_t i = page.First; i < page.End; ++i) {
        const TFindUserRecord& r = results_[i];
        auto* item = new QTreeWidgetItem(lvResult);
        item->setText(ColumnId, QString::number(r.UserID));
        item->setIcon(ColumnId, QIcon(QPixmap::fromImage(treedraw::Head20(r.HeadID))));
        item->setText(ColumnNick, Q(r.NickName));
        const int level = FindLevelIcon(r.UserScore);
        // A negative level means no icon, and the cell stays empty.
        if (level >= 0)
            item->setIcon(ColumnLevel, QIcon(QPixmap::fromImage(treedraw::Diamond(level))));
        item->setText(ColumnRegion, Q(r.Region));
    }
    // An empty page says so, and there is nothing after it to page to.
    const bool empty = page.First == page.End;
    // The text is compared below so that just this message is removed when a page has rows; a tip
    // set by AddSelected stays.
    const QString nothing = QStringLiteral("没有找到符合条件的用户");
    if (empty)
        lblTip->setText(nothing);
    else if (lblTip->text() == nothing)
        lblTip->clear();
    lblNext->setEnabled(!empty && FindNextPageEnabled(pageIndex_, results_.size()));
}

void TfrmFindUser::lblNextClick() {
    const TFindPageStep step = FindNextPage(pageIndex_, results_.size());
    // Moved before the request goes out, because ResultsArrived shows whatever page pageIndex_
    // names at that time. The old rows stay visible until then.
    pageIndex_ = step.PageIndex;
    if (step.AskServer) {
        // Further pages are requested as the online kind with an empty text; the boxes on the
        // condition panel are not read again.
        Search(pageIndex_, TFindUserAnswer::kKindOnline, {});
    } else {
        ShowPage();
    }
    // ShowPage sets lblNext but leaves lblPrev alone, so both paging methods set it themselves.
    lblPrev->setEnabled(step.PrevEnabled);
}

void TfrmFindUser::lblPrevClick() {
    // Going back needs no request, since the records of earlier pages are still in results_.
    const TFindPageStep step = FindPrevPage(pageIndex_);
    pageIndex_ = step.PageIndex;
    ShowPage();
    lblPrev->setEnabled(step.PrevEnabled);
}

const TFindUserRecord* TfrmFindUser::Selected() const {
    const QList<QTreeWidgetItem*> selected = lvResult->selectedItems();
    if (selected.isEmpty()) return nullptr;
    // Rows keep no link to their record, so the displayed id is matched against results_; with
    // duplicate ids the first record wins. The returned pointer is into that vector and is valid
    // until ResultsArrived adds to it or btnBackClick clears it.
    const std::string id = S(selected.front()->text(ColumnId));
    for (const TFindUserRecord& r : results_)
        if (std::to_string(r.UserID) == id) return &r;
    return nullptr;
}

void TfrmFindUser::lblUserInfoClick() {
    const TFindUserRecord* r = Selected();
    if (!r) return;
    auto* w = new TfrmUserInfo(core_);
    // Tied to the main window rather than to this one, so the details are not bound to the search
    // window.
    frienddialog::CloseWith(w, mainWindow_);
    w->SetFoundUser(r->UserID, Q(r->NickName), r->Sex, r->Age, Q(r->Region), r->HeadID);
    w->show();
}

void TfrmFindUser::AddSelected() {
    const TFindUserRecord* r = Selected();
    bool listed = false;
    if (r) {
        const std::optional<TUserRecord> f = core_.UserStore.FindFriend(r->UserID);
        // A stored friend in the stranger group counts as not listed, so that user is handled like
        // one without any friend record.
        listed = f && f->GroupID != kGroupStranger;
    }
    // r may be null when no row is selected. The two opening cases below read it without a check,
    // so DecideAddFriend must choose them only for a real record.
    const TAddFriendDecision decision = DecideAddFriend(r, core_.OwnUser.UserID, listed);
    switch (decision.What) {
        case TAddFriendDecision::Action::Tip:
            lblTip->setText(Q(decision.Tip));
            break;
        case TAddFriendDecision::Action::OpenAddFriend:
            TfrmAddFriend::ShowAddFriend(core_, r->UserID, Q(r->NickName), this, nullptr);
            break;
        case TAddFriendDecision::Action::OpenSendValidate:
            TfrmSendValidate::ShowSendValidate(core_, r->UserID, Q(r->NickName), mainWindow_);
            break;
        case TAddFriendDecision::Action::Nothing:
            break;
    }
}

}  // namespace kal
