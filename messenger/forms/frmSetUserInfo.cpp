/*
 * Lets the user edit the own profile, hot keys, sounds and state texts on stacked pages chosen
 * from a tree. BuildUi creates the widgets once, and FormShow fills them from OwnUser, UserCFG and
 * ChatCFG whenever the window is shown. On saving, SaveState takes a snapshot, DecideOK or
 * DecideApply turns it into an outcome, and Carry performs that outcome. Profile data goes to the
 * server and its answer comes back through ReportSaved, while client settings are written locally
 * under three change flags. The global hot keys are released on showing and registered again on
 * closing.
 */
#include "messenger/forms/frmSetUserInfo.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/forms/SoundThread.h"
#include "messenger/forms/frmChatIMParts.h"
#include "messenger/forms/frmSelectHead.h"
#include "messenger/forms/frmShowMessage.h"
#include "platform/media/SoundPlayer.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Skin.h"

namespace kal {

using namespace setuserinfo;

namespace {

// Holds a page's number on its tree node. The two category nodes carry no such value, and the
// click handler tells them apart by that.
constexpr int kPageRole = Qt::UserRole + 1;
// These numbers are row indexes of CmbxSound, so they have to follow the order in which
// BuildSoundPage adds the items.
constexpr int kSoundFriend = 0;  // CmbxSound: "好友消息"
constexpr int kSoundSystem = 1;  //           "系统消息"

// A maxLength of 0 leaves the line edit at Qt's own default limit.
QLineEdit* Box(QWidget* parent, const char* name, int maxLength = 0) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    if (maxLength > 0) box->setMaxLength(maxLength);
    return box;
}

QLineEdit* PasswordBox(QWidget* parent, const char* name) {
    QLineEdit* box = Box(parent, name, TfrmSetUserInfo::kPasswordLength);
    box->setEchoMode(QLineEdit::Password);
    return box;
}

// Returns the same pointer with its exact type, so that creating, naming and storing a widget fit
// into one expression.
template <typename T>
T* Named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

}  // namespace

TfrmSetUserInfo::TfrmSetUserInfo(TChatIMCore& core, Options options, QWidget* parent)
    : QWidget(parent, Qt::Window), core_(core), options_(std::move(options)) {
    setObjectName("TfrmSetUserInfo");
    setWindowTitle("个人设置");
    ApplySkin(this, "vo2008");
    // Needs options_ to be set already, because BuildHotKeyPage reads hotKeysAvailable. The boxes
    // stay without user data until FormShow runs.
    BuildUi();
}

TfrmSetUserInfo::~TfrmSetUserInfo() = default;

// --- building ------------------------------------------------------------------------------------

void TfrmSetUserInfo::BuildUi() {
    resize(520, 400);
    auto* outer = new QVBoxLayout(this);
    auto* middle = new QHBoxLayout;
    tvSetUserInfo = Named(new QTreeWidget(this), "tvSetUserInfo");
    tvSetUserInfo->setHeaderHidden(true);
    tvSetUserInfo->setFixedWidth(120);
    tvSetUserInfo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Has to exist before the first AddPageNode call, which inserts its panel here.
    pnlPages = Named(new QStackedWidget(this), "pnlPages");
    middle->addWidget(tvSetUserInfo);
    middle->addWidget(pnlPages, 1);
    outer->addLayout(middle, 1);
    outer->addWidget(BuildButtons());

    // The AddPageNode calls must follow ascending TPage values: QStackedWidget appends a widget
    // whose index lies beyond the current count, so a page added too early would end up under
    // another number than its node carries.
    auto* user = new QTreeWidgetItem(tvSetUserInfo, {"用户设置"});
    AddPageNode(user, "基本信息", TPage::BasicInfo, BuildBasicPage());
    AddPageNode(user, "联系方式", TPage::Contact, BuildContactPage());
    AddPageNode(user, "身份验证", TPage::Validation, BuildValidationPage());
    AddPageNode(user, "修改密码", TPage::Password, BuildPasswordPage());
    auto* system = new QTreeWidgetItem(tvSetUserInfo, {"系统设置"});
    AddPageNode(system, "热键设置", TPage::HotKey, BuildHotKeyPage());
    AddPageNode(system, "声音设置", TPage::Sound, BuildSoundPage());
    AddPageNode(system, "状态和回复", TPage::StateText, BuildStatePage());
    AddPageNode(system, "安全设置", TPage::Security, BuildSecurityPage());
    tvSetUserInfo->expandAll();
    // A click on a category finds no page number, the QVariant is invalid, and the current page
    // stays.
    connect(tvSetUserInfo, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const QVariant page = item->data(0, kPageRole);
        if (page.isValid()) pnlPages->setCurrentIndex(page.toInt());
    });
}

