/*
 * Shows a room's settings on five tabs and turns the controls back into a settings record.
 * ShowRoomInfo fills the controls and decides which are enabled, and Settings reads them again, so
 * the widgets themselves hold the state between the two; only the welcome style is kept apart.
 * Changes to managers, vice owners and black lists do not wait for OK: each raises an operation
 * for the owner at once. The user lists are requested when their tab is opened and filled entry by
 * entry from outside.
 */
#include "chatroom/panels/manage/frmRoomMng.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "chatroom/panels/manage/TextLimit.h"
#include "chatroom/panels/manage/frmAddBlackIP.h"
#include "chatroom/panels/manage/frmAddUser.h"
#include "chatroom/panels/manage/frmFontSet.h"
#include "chatroom/room/RoomMngRecord.h"
#include "platform/ui/WindowPlacement.h"

namespace kal::room {

namespace {

// LimitLength counts UTF-16 units, so a common Chinese character counts as one and an emoji
// usually as two.
constexpr int kMaxNoteChars = 60;
constexpr int kMaxWelcomeChars = 200;
constexpr int kMaxLinkNameChars = 8;

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string S(const QString& text) { return text.toStdString(); }

// Returns the widget in its own type, so that creating, naming and assigning it fit in one
// expression.
template <class W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QSpinBox* Spin(QWidget* parent, const char* name, int low, int high) {
    auto* spin = Named(new QSpinBox(parent), name);
    // A spin box pulls values into its range, so the limits also apply to what ShowRoomInfo sets.
    // With a range of 1 to 50, a record's 80 is shown as 50 and is read back as 50.
    spin->setRange(low, high);
    return spin;
}

QPushButton* Button(QWidget* parent, const QString& caption, const char* name) {
    return Named(new QPushButton(caption, parent), name);
}

QTreeWidget* MakeListView(QWidget* parent, const char* name, bool addresses) {
    auto* view = Named(new QTreeWidget(parent), name);
    view->setRootIsDecorated(false);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // An address list has a single column, the user lists have number and nickname. AddListItem
    // relies on this column count to know whether there is a place for a nickname.
    if (addresses) {
        view->setHeaderLabels({QStringLiteral("IP地址")});
        view->setColumnWidth(0, 178);
    } else {
        view->setHeaderLabels({QStringLiteral("用户号码"), QStringLiteral("用户昵称")});
        view->setColumnWidth(0, 71);
        view->setColumnWidth(1, 108);
    }
    return view;
}

// One list with its caption and its + and - buttons (either may be missing).
QGroupBox* ListBox(QWidget* parent, const QString& caption, QTreeWidget* view, QPushButton* add,
                   QPushButton* del) {
    auto* box = new QGroupBox(caption, parent);
    auto* buttons = new QVBoxLayout;
    if (add) buttons->addWidget(add);
    if (del) buttons->addWidget(del);
    // The stretch takes the spare height and keeps the buttons at the top beside the list.
    buttons->addStretch();
    auto* layout = new QHBoxLayout(box);
    layout->addWidget(view, 1);
    layout->addLayout(buttons);
    return box;
}

// Collects the first column, that is the user numbers or addresses, in row order. AskAndOperate
// hands them to AddOperationValue together with the new value.
std::vector<std::string> Captions(const QTreeWidget* view) {
    std::vector<std::string> captions;
    for (int i = 0; i < view->topLevelItemCount(); ++i)
        captions.push_back(S(view->topLevelItem(i)->text(0)));
    return captions;
}

}  // namespace

TfrmRoomMng::TfrmRoomMng(QWidget* owner) : QWidget(owner, kManageWindowFlags) {
    setObjectName(QStringLiteral("TfrmRoomMng"));
    // Closing deletes the window, so a pointer to it must not be used after close() and a later
    // opening needs a new object.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("房间管理"));

    PageRoomInfo = Named(new QTabWidget(this), "PageRoomInfo");
    PageRoomInfo->addTab(BuildBasicPage(), QStringLiteral("基本资料"));
    PageRoomInfo->addTab(BuildParamPage(), QStringLiteral("参数设置"));
    // The index is remembered because PageChanged recognises the user page by it; tabs may be
    // reordered without touching that check.
    userPage_ = PageRoomInfo->addTab(BuildUserPage(), QStringLiteral("用户管理"));
    PageRoomInfo->addTab(BuildMicPage(), QStringLiteral("公麦设置"));
    PageRoomInfo->addTab(BuildLinkPage(), QStringLiteral("广告链接设置"));

    BtnRoomInfoOK = Button(this, QStringLiteral("确定"), "BtnRoomInfoOK");
    btnClose = Button(this, QStringLiteral("取消"), "btnClose");
    btnApply = Button(this, QStringLiteral("应用"), "btnApply");
    auto* bar = new QHBoxLayout;
    bar->addStretch();
    bar->addWidget(BtnRoomInfoOK);
    bar->addWidget(btnClose);
    bar->addWidget(btnApply);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageRoomInfo, 1);
    layout->addLayout(bar);
    resize(540, 440);