// Ties a node to its panel through one number: the node stores it as data and the stack uses it as
// the index. CurrentPage relies on the same number when it casts the index back to TPage.
QTreeWidgetItem* TfrmSetUserInfo::AddPageNode(QTreeWidgetItem* parent, const QString& text,
                                              TPage page, QWidget* panel) {
    auto* item = new QTreeWidgetItem(parent, {text});
    item->setData(0, kPageRole, static_cast<int>(page));
    pnlPages->insertWidget(static_cast<int>(page), panel);
    return item;
}

QWidget* TfrmSetUserInfo::BuildBasicPage() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    auto* form = new QFormLayout;
    edtUserID = Box(page, "edtUserID");
    // The number, the money and the score are for display: DetailsFromBoxes does not read these
    // three boxes back.
    edtUserID->setReadOnly(true);
    edtNickName = Box(page, "edtNickName");
    edtUserMoney = Box(page, "edtUserMoney");
    edtUserMoney->setReadOnly(true);
    edtUserScore = Box(page, "edtUserScore");
    edtUserScore->setReadOnly(true);
    cbbSex = Named(new QComboBox(page), "cbbSex");
    // The row is the value that is sent, 0 for the first entry and 1 for the second, so the order
    // matters to LoadFromOwnUser and DetailsFromBoxes.
    cbbSex->addItems({"男", "女"});
    edtAge = Box(page, "edtAge", kAgeDigits);
    // Digits only, so that an age always goes out as a number.
    edtAge->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("\\d{0,%1}").arg(kAgeDigits)), edtAge));
    form->addRow("用户号码", edtUserID);
    form->addRow("用户昵称", edtNickName);
    form->addRow("虚拟币", edtUserMoney);
    form->addRow("用户积分", edtUserScore);
    form->addRow("性别", cbbSex);
    form->addRow("年龄", edtAge);
    grid->addLayout(form, 0, 0);

    auto* head = new QVBoxLayout;
    ImgHead = Named(new QLabel(page), "ImgHead");
    ImgHead->setFixedSize(48, 48);
    ImgHead->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ImgHead->setFrameShape(QFrame::Box);
    btnChose = Named(new QPushButton("选择", page), "btnChose");
    head->addWidget(ImgHead, 0, Qt::AlignHCenter);
    head->addWidget(btnChose, 0, Qt::AlignHCenter);
    head->addStretch();
    grid->addLayout(head, 0, 1);
    connect(btnChose, &QPushButton::clicked, this, &TfrmSetUserInfo::ChooseHead);

    grid->addWidget(new QLabel("个人说明", page), 1, 0, 1, 2);
    memNote = Named(new QPlainTextEdit(page), "memNote");
    // QPlainTextEdit has no length limit of its own, so the text is cut after each change. Typing,
    // pasting and the loading of a stored note all pass through here.
    connect(memNote, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = memNote->toPlainText();
        if (text.size() <= kNoteLength) return;
        // Without the blocker, setPlainText would emit textChanged and enter this handler again.
        const QSignalBlocker block(memNote);
        memNote->setPlainText(text.left(kNoteLength));
        // setPlainText puts the cursor at the start; moving it to the end lets the user go on from
        // there.
        memNote->moveCursor(QTextCursor::End);
    });
    grid->addWidget(memNote, 2, 0, 1, 2);
    return page;
}

// The boxes of this page set no length limit. LoadFromOwnUser fills them, and DetailsFromBoxes
// reads all six back as typed.
QWidget* TfrmSetUserInfo::BuildContactPage() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    edtCountry = Box(page, "edtCountry");
    edtProvince = Box(page, "edtProvince");
    edtPhone = Box(page, "edtPhone");
    edtMobile = Box(page, "edtMobile");
    edtEmail = Box(page, "edtEmail");
    edtQQ = Box(page, "edtQQ");
    form->addRow("国家", edtCountry);
    form->addRow("省份", edtProvince);
    form->addRow("电话", edtPhone);
    form->addRow("手机", edtMobile);
    form->addRow("电子邮件", edtEmail);
    form->addRow("QQ", edtQQ);
    return page;
}

QWidget* TfrmSetUserInfo::BuildValidationPage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    // The three buttons share one parent, which makes them exclusive. From top to bottom they
    // stand for FriendRequestMode 0, 1 and 2.
    crbAnyWhere = Named(new QRadioButton("允许任何人把我加为好友", page), "crbAnyWhere");
    crbMustVaildate =
        Named(new QRadioButton("需要身份认证才能把我加为好友", page), "crbMustVaildate");
    crbNoBody = Named(new QRadioButton("不允许任何人把我加为好友", page), "crbNoBody");
    v->addWidget(crbAnyWhere);
    v->addWidget(crbMustVaildate);
    v->addWidget(crbNoBody);
    v->addStretch();
    return page;
}