    // Connected after the tabs are in place, because a tab widget already emits currentChanged
    // when its first tab is added.
    connect(PageRoomInfo, &QTabWidget::currentChanged, this, &TfrmRoomMng::PageChanged);
    connect(BtnRoomInfoOK, &QPushButton::clicked, this, &TfrmRoomMng::BtnRoomInfoOKClick);
    connect(btnApply, &QPushButton::clicked, this, &TfrmRoomMng::btnApplyClick);
    // Cancel closes without calling OnApply. List operations and a confirmed font style have
    // already gone to the owner by then and are not taken back.
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
}

QWidget* TfrmRoomMng::BuildBasicPage() {
    auto* page = new QWidget;
    EdtRoomId = Named(new QLineEdit(page), "EdtRoomId");
    // Settings parses the room number back from this text, so the field must hold the plain number
    // and nothing else.
    EdtRoomId->setReadOnly(true);
    EdtRoomName = Named(new QLineEdit(page), "EdtRoomName");
    MemoRoomNote = Named(new QPlainTextEdit(page), "MemoRoomNote");
    MemoRoomNote->setFixedHeight(48);
    LimitLength(MemoRoomNote, kMaxNoteChars);
    edtRoomUserID = Named(new QLineEdit(page), "edtRoomUserID");
    edtRoomUserID->setReadOnly(true);
    // The owner's number is only displayed, yet Settings reads it back from here for the record.
    edtRoomUserID->setEnabled(false);
    lsbSubRoom = Named(new QListWidget(page), "lsbSubRoom");
    lsbSubRoom->setFixedHeight(56);
    btnAddSubRoom = Button(page, QStringLiteral("添加"), "btnAddSubRoom");
    btnDelSubRoom = Button(page, QStringLiteral("删除"), "btnDelSubRoom");
    EdtRoomPwd = Named(new QLineEdit(page), "EdtRoomPwd");
    // The password is shown as dots and a new one is typed unseen.
    EdtRoomPwd->setEchoMode(QLineEdit::Password);
    // The range is that of the 16-bit field in the record. The box stays disabled and merely
    // carries the value from ShowRoomInfo to Settings.
    valMaxUserCount = Spin(page, "valMaxUserCount", 0, 65535);
    valMaxUserCount->setEnabled(false);
    MemoRoomWelcome = Named(new QPlainTextEdit(page), "MemoRoomWelcome");
    MemoRoomWelcome->setFixedHeight(56);
    LimitLength(MemoRoomWelcome, kMaxWelcomeChars);
    btnSetFont = Button(page, QStringLiteral("字体"), "btnSetFont");

    auto* vice = new QHBoxLayout;
    vice->addWidget(lsbSubRoom, 1);
    auto* viceButtons = new QVBoxLayout;
    viceButtons->addWidget(btnAddSubRoom);
    viceButtons->addWidget(btnDelSubRoom);
    vice->addLayout(viceButtons);
    auto* welcome = new QHBoxLayout;
    welcome->addWidget(MemoRoomWelcome, 1);
    welcome->addWidget(btnSetFont, 0, Qt::AlignTop);
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("房间号码"), EdtRoomId);
    form->addRow(QStringLiteral("房间名称"), EdtRoomName);
    form->addRow(QStringLiteral("房间说明"), MemoRoomNote);
    form->addRow(QStringLiteral("房主"), edtRoomUserID);
    form->addRow(QStringLiteral("副房主"), vice);
    form->addRow(QStringLiteral("房间密码"), EdtRoomPwd);
    form->addRow(QStringLiteral("人数上限"), valMaxUserCount);
    form->addRow(QStringLiteral("房间欢迎词"), welcome);

    connect(btnAddSubRoom, &QPushButton::clicked, this, &TfrmRoomMng::btnAddSubRoomClick);
    connect(btnDelSubRoom, &QPushButton::clicked, this, &TfrmRoomMng::btnDelSubRoomClick);
    connect(btnSetFont, &QPushButton::clicked, this, &TfrmRoomMng::btnSetFontClick);
    return page;
}

QWidget* TfrmRoomMng::BuildParamPage() {
    auto* page = new QWidget;
    edt_ForbidChatTime = Spin(page, "edt_ForbidChatTime", 1, 60);
    bsSEdtRegisterChatTime = Spin(page, "bsSEdtRegisterChatTime", 0, 60);
    bsSEdtRegisterChatTime->setValue(5);
    valMinMoney = Spin(page, "valMinMoney", 0, 65535);
    // Disabled until ShowRoomInfo or a click on a room type decides whether a minimum applies.
    valMinMoney->setEnabled(false);
    valFlowerQtyPerMsg = Spin(page, "valFlowerQtyPerMsg", 1, 50);
    cboGift = Named(new QComboBox(page), "cboGift");
    // The record stores the position in this list, not the number shown: a GiftSpeed of 2 selects
    // "10". Inserting or reordering entries would change what existing records mean.
    cboGift->addItems({QStringLiteral("5"), QStringLiteral("8"), QStringLiteral("10"),
                       QStringLiteral("15"), QStringLiteral("20"), QStringLiteral("30")});
    // No speed until a record names one: an interval none of them names goes back unchanged.
    cboGift->setCurrentIndex(-1);

    RadioRoomType = Named(new QGroupBox(QStringLiteral("房间类型"), page), "RadioRoomType");
    RoomTypeButtons = new QButtonGroup(this);
    auto* types = new QGridLayout(RadioRoomType);
    const std::array<std::pair<QString, QString>, 4> typeRows{
        {{QStringLiteral("普通房间"), QStringLiteral("无任何限制")},
         {QStringLiteral("会员房间"), QStringLiteral("限制游客及注册用户进入")},
         {QStringLiteral("管理员房间"), QStringLiteral("只有管理员才能进入")},
         {QStringLiteral("消费房间"), QString()}}};
    for (int i = 0; i < 4; ++i) {
        auto* radio = new QRadioButton(typeRows[i].first, RadioRoomType);
        // The button's id is the record's RoomType, so the rows above must keep their order: 0 is
        // the ordinary room and 3 the last row. ShowRoomInfo finds the button by this id and
        // Settings reads it back.
        RoomTypeButtons->addButton(radio, i);
        types->addWidget(radio, i, 0);
        types->addWidget(new QLabel(typeRows[i].second, RadioRoomType), i, 1);
    }

    crb_PubChatLogin =
        Named(new QCheckBox(QStringLiteral("允许注册用户公聊"), page), "crb_PubChatLogin");
    crb_PubChatVisitor =
        Named(new QCheckBox(QStringLiteral("允许游客公聊"), page), "crb_PubChatVisitor");
    crb_PriChatLogin =
        Named(new QCheckBox(QStringLiteral("允许注册用户私聊"), page), "crb_PriChatLogin");
    crb_PriChatVisitor =
        Named(new QCheckBox(QStringLiteral("允许游客私聊"), page), "crb_PriChatVisitor");

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("自动解除禁言时间(分钟)"), edt_ForbidChatTime);
    form->addRow(QStringLiteral("注册用户公聊时间间隔(秒)"), bsSEdtRegisterChatTime);
    form->addRow(QStringLiteral("至少拥有的金币数:"), valMinMoney);
    form->addRow(QStringLiteral("显示礼品数量(个/次)"), valFlowerQtyPerMsg);
    form->addRow(QStringLiteral("显示礼品速度(次/秒)"), cboGift);
    auto* checks = new QGridLayout;
    checks->addWidget(crb_PubChatLogin, 0, 0);
    checks->addWidget(crb_PubChatVisitor, 0, 1);
    checks->addWidget(crb_PriChatLogin, 1, 0);
    checks->addWidget(crb_PriChatVisitor, 1, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addWidget(RadioRoomType);
    layout->addLayout(checks);
    layout->addStretch();

    // idClicked comes from clicks and not from setChecked, so filling the form does not run
    // RoomTypeChanged. ShowRoomInfo therefore sets the state of valMinMoney itself.
    connect(RoomTypeButtons, &QButtonGroup::idClicked, this, &TfrmRoomMng::RoomTypeChanged);
    return page;
}