QWidget* TfrmSetUserInfo::BuildPasswordPage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    // The login and the exchange password change alike: the old one, the new one twice.
    const auto passwords = [page](const QString& title, const char* oldName, QLineEdit*& oldBox,
                                  const char* newName, QLineEdit*& newBox, const char* confirmName,
                                  QLineEdit*& confirmBox) {
        auto* group = new QGroupBox(title, page);
        auto* form = new QFormLayout(group);
        // The box parameters are references to the member pointers, so one call of the lambda sets
        // three members of the form.
        oldBox = PasswordBox(group, oldName);
        newBox = PasswordBox(group, newName);
        confirmBox = PasswordBox(group, confirmName);
        form->addRow("旧密码", oldBox);
        form->addRow("新密码", newBox);
        form->addRow("确认新密码", confirmBox);
        return group;
    };
    auto* login = passwords("登录密码", "edtOldPwd", edtOldPwd, "edtNewPwd", edtNewPwd,
                            "edtConfirmPwd", edtConfirmPwd);
    auto* exchange =
        passwords("交易密码", "edtOldExchangePwd", edtOldExchangePwd, "edtNewExchangePwd",
                  edtNewExchangePwd, "edtConfirmExchangePwd", edtConfirmExchangePwd);
    auto* safety = new QGroupBox("密码安全", page);
    auto* safetyRow = new QHBoxLayout(safety);
    Label13 = Named(new QLabel("<a href=\"upPassWord\">修改密码</a>", safety), "Label13");
    // openExternalLinks is left off, its default, so a click arrives as linkActivated instead of
    // being opened by the label itself.
    Label13->setTextFormat(Qt::RichText);
    Label13->setCursor(Qt::PointingHandCursor);
    // The link target is ours; the address comes from the configuration.
    connect(Label13, &QLabel::linkActivated, this, [this] { OpenPasswordPage(); });
    safetyRow->addWidget(Label13);
    safetyRow->addStretch();
    v->addWidget(login);
    v->addWidget(exchange);
    v->addWidget(safety);
    v->addStretch();
    return page;
}

QWidget* TfrmSetUserInfo::BuildHotKeyPage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    // Builds one hot key group and stores its widgets in the members passed by reference. The
    // captures by reference are fine because the lambda runs within this function alone.
    const auto group = [&](const QString& title, const char* defaultText, const char* defaultName,
                           const char* ownName, const char* boxName, QRadioButton*& defaultButton,
                           QRadioButton*& ownButton, QLineEdit*& box) {
        auto* g = new QGroupBox(title, page);
        auto* grid = new QGridLayout(g);
        // Both buttons are children of their own group box, so the choice for messages and the
        // choice for screenshots do not switch each other off.
        defaultButton = Named(new QRadioButton(defaultText, g), defaultName);
        ownButton = Named(new QRadioButton("使用热键", g), ownName);
        box = Box(g, boxName);
        // The box shows what the key handler wrote: no pasting, dropping or composed text.
        box->setContextMenuPolicy(Qt::NoContextMenu);
        box->setAcceptDrops(false);
        box->setAttribute(Qt::WA_InputMethodEnabled, false);
        // box refers to edtMsgHot or edtScrHot, so the member is already set when the filter
        // starts comparing the watched object with it.
        box->installEventFilter(this);
        grid->addWidget(defaultButton, 0, 0, 1, 2);
        grid->addWidget(ownButton, 1, 0);
        grid->addWidget(box, 1, 1);
        v->addWidget(g);
        return g;
    };
    QGroupBox* msg = group("提取消息", "默认热键  Ctrl + U", "RadioButton1", "RadioButton2",
                           "edtMsgHot", RadioButton1, RadioButton2, edtMsgHot);
    QGroupBox* scr = group("屏幕截图", "默认热键  Ctrl + Q", "RadioButton3", "RadioButton4",
                           "edtScrHot", RadioButton3, RadioButton4, edtScrHot);
    // clicked comes from the user, not from setChecked, so ShowHotKeys can set the buttons without
    // writing to UserCFG or marking a change.
    connect(RadioButton1, &QRadioButton::clicked, this, [this] { DefaultHotKeyClicked(true); });
    connect(RadioButton3, &QRadioButton::clicked, this, [this] { DefaultHotKeyClicked(false); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { OwnHotKeyClicked(true); });
    connect(RadioButton4, &QRadioButton::clicked, this, [this] { OwnHotKeyClicked(false); });

    lblNoHotKeys = Named(new QLabel("此桌面不支持全局热键，热键无法使用。", page), "lblNoHotKeys");
    lblNoHotKeys->setWordWrap(true);
    v->addWidget(lblNoHotKeys);
    v->addStretch();
    // Where nothing can grab a key system-wide, a setting would promise what cannot happen.
    msg->setEnabled(options_.hotKeysAvailable);
    scr->setEnabled(options_.hotKeysAvailable);
    lblNoHotKeys->setVisible(!options_.hotKeysAvailable);
    return page;
}