QWidget* TfrmRoomMng::BuildUserPage() {
    auto* page = new QWidget;
    lvManager = MakeListView(page, "lvManager", false);
    lvTmpManager = MakeListView(page, "lvTmpManager", false);
    lvBlackUser = MakeListView(page, "lvBlackUser", false);
    lvBlackIP = MakeListView(page, "lvBlackIP", true);
    btnAddMng = Button(page, QStringLiteral("+"), "btnAddMng");
    btnDelMng = Button(page, QStringLiteral("-"), "btnDelMng");
    btnDelTmpMng = Button(page, QStringLiteral("-"), "btnDelTmpMng");
    btnAddBlackUser = Button(page, QStringLiteral("+"), "btnAddBlackUser");
    btnDelBlackUser = Button(page, QStringLiteral("-"), "btnDelBlackUser");
    btnAddBalckIP = Button(page, QStringLiteral("+"), "btnAddBalckIP");
    btnDelBlackIP = Button(page, QStringLiteral("-"), "btnDelBlackIP");
    for (QPushButton* b : {btnAddMng, btnDelMng, btnDelTmpMng, btnAddBlackUser, btnDelBlackUser,
                           btnAddBalckIP, btnDelBlackIP})
        b->setFixedWidth(40);

    auto* grid = new QGridLayout(page);
    grid->addWidget(ListBox(page, QStringLiteral("管理员"), lvManager, btnAddMng, btnDelMng), 0, 0);
    // Temporary managers can only be removed here, hence the null in place of an add button.
    grid->addWidget(
        ListBox(page, QStringLiteral("临时管理员"), lvTmpManager, nullptr, btnDelTmpMng), 0, 1);
    grid->addWidget(
        ListBox(page, QStringLiteral("黑名单"), lvBlackUser, btnAddBlackUser, btnDelBlackUser), 1,
        0);
    grid->addWidget(ListBox(page, QStringLiteral("黑 IP"), lvBlackIP, btnAddBalckIP, btnDelBlackIP),
                    1, 1);

    connect(btnAddMng, &QPushButton::clicked, this, &TfrmRoomMng::btnAddMngClick);
    connect(btnDelMng, &QPushButton::clicked, this, &TfrmRoomMng::btnDelMngClick);
    connect(btnDelTmpMng, &QPushButton::clicked, this, &TfrmRoomMng::btnDelTmpMngClick);
    connect(btnAddBlackUser, &QPushButton::clicked, this, &TfrmRoomMng::btnAddBlackUserClick);
    connect(btnDelBlackUser, &QPushButton::clicked, this, &TfrmRoomMng::btnDelBlackUserClick);
    connect(btnAddBalckIP, &QPushButton::clicked, this, &TfrmRoomMng::btnAddBalckIPClick);
    connect(btnDelBlackIP, &QPushButton::clicked, this, &TfrmRoomMng::btnDelBlackIPClick);
    return page;
}