QWidget* TfrmSetUserInfo::BuildSoundPage() {
    auto* page = new QWidget(this);
    auto* grid = new QGridLayout(page);
    CheckOpenSound = Named(new QCheckBox("开启声音", page), "CheckOpenSound");
    CmbxSound = Named(new QComboBox(page), "CmbxSound");
    // Added before the connect below: the first item moves the index from -1 to 0, and
    // SoundKindChanged would then use edtSoundFile before it has been created.
    CmbxSound->addItems({"好友消息", "系统消息"});
    edtSoundFile = Box(page, "edtSoundFile");
    edtSoundFile->setReadOnly(true);
    btnTestSound = Named(new QPushButton("试听", page), "btnTestSound");
    btnBrowseSound = Named(new QPushButton("浏览", page), "btnBrowseSound");
    grid->addWidget(CheckOpenSound, 0, 0, 1, 3);
    grid->addWidget(new QLabel("声音类型", page), 1, 0);
    grid->addWidget(CmbxSound, 1, 1, 1, 2);
    grid->addWidget(new QLabel("声音文件", page), 2, 0);
    grid->addWidget(edtSoundFile, 2, 1, 1, 2);
    grid->addWidget(btnTestSound, 3, 1);
    grid->addWidget(btnBrowseSound, 3, 2);
    grid->setRowStretch(4, 1);
    // As with the hot keys, clicked leaves out the setChecked call in ShowSounds, so loading the
    // settings does not count as a change.
    connect(CheckOpenSound, &QCheckBox::clicked, this, [this] { soundChanged_ = true; });
    connect(CmbxSound, &QComboBox::currentIndexChanged, this, &TfrmSetUserInfo::SoundKindChanged);
    connect(btnTestSound, &QPushButton::clicked, this, &TfrmSetUserInfo::TestSound);
    connect(btnBrowseSound, &QPushButton::clicked, this, &TfrmSetUserInfo::BrowseSound);
    return page;
}

QWidget* TfrmSetUserInfo::BuildStatePage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* g = new QGroupBox("状态信息列表", page);
    auto* h = new QHBoxLayout(g);
    StateMessageList = Named(new QListWidget(g), "StateMessageList");
    auto* buttons = new QVBoxLayout;
    btnAddState = Named(new QPushButton("添加", g), "btnAddState");
    btnEditState = Named(new QPushButton("修改", g), "btnEditState");
    btnDeleteState = Named(new QPushButton("删除", g), "btnDeleteState");
    buttons->addWidget(btnAddState);
    buttons->addWidget(btnEditState);
    buttons->addWidget(btnDeleteState);
    buttons->addStretch();
    h->addWidget(StateMessageList, 1);
    h->addLayout(buttons);
    v->addWidget(g);
    connect(StateMessageList, &QListWidget::currentRowChanged, this,
            &TfrmSetUserInfo::UpdateStateButtons);
    // A row of -1 asks for a new text; a row from the list asks to replace that one.
    connect(btnAddState, &QPushButton::clicked, this, [this] { AskStateText(-1); });
    connect(btnEditState, &QPushButton::clicked, this,
            [this] { AskStateText(StateMessageList->currentRow()); });
    connect(btnDeleteState, &QPushButton::clicked, this, &TfrmSetUserInfo::DeleteStateText);
    return page;
}

QWidget* TfrmSetUserInfo::BuildSecurityPage() {
    auto* page = new QWidget(this);
    auto* v = new QVBoxLayout(page);
    auto* g = new QGroupBox("帐号绑定", page);
    auto* h = new QHBoxLayout(g);
    RBLimitLogin = Named(new QCheckBox("限制本机登录", g), "RBLimitLogin");
    h->addWidget(RBLimitLogin);
    h->addWidget(new QLabel("（会员免费）", g));
    h->addStretch();
    v->addWidget(g);
    v->addStretch();
    // Connected to clicked, so the charge notice does not appear when LoadFromOwnUser sets the
    // box.
    connect(RBLimitLogin, &QCheckBox::clicked, this, &TfrmSetUserInfo::LimitLoginClicked);
    return page;
}

QWidget* TfrmSetUserInfo::BuildButtons() {
    auto* bar = new QWidget(this);
    auto* h = new QHBoxLayout(bar);
    h->setContentsMargins(0, 0, 0, 0);
    lblTip = Named(new QLabel(bar), "lblTip");
    btnOK = Named(new QPushButton("确认", bar), "btnOK");
    btnCancel = Named(new QPushButton("取消", bar), "btnCancel");
    btnApply = Named(new QPushButton("应用", bar), "btnApply");
    h->addWidget(lblTip, 1);
    h->addWidget(btnOK);
    h->addWidget(btnCancel);
    h->addWidget(btnApply);
    connect(btnOK, &QPushButton::clicked, this, &TfrmSetUserInfo::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(btnApply, &QPushButton::clicked, this, &TfrmSetUserInfo::btnApplyClick);
    return bar;
}

// --- showing and closing -------------------------------------------------------------------------

void TfrmSetUserInfo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormShow();
}

void TfrmSetUserInfo::FormShow() {
    lblTip->clear();
    // A save from this button may have left it disabled, and ReportSaved takes that state as a
    // request to close. A fresh show has to start without it.
    btnOK->setEnabled(true);
    QTreeWidgetItem* first = tvSetUserInfo->topLevelItem(0);
    first->setExpanded(true);
    tvSetUserInfo->setCurrentItem(first->child(0));
    // Needed beside setCurrentItem, because the pages follow itemClicked, which a selection made
    // by code does not emit.
    SelectPage(TPage::BasicInfo);
    LoadFromOwnUser();
    ShowHotKeys();
    ShowSounds();
    ShowStateMessages();
    // Released while the window is open, so that the combinations can be typed here.
    core_.UserCFG.UnregisterMsgHotKey();
    core_.UserCFG.UnregisterScrHotKey();
}

// The counterpart to the release in FormShow. Confirming, cancelling and the answer to a save all
// end in close(), so they all pass here. By now UserCFG holds any combination typed in the
// meantime.
void TfrmSetUserInfo::closeEvent(QCloseEvent* event) {
    core_.UserCFG.RegisterMsgHotKey();
    core_.UserCFG.RegisterScrHotKey();
    QWidget::closeEvent(event);
}

TfrmSetUserInfo::TPage TfrmSetUserInfo::CurrentPage() const {
    // The cast holds because BuildUi inserted each panel at the index of its TPage value.
    return static_cast<TPage>(pnlPages->currentIndex());
}

void TfrmSetUserInfo::SelectPage(TPage page) { pnlPages->setCurrentIndex(static_cast<int>(page)); }

void TfrmSetUserInfo::LoadFromOwnUser() {
    const TUserRecord& own = core_.OwnUser;
    edtUserID->setText(QString::number(own.UserID));
    edtNickName->setText(Q(StripTags(own.NickName)));
    edtUserScore->setText(QString::number(own.UserScore));
    edtUserMoney->setText(QString::number(own.CoinBalance));
    // A value the combo does not know still leaves a choice, so that 10066 carries one.
    cbbSex->setCurrentIndex(own.Sex == 1 ? 1 : 0);
    // An age that does not fit the box (65535 stands for none) shows as none.
    const QString age = QString::number(own.Age);
    edtAge->setText(age.size() <= kAgeDigits ? age : QString());
    // A stored note longer than kNoteLength is cut at once by the textChanged handler of
    // BuildBasicPage.
    memNote->setPlainText(Q(own.Note));
    edtCountry->setText(Q(own.Country));
    edtProvince->setText(Q(own.Province));
    edtPhone->setText(Q(own.Phone));
    edtMobile->setText(Q(own.Mobile));
    edtEmail->setText(Q(own.Email));
    edtQQ->setText(Q(own.QQ));
    // The array index is the request mode: 1 checks crbMustVaildate, and a value above 2, such as
    // 7, falls back to entry 0, crbAnyWhere.
    QRadioButton* modes[] = {crbAnyWhere, crbMustVaildate, crbNoBody};
    modes[own.FriendRequestMode <= 2 ? own.FriendRequestMode : 0]->setChecked(true);
    RBLimitLogin->setChecked(own.LimitLogin != 0);
    // Set before DrawHead, which draws from headId_ and not from OwnUser. From here on headId_ is
    // the working copy that ChooseHead may change.
    headId_ = own.HeadID;
    DrawHead();
}

// Starts from an empty record and sets just the fields the user can edit; the others, such as
// UserID and the balances, keep what TUserRecord gives them. OwnUser itself is not touched.
TUserRecord TfrmSetUserInfo::DetailsFromBoxes() const {
    TUserRecord d;
    d.NickName = S(edtNickName->text());
    d.HeadID = headId_;
    d.Sex = static_cast<std::uint16_t>(cbbSex->currentIndex() == 1 ? 1 : 0);
    d.Age = AgeFromText(edtAge->text());
    d.Country = S(edtCountry->text());
    d.Province = S(edtProvince->text());
    d.Phone = S(edtPhone->text());
    d.Mobile = S(edtMobile->text());
    d.Email = S(edtEmail->text());
    d.QQ = S(edtQQ->text());
    d.Note = S(memNote->toPlainText());
    // The reverse of the array in LoadFromOwnUser: crbNoBody gives 2, crbMustVaildate gives 1, and
    // anything else gives 0.
    d.FriendRequestMode = crbNoBody->isChecked() ? 2 : crbMustVaildate->isChecked() ? 1 : 0;
    return d;
}

// --- the head picture ----------------------------------------------------------------------------

void TfrmSetUserInfo::DrawHead() { ImgHead->setPixmap(HeadPicture40(headId_)); }

void TfrmSetUserInfo::ChooseHead() {
    // The callback may come after this window has been destroyed. QPointer turns null in that
    // case, where a captured this would dangle.
    TfrmSelectHead::Open(QCursor::pos(), [self = QPointer(this)](int headId) {
        if (!self) return;
        // Changes the working copy and the picture alone; the new head goes to the server when
        // DetailsFromBoxes is next sent.
        self->headId_ = static_cast<std::uint16_t>(headId);
        self->DrawHead();
    });
}