QWidget* TfrmRoomMng::BuildMicPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("开启状态"), page), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("自由麦状态"), page), 0, 2);
    for (int slot = 0; slot < 4; ++slot) {
        // Slots count from 0 in the arrays and the record, but from 1 in object names and labels:
        // slot 0 is "crb_Mic1".
        const QString n = QString::number(slot + 1);
        crb_Mic[slot] = new QCheckBox(page);
        crb_Mic[slot]->setObjectName(QStringLiteral("crb_Mic") + n);
        crb_Order[slot] = new QCheckBox(page);
        crb_Order[slot]->setObjectName(QStringLiteral("crb_Order") + n);
        // A free microphone needs an open one, so this box starts disabled and MicOpenChanged
        // enables it.
        crb_Order[slot]->setEnabled(false);
        grid->addWidget(new QLabel(n + QStringLiteral("麦"), page), slot + 1, 0);
        grid->addWidget(crb_Mic[slot], slot + 1, 1);
        grid->addWidget(crb_Order[slot], slot + 1, 2);
        // The slot is captured by value, since the loop variable is gone by the time the box is
        // toggled.
        connect(crb_Mic[slot], &QCheckBox::toggled, this,
                [this, slot](bool open) { MicOpenChanged(slot, open); });
    }
    bsSpinMicTime = Spin(page, "bsSpinMicTime", 0, 600);
    auto* time = new QHBoxLayout;
    time->addWidget(new QLabel(QStringLiteral("自由麦上麦时间(分钟)："), page));
    time->addWidget(bsSpinMicTime);
    time->addStretch();
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(grid);
    layout->addLayout(time);
    layout->addStretch();
    return page;
}

QWidget* TfrmRoomMng::BuildLinkPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    const std::array<QString, 4> captions{QStringLiteral("链接一"), QStringLiteral("链接二"),
                                          QStringLiteral("链接三"), QStringLiteral("链接四")};
    grid->addWidget(new QLabel(QStringLiteral("显示名称"), page), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("链接地址"), page), 0, 2);
    for (int i = 0; i < 4; ++i) {
        const QString n = QString::number(i + 1);
        edtUrlName[i] = new QLineEdit(page);
        edtUrlName[i]->setObjectName(QStringLiteral("edtUrl") + n + QStringLiteral("Name"));
        edtUrlName[i]->setMaxLength(kMaxLinkNameChars);
        edtUrl[i] = new QLineEdit(page);
        edtUrl[i]->setObjectName(QStringLiteral("edtUrl") + n);
        auto* label = new QLabel(captions[i], page);
        grid->addWidget(label, i + 1, 0);
        grid->addWidget(edtUrlName[i], i + 1, 1);
        grid->addWidget(edtUrl[i], i + 1, 2);
        if (i == 3) {  // the fourth link exists, hidden
            // The widgets are hidden rather than left out because ShowRoomInfo and Settings loop
            // over all four links. A fourth link in the record is thus still loaded and read back.
            for (QWidget* w : {static_cast<QWidget*>(label), static_cast<QWidget*>(edtUrlName[i]),
                               static_cast<QWidget*>(edtUrl[i])})
                w->setVisible(false);
        }
    }
    grid->setColumnStretch(2, 1);
    // Rows 0 to 4 hold the header and the four links; the empty row 5 takes the remaining height.
    grid->setRowStretch(5, 1);
    return page;
}

// ---- filling and reading ------------------------------------------------------------------