// --- "确认" and "应用" ---------------------------------------------------------------------------

TSaveState TfrmSetUserInfo::SaveState() const {
    const TUserRecord& own = core_.OwnUser;
    // A snapshot of plain values, so that DecideOK and DecideApply can choose without touching
    // widgets or the core. Designated initialisers must keep the order in which TSaveState
    // declares its members.
    return {.Page = CurrentPage(),
            .LoggedIn = own.IsLoggedIn(),
            .LimitChecked = RBLimitLogin->isChecked(),
            .OwnLimitFlag = own.LimitLogin != 0,
            .MachineCode = Q(own.MachineCode)};
}

// Carry comes first because it still reads the widgets; closing is the last step.
void TfrmSetUserInfo::btnOKClick() {
    const TSaveOutcome outcome = DecideOK(SaveState());
    Carry(outcome);
    // The disabled button also serves as a mark: ReportSaved sees it when the answer arrives and
    // then closes the window.
    if (outcome.DisableOK) btnOK->setEnabled(false);
    if (outcome.Close) close();
}

// Takes the same path as btnOKClick but ignores DisableOK and Close, so the window stays open.
void TfrmSetUserInfo::btnApplyClick() { Carry(DecideApply(SaveState())); }

void TfrmSetUserInfo::Carry(const TSaveOutcome& outcome) {
    // Set in every case, so an outcome with an empty tip clears the one from an earlier save.
    lblTip->setText(outcome.Tip);
    if (outcome.SaveClientSettings) SaveClientSettings();
    // Sends the state of the check box, so the same command serves for binding and for releasing.
    if (outcome.SendLimitLogin) core_.Sender.SendCmdLimitLogin(RBLimitLogin->isChecked());
    if (outcome.SendDetails) core_.Sender.SendCmdOwnDetails(DetailsFromBoxes());
}

void TfrmSetUserInfo::SaveClientSettings() {
    TUserConfig& cfg = core_.UserCFG;
    // Sound choices wait in the form's own members until this point; a choice that is not saved
    // does not reach UserCFG.
    if (soundChanged_) {
        cfg.SoundOpen = CheckOpenSound->isChecked();
        cfg.MsgSound = S(msgSound_);
        cfg.SysSound = S(sysSound_);
        cfg.Save();
        soundChanged_ = false;
    }
    // Unlike the sounds, the hot keys are in UserCFG from the moment they are typed or clicked.
    // What remains is to write them out.
    if (hotKeyChanged_) {
        cfg.Save();
        hotKeyChanged_ = false;
    }
    if (stateChanged_) {
        SaveStateMessages();
        stateChanged_ = false;
    }
}

void TfrmSetUserInfo::SaveStateMessages() {
    std::vector<std::string> own;
    // The built-in texts come first in the list and are not stored as the user's own. With 3
    // built-in rows and 5 rows in all, rows 3 and 4 are saved; with no own rows an empty list
    // replaces the old one.
    for (int i = builtInStates_; i < StateMessageList->count(); ++i)
        own.push_back(S(StateMessageList->item(i)->text()));
    core_.UserCFG.StateMessages = std::move(own);
    core_.UserCFG.Save();
    // Emitted after Save, so a receiver finds the new texts already in UserCFG.
    emit StateMessagesSaved();
}

void TfrmSetUserInfo::ReportSaved(const QString& tip) {
    // The answer arrives some time after the click, when another window may cover this one.
    raise();
    activateWindow();
    lblTip->setText(tip);
    // A disabled "确认" means the save came from it: the answer ends the window.
    if (!btnOK->isEnabled())
        close();
    else if (!btnApply->isEnabled())
        btnApply->setEnabled(true);
}

void TfrmSetUserInfo::DetailsSaved(const QString& tip) { ReportSaved(tip); }

// The engine has saved the own row of the history store already.
void TfrmSetUserInfo::PasswordChanged(const QString& tip) { ReportSaved(tip); }

// Changes the tip alone: the window is neither raised nor closed, and the buttons keep their
// state.
void TfrmSetUserInfo::ShowTip(const QString& tip) { lblTip->setText(tip); }

// --- the password page and the binding -----------------------------------------------------------

void TfrmSetUserInfo::OpenPasswordPage() {
    // Only a web page leaves the program; any other address in the configuration is ignored.
    const QUrl url(Q(core_.ChatCFG.upPassWord));
    if (chatim::IsHttpUrl(url)) QDesktopServices::openUrl(url);
}

// Merely warns. The flag goes out later, when Carry sends the limit command.
void TfrmSetUserInfo::LimitLoginClicked(bool checked) {
    const TUserRecord& own = core_.OwnUser;
    // Shown when the limit is being switched on, is not yet in force for the account and UserType
    // is below 2: a UserType of 1 gets the notice, a UserType of 2 does not.
    if (checked && own.LimitLogin == 0 && own.UserType < 2)
        TfrmShowMessage::ShowMessageBox("限制本机登陆将扣取一定数量的金币！", true);
}