void TfrmRoomMng::ShowRoomInfo(const TRoomMngSettings& s, std::uint8_t ownLevel,
                               std::uint8_t ownRole) {
    {
        // Selecting the first page here is no visit to "用户管理".
        QSignalBlocker block(PageRoomInfo);
        PageRoomInfo->setCurrentIndex(0);
    }
    EdtRoomId->setText(QString::number(s.RoomID));
    EdtRoomName->setText(Q(s.RoomName));
    MemoRoomNote->setPlainText(Q(s.Note));
    edtRoomUserID->setText(QString::number(s.OwnerID));
    lsbSubRoom->clear();
    // A zero marks no vice owner and is skipped. Ids 5, 0, 7 give two lines, and Settings later
    // returns 5, 7 without the gap.
    for (std::uint32_t id : s.ViceOwners)
        if (id != 0) lsbSubRoom->addItem(QString::number(id));
    EdtRoomPwd->setText(Q(s.Password));
    valMaxUserCount->setValue(s.MaxUserCount);
    MemoRoomWelcome->setPlainText(Q(s.Welcome));

    edt_ForbidChatTime->setValue(s.ForbidChatTime);
    bsSEdtRegisterChatTime->setValue(static_cast<int>(s.RegisterChatTime));
    valMinMoney->setValue(s.MinMoney);
    valFlowerQtyPerMsg->setValue(static_cast<int>(s.FlowerQtyPerMsg));
    // Positions 0 to 5 exist. Anything else leaves the current selection alone, which in a new
    // window is none.
    if (s.GiftSpeed >= 0 && s.GiftSpeed < cboGift->count()) cboGift->setCurrentIndex(s.GiftSpeed);
    // button() returns null for a type without a radio button, and the selection then stays as it
    // was.
    if (QAbstractButton* type = RoomTypeButtons->button(s.RoomType)) type->setChecked(true);
    crb_PubChatLogin->setChecked(s.PubChatLogin);
    crb_PubChatVisitor->setChecked(s.PubChatVisitor);
    crb_PriChatLogin->setChecked(s.PriChatLogin);
    crb_PriChatVisitor->setChecked(s.PriChatVisitor);

    for (int slot = 0; slot < 4; ++slot) {
        // Blocked so that MicOpenChanged does not interfere: the tick of the free-microphone box
        // comes from the record and its enabled state from MngEnables below.
        QSignalBlocker block(crb_Mic[slot]);
        crb_Mic[slot]->setChecked(s.Mic[slot]);
        crb_Order[slot]->setChecked(s.Order[slot]);
    }
    bsSpinMicTime->setValue(static_cast<int>(s.MicTime));
    for (int i = 0; i < 4; ++i) {
        edtUrlName[i]->setText(Q(s.UrlName[i]).trimmed());
        edtUrl[i]->setText(Q(s.Url[i]).trimmed());
    }

    // What may be edited depends on the record and on the user's own level and role. This
    // overrides the states set while the pages were built, so it has to run on every fill.
    const TRoomMngEnables enables = MngEnables(s, ownLevel, ownRole);
    btnAddSubRoom->setEnabled(enables.ViceOwnerButtons);
    btnDelSubRoom->setEnabled(enables.ViceOwnerButtons);
    valMinMoney->setEnabled(enables.MinMoney);
    for (int slot = 0; slot < 4; ++slot) crb_Order[slot]->setEnabled(enables.Order[slot]);
    // No control shows the style. It is kept here for the font dialog and for Settings.
    welcomeStyle_ = s.WelcomeStyle;

    // Only a hidden window is placed over its parent; one that is already open keeps the position
    // the user gave it when its contents are refreshed.
    if (!isVisible()) PlaceOver(this, parentWidget());
    show();
    raise();
    activateWindow();
}