// --- hot keys ------------------------------------------------------------------------------------

void TfrmSetUserInfo::ShowHotKeys() {
    const TUserConfig& cfg = core_.UserCFG;
    edtMsgHot->setText(Q(cfg.MsgHotKeyText()));
    edtScrHot->setText(Q(cfg.ScrHotKeyText()));
    // A true MsgHotType or ScrHotType means the default key. Within an exclusive pair, unchecking
    // the checked button has no effect, but checking the other one clears it, so each pair ends up
    // right whichever value comes first.
    RadioButton1->setChecked(cfg.MsgHotType);
    RadioButton2->setChecked(!cfg.MsgHotType);
    RadioButton3->setChecked(cfg.ScrHotType);
    RadioButton4->setChecked(!cfg.ScrHotType);
    // A combination can be typed only while the user's own key is chosen.
    edtMsgHot->setEnabled(!cfg.MsgHotType);
    edtScrHot->setEnabled(!cfg.ScrHotType);
}

// Puts the default key into UserCFG at once. The box is disabled but keeps the text it showed.
void TfrmSetUserInfo::DefaultHotKeyClicked(bool message) {
    TUserConfig& cfg = core_.UserCFG;
    if (message) {
        edtMsgHot->setEnabled(false);
        cfg.SetMsgHotKey(kDefaultMsgHotKey);
        cfg.MsgHotType = true;
    } else {
        edtScrHot->setEnabled(false);
        cfg.SetScrHotKey(kDefaultScrHotKey);
        cfg.ScrHotType = true;
    }
    hotKeyChanged_ = true;
}

// Opens the box for typing and leaves the stored key as it is; HotKeyPressed replaces it when a
// usable combination is typed.
void TfrmSetUserInfo::OwnHotKeyClicked(bool message) {
    (message ? edtMsgHot : edtScrHot)->setEnabled(true);
    (message ? core_.UserCFG.MsgHotType : core_.UserCFG.ScrHotType) = false;
    hotKeyChanged_ = true;
}

// Sees the events of the two key boxes before they do. Returning true swallows an event, returning
// false lets the box handle it as usual.
bool TfrmSetUserInfo::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (!box || (box != edtMsgHot && box != edtScrHot)) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Combinations that would be shortcuts elsewhere come to the box as keys.
            event->accept();
            return true;
        case QEvent::KeyPress: {
            const auto* key = static_cast<const QKeyEvent*>(event);
            // Tab still moves the focus on.
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
            // HotKeyPressed returns true in each case, so the line edit does not insert the typed
            // character itself.
            return HotKeyPressed(box, *key);
        }
        // Composed text would reach the box without a key press, so it is swallowed here too.
        case QEvent::InputMethod:
            return true;
        default:
            return false;
    }
}

bool TfrmSetUserInfo::HotKeyPressed(QLineEdit* box, const QKeyEvent& key) {
    const std::optional<THotKeyTyped> typed = TypedHotKey(key.modifiers(), key.key());
    // A press that gives no combination is still swallowed, so the box and the stored key stay as
    // they were.
    if (!typed) return true;
    box->setText(typed->Text);
    TUserConfig& cfg = core_.UserCFG;
    // eventFilter lets just the two key boxes through, so the other branch can only be edtScrHot.
    // The box shows Text, while the configuration takes CodeText.
    if (box == edtMsgHot)
        cfg.SetMsgHotKey(S(typed->CodeText));
    else
        cfg.SetScrHotKey(S(typed->CodeText));
    hotKeyChanged_ = true;
    return true;
}

// --- sounds --------------------------------------------------------------------------------------

void TfrmSetUserInfo::ShowSounds() {
    const TUserConfig& cfg = core_.UserCFG;
    // Working copies of both paths, so that switching between the kinds keeps a file chosen for
    // the other one.
    msgSound_ = Q(cfg.MsgSound);
    sysSound_ = Q(cfg.SysSound);
    CheckOpenSound->setChecked(cfg.SoundOpen);
    // setCurrentIndex emits its signal only if the index changes. With the signal blocked, the
    // direct call below refreshes the file box exactly once in either case.
    const QSignalBlocker block(CmbxSound);
    CmbxSound->setCurrentIndex(kSoundFriend);
    SoundKindChanged(kSoundFriend);
}

// Returns a reference because BrowseSound assigns through it. Any kind other than kSoundSystem,
// even the -1 of a combo without a choice, gives the friend sound.
QString& TfrmSetUserInfo::SoundOfKind(int kind) {
    return kind == kSoundSystem ? sysSound_ : msgSound_;
}

void TfrmSetUserInfo::SoundKindChanged(int kind) { ShowSoundFile(SoundOfKind(kind)); }