// Builds the record purely from the controls and welcomeStyle_, so a field the window does not
// show cannot survive the way from ShowRoomInfo to here.
TRoomMngSettings TfrmRoomMng::Settings() const {
    TRoomMngSettings s;
    s.RoomID = EdtRoomId->text().toUInt();
    s.RoomName = S(EdtRoomName->text());
    // checkedId() is -1 when no type is selected; it is raised to 0 before the cast, which would
    // otherwise give 65535.
    s.RoomType = static_cast<std::uint16_t>(std::max(0, RoomTypeButtons->checkedId()));
    s.OwnerID = edtRoomUserID->text().toUInt();
    s.Password = S(EdtRoomPwd->text());
    s.Note = S(MemoRoomNote->toPlainText());
    s.Welcome = S(MemoRoomWelcome->toPlainText());
    // The casts to 16 bits here and below lose nothing, because the spin boxes stop at 65535.
    s.MaxUserCount = static_cast<std::uint16_t>(valMaxUserCount->value());
    s.MinMoney = static_cast<std::uint16_t>(valMinMoney->value());
    s.FlowerQtyPerMsg = static_cast<std::uint32_t>(valFlowerQtyPerMsg->value());
    s.RegisterChatTime = static_cast<std::uint32_t>(bsSEdtRegisterChatTime->value());
    // This is -1 while no speed is selected.
    s.GiftSpeed = cboGift->currentIndex();
    s.PubChatLogin = crb_PubChatLogin->isChecked();
    s.PriChatLogin = crb_PriChatLogin->isChecked();
    s.PubChatVisitor = crb_PubChatVisitor->isChecked();
    s.PriChatVisitor = crb_PriChatVisitor->isChecked();
    for (int slot = 0; slot < 4; ++slot) {
        s.Mic[slot] = crb_Mic[slot]->isChecked();
        s.Order[slot] = crb_Order[slot]->isChecked();
    }
    s.MicTime = static_cast<std::uint32_t>(bsSpinMicTime->value());
    s.ForbidChatTime = static_cast<std::uint16_t>(edt_ForbidChatTime->value());
    for (int i = 0; i < 4; ++i) {
        s.UrlName[i] = S(edtUrlName[i]->text().trimmed());
        s.Url[i] = S(edtUrl[i]->text().trimmed());
    }
    // Appends to the new record's list in display order, converting each line back to a number.
    for (int i = 0; i < lsbSubRoom->count(); ++i)
        s.ViceOwners.push_back(lsbSubRoom->item(i)->text().trimmed().toUInt());
    s.WelcomeStyle = welcomeStyle_;
    return s;
}

QTreeWidget* TfrmRoomMng::ListView(TMngList list) const {
    switch (list) {
        case TMngList::BlackUser:
            return lvBlackUser;
        case TMngList::BlackIP:
            return lvBlackIP;
        case TMngList::TempManager:
            return lvTmpManager;
        // Manager leaves the switch and gets its list from the final return. With no default case,
        // a compiler can warn when a new list kind is not handled.
        case TMngList::Manager:
            break;
    }
    return lvManager;
}

void TfrmRoomMng::AddListItem(TMngList list, const std::string& caption,
                              const std::string& nickname) {
    QTreeWidget* view = ListView(list);
    // The server tells the owner of a new manager twice (80040 and 8014): one entry each.
    const QList<QTreeWidgetItem*> listed = view->findItems(Q(caption), Qt::MatchExactly, 0);
    // Constructing the item with the view as parent already inserts it as a top-level row. An
    // entry with the same caption is reused, so a repeated notice only refreshes its nickname.
    QTreeWidgetItem* item = listed.isEmpty() ? new QTreeWidgetItem(view) : listed.front();
    item->setText(0, Q(caption));
    // The address list has no second column, so the nickname is dropped there.
    if (view->columnCount() > 1) item->setText(1, Q(nickname));
}

void TfrmRoomMng::RemoveSelectedListItem(TMngList list) {
    QTreeWidget* view = ListView(list);
    const auto selected = view->selectedItems();
    // Deleting an item also takes it out of its tree. With nothing selected the list stays
    // unchanged.
    if (!selected.isEmpty()) delete selected.front();
}

// ---- control rules ------------------------------------------------------------------------

void TfrmRoomMng::PageChanged(int index) {
    if (index != userPage_) return;
    // The lists are emptied before the owner is asked for them, so entries from an earlier visit
    // do not linger among the new ones. This happens each time the page is entered.
    for (QTreeWidget* view : {lvManager, lvTmpManager, lvBlackUser, lvBlackIP}) view->clear();
    if (UserMngInfo) UserMngInfo();
}

void TfrmRoomMng::RoomTypeChanged(int type) { valMinMoney->setEnabled(MinMoneyEnabled(type)); }

void TfrmRoomMng::MicOpenChanged(int slot, bool open) {
    crb_Order[slot]->setEnabled(open);
    // Closing a microphone also clears its free state, so a later reopening starts with the box
    // unticked.
    if (!open) crb_Order[slot]->setChecked(false);
}

// ---- buttons ------------------------------------------------------------------------------

void TfrmRoomMng::BtnRoomInfoOKClick() {
    // OnApply is called without a record, so its handler has to fetch one through Settings(). That
    // must happen before close(), which leads to the deletion of this window.
    if (OnApply) OnApply();
    close();
}

void TfrmRoomMng::btnApplyClick() {
    if (OnApply) OnApply();
}

void TfrmRoomMng::btnSetFontClick() {
    TfrmFontSet dialog(this);
    dialog.SetStyle(welcomeStyle_);
    // The preview pairs the style being tried with the welcome text as it stands in the edit,
    // including changes not yet applied.
    dialog.FontPreview = [this](const std::string& style) {
        if (PreviewCallBack) PreviewCallBack(style, S(MemoRoomWelcome->toPlainText()));
    };
    // On cancel welcomeStyle_ keeps its former value, whatever was previewed in between.
    if (dialog.exec() != QDialog::Accepted) return;
    welcomeStyle_ = dialog.GetStyle();
    // The owner learns of the new style at once, and Settings also carries it with the next apply.
    if (ModifyWelcomeStyle) ModifyWelcomeStyle(welcomeStyle_);
}

// Every add and delete request leaves the window here. The lists are not changed at this point;
// the owner does that through AddListItem and RemoveSelectedListItem.
void TfrmRoomMng::Operate(int operation, const std::string& value) {
    if (OnUserOperate) OnUserOperate(operation, value);
}

void TfrmRoomMng::AskAndOperate(int operation, const QString& caption, QTreeWidget* list) {
    QString value;
    // Addresses need the masked dialog, which has its own title, so caption is used only for the
    // operations that ask for a user number.
    if (operation == mngop::kAddBlackIP) {
        TfrmAddBlackIP dialog(this);
        if (dialog.exec() != QDialog::Accepted) return;
        value = dialog.Value;
    } else {
        TfrmAddUser dialog(this);
        dialog.setWindowTitle(caption);
        if (dialog.exec() != QDialog::Accepted) return;
        value = dialog.Value;
    }
    // AddOperationValue sees the typed value and the captions already listed, and decides whether
    // there is something to send. An empty optional ends the request silently.
    const auto raised =
        AddOperationValue(operation, S(value), list ? Captions(list) : std::vector<std::string>{});
    if (raised) Operate(operation, *raised);
}

void TfrmRoomMng::OperateSelected(int operation, QTreeWidget* list) {
    const auto selected = list->selectedItems();
    if (selected.isEmpty()) return;
    // The first column identifies the entry: a user number, or the address in the address list.
    Operate(operation, S(selected.front()->text(0)));
}

void TfrmRoomMng::btnAddSubRoomClick() {
    // Vice owners are kept in a plain list widget and not in a tree, so there is no view to pass
    // and the check runs against an empty list.
    AskAndOperate(mngop::kAddViceOwner, QStringLiteral("添加副房主"), nullptr);
}

void TfrmRoomMng::btnDelSubRoomClick() {
    // Does the work of OperateSelected for the plain list widget, whose items have text but no
    // columns.
    const auto selected = lsbSubRoom->selectedItems();
    if (selected.isEmpty()) return;
    Operate(mngop::kDelViceOwner, S(selected.front()->text().trimmed()));
}

void TfrmRoomMng::btnAddMngClick() {
    AskAndOperate(mngop::kAddManager, QStringLiteral("添加管理员"), lvManager);
}
void TfrmRoomMng::btnDelMngClick() { OperateSelected(mngop::kDelManager, lvManager); }
void TfrmRoomMng::btnDelTmpMngClick() { OperateSelected(mngop::kDelTempManager, lvTmpManager); }
void TfrmRoomMng::btnAddBlackUserClick() {
    AskAndOperate(mngop::kAddBlackUser, QStringLiteral("添加黑名单"), lvBlackUser);
}
void TfrmRoomMng::btnDelBlackUserClick() { OperateSelected(mngop::kDelBlackUser, lvBlackUser); }
void TfrmRoomMng::btnAddBalckIPClick() {
    AskAndOperate(mngop::kAddBlackIP, QStringLiteral("添加黑IP"), lvBlackIP);
}
void TfrmRoomMng::btnDelBlackIPClick() { OperateSelected(mngop::kDelBlackIP, lvBlackIP); }

}  // namespace kal::room