// The box is narrow: it shows the file's name, and its whole path as the tool tip.
void TfrmSetUserInfo::ShowSoundFile(const QString& path) {
    // For "/sounds/ring.wav" the box shows "ring.wav" and the tool tip gives the whole path with
    // the platform's separators.
    edtSoundFile->setText(QFileInfo(path).fileName());
    edtSoundFile->setToolTip(QDir::toNativeSeparators(path));
    // Brings the start of a long name into view instead of its end.
    edtSoundFile->setCursorPosition(0);
}

void TfrmSetUserInfo::BrowseSound() {
    const QString title = "选择声音文件";
    const QString start = SoundOfKind(CmbxSound->currentIndex());
    // A chooser passed in the options takes the place of Qt's file dialog.
    const QString file = options_.chooseSoundFile
                             ? options_.chooseSoundFile(this, title, start)
                             : QFileDialog::getOpenFileName(this, title, start, SoundFileFilter());
    // An empty name means the dialog was cancelled; the earlier file stays and nothing is marked
    // as changed.
    if (file.isEmpty()) return;
    SoundOfKind(CmbxSound->currentIndex()) = file;
    ShowSoundFile(file);
    soundChanged_ = true;
}

// Plays from the working copies, so a file just chosen can be heard before it is saved.
void TfrmSetUserInfo::TestSound() {
    // The test has a player of its own, so that it never waits behind a notification sound.
    if (!soundTest_) {
        soundTest_ =
            options_.makeSoundTest ? options_.makeSoundTest() : std::make_unique<TSoundThread>();
    }
    // A test not yet started is not queued twice. The path goes over whole, blanks and all.
    if (soundTest_->Pending() == 0) soundTest_->Enqueue(SoundOfKind(CmbxSound->currentIndex()));
}

// --- state texts ---------------------------------------------------------------------------------

void TfrmSetUserInfo::ShowStateMessages() {
    StateMessageList->clear();
    const std::vector<std::string>& texts = core_.ChatCFG.StateMessages;
    // The first entries of the list are the built-in ones; min covers a configuration that holds
    // fewer of them than the constant says.
    const std::size_t builtIn =
        std::min(texts.size(), static_cast<std::size_t>(TkalChatCFG::kBuiltInStateMessages));
    builtInStates_ = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // A blank entry of Config.ini is no text to show.
        if (texts[i].empty()) continue;
        StateMessageList->addItem(Q(texts[i]));
        // Counts the rows really shown, not the entries read. If one built-in entry is blank, the
        // user's own texts start one row earlier, and the other methods compare rows with this
        // count.
        if (i < builtIn) ++builtInStates_;
    }
    // Clearing the list may have updated the buttons while the count was out of date, so they are
    // set again at the end.
    UpdateStateButtons();
}

void TfrmSetUserInfo::UpdateStateButtons() {
    // With 3 built-in rows, row 2 disables both buttons and row 3 enables them. A list without a
    // current row reports -1, which is below any count, so they are disabled then too.
    const bool own = StateMessageList->currentRow() >= builtInStates_;
    btnEditState->setEnabled(own);
    btnDeleteState->setEnabled(own);
}

void TfrmSetUserInfo::AskStateText(int replace) {
    QInputDialog dialog(this);
    dialog.setObjectName("dlgStateText");
    dialog.setWindowTitle("状态信息设置");
    dialog.setLabelText("文字内容(超过15个字符会自动截断)");
    if (replace >= 0) dialog.setTextValue(StateMessageList->item(replace)->text());
    // exec blocks until the user answers, so the dialog can live on the stack. Cancelling leaves
    // the list alone.
    if (dialog.exec() != QDialog::Accepted) return;
    // Cut before the checks, so that the empty test and the search for duplicates see the text
    // that would be stored, not the longer one typed.
    const QString text = CutStateText(dialog.textValue());
    if (text.isEmpty()) return;
    if (!StateMessageList->findItems(text, Qt::MatchExactly).isEmpty()) {
        TfrmShowMessage::ShowMessageBox("已存在相同的状态信息！", true);
        return;
    }
    if (replace >= 0)
        StateMessageList->item(replace)->setText(text);
    else
        StateMessageList->addItem(text);
    // So far the new text is in the list widget alone; SaveStateMessages collects it from there on
    // the next save.
    stateChanged_ = true;
}

void TfrmSetUserInfo::DeleteStateText() {
    const int row = StateMessageList->currentRow();
    // Also covers the -1 of an empty selection, since the count is never negative.
    if (row < builtInStates_) return;
    // takeItem removes the item from the list and hands over its ownership, so it has to be
    // deleted here.
    delete StateMessageList->takeItem(row);
    // Selects the last row left: of rows 0 to 4, deleting row 4 leaves a count of 4 and selects
    // row 3. An empty list gives -1, which selects nothing.
    StateMessageList->setCurrentRow(StateMessageList->count() - 1);
    // Called directly, because no signal comes if the row selected above was already the current
    // one.
    UpdateStateButtons();
    stateChanged_ = true;
}

}  // namespace kal
