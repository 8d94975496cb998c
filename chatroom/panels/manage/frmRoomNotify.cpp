/*
 * Keeps a list of saved notices for a room and sends the notice in the memo. ShowDialog works out
 * the list's file from the user folder and room name and loads it, so those must be set before it
 * runs. From then on the list widget is the working copy: add, save and delete change it first,
 * then WriteList rewrites the file from all its rows. Sending bypasses the list and hands the
 * memo's text as HTML to OnSendNotice.
 */
#include "chatroom/panels/manage/frmRoomNotify.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "chatroom/hall/kalUtils.h"
#include "chatroom/panels/manage/TextLimit.h"
#include "chatroom/room/RoomNotice.h"
#include "platform/base/Folders.h"
#include "platform/ui/WindowPlacement.h"

namespace kal::room {

namespace {
constexpr int kMaxNoticeChars = 1000;
}  // namespace

TfrmRoomNotify::TfrmRoomNotify(QWidget* owner) : QWidget(owner, kManageWindowFlags) {
    setObjectName(QStringLiteral("TfrmRoomNotify"));
    // Closing frees the window, so a pointer held outside is dead once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("房间公告"));
    resize(454, 213);

    auto* bsknxpnl1 = new QGroupBox(QStringLiteral("已保存临时公告"), this);
    bsknxpnl1->setObjectName(QStringLiteral("bsknxpnl1"));
    bsknxpnl1->setFixedWidth(155);
    lst1 = new QListWidget(bsknxpnl1);
    lst1->setObjectName(QStringLiteral("lst1"));
    auto* panelLayout = new QVBoxLayout(bsknxpnl1);
    panelLayout->setContentsMargins(4, 4, 4, 4);
    panelLayout->addWidget(lst1);

    memoRoomNotify = new QPlainTextEdit(this);
    memoRoomNotify->setObjectName(QStringLiteral("memoRoomNotify"));
    memoRoomNotify->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoRoomNotify->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoRoomNotify->setLineWrapMode(QPlainTextEdit::NoWrap);
    LimitLength(memoRoomNotify, kMaxNoticeChars);

    auto button = [this](const QString& caption, const char* name) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btn_Del = button(QStringLiteral("删除"), "btn_Del");
    btn_Add = button(QStringLiteral("新增"), "btn_Add");
    btn_Save = button(QStringLiteral("保存"), "btn_Save");
    btn_Ok = button(QStringLiteral("发送"), "btn_Ok");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btn_Del);
    buttons->addWidget(btn_Add);
    buttons->addWidget(btn_Save);
    buttons->addStretch();
    buttons->addWidget(btn_Ok);
    auto* right = new QVBoxLayout;
    auto* label = new QLabel(QStringLiteral("公告内容："), this);
    label->setObjectName(QStringLiteral("Label1"));
    right->addWidget(label);
    right->addWidget(memoRoomNotify, 1);
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(bsknxpnl1);
    layout->addLayout(right, 1);

    connect(btn_Add, &QPushButton::clicked, this, &TfrmRoomNotify::btn_AddClick);
    connect(btn_Save, &QPushButton::clicked, this, &TfrmRoomNotify::btn_SaveClick);
    connect(btn_Del, &QPushButton::clicked, this, &TfrmRoomNotify::btn_DelClick);
    connect(btn_Ok, &QPushButton::clicked, this, &TfrmRoomNotify::btn_OkClick);
    connect(lst1, &QListWidget::itemDoubleClicked, this, &TfrmRoomNotify::lst1DblClick);
}

void TfrmRoomNotify::ShowDialog() {
    std::filesystem::path folder = UserFolder;
    if (folder.empty()) {
        try {
            // Used only when no UserFolder was set; a folder given by the caller wins and UserID
            // is then not looked at.
            folder = Folders::UserDir(UserID);
        } catch (const std::filesystem::filesystem_error&) {
            // No data folder: the list stays empty and a write will say so.
        }
    }
    fileName_.clear();
    // An empty fileName_ marks that there is no list file, whether the folder is missing or
    // NoticeFile returns no path. Loading is then skipped and WriteList fails.
    if (!folder.empty()) fileName_ = NoticeFile(folder, RoomName).value_or(std::filesystem::path());
    lst1->clear();
    if (!fileName_.empty()) {
        for (const std::string& notice : ReadNotices(fileName_))
            lst1->addItem(QString::fromStdString(notice));
    }
    PlaceOver(this, parentWidget());
    show();
    raise();
    activateWindow();
}

std::vector<std::string> TfrmRoomNotify::Entries() const {
    std::vector<std::string> entries;
    for (int i = 0; i < lst1->count(); ++i) entries.push_back(lst1->item(i)->text().toStdString());
    return entries;
}

// Returns true only when the file was written. The warning opens without blocking, so the caller
// gets false while the box is still showing; the change already made to the list widget is not
// undone.
bool TfrmRoomNotify::WriteList() {
    if (!fileName_.empty() && WriteNotices(fileName_, Entries())) return true;
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                QStringLiteral("无法保存公告列表。"), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return false;
}

namespace {
// The memo's text trimmed of blanks and control characters at both ends, with CR LF line ends.
QString TrimmedNotice(const QPlainTextEdit* memo) {
    const std::string text = memo->toPlainText().toStdString();
    QString trimmed = QString::fromStdString(std::string(TrimBlanks(text)));
    // The memo yields bare LF line ends, so each break grows by one character: "a\nb" has 3
    // characters and becomes "a\r\nb" with 4.
    trimmed.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return trimmed;
}
}  // namespace

void TfrmRoomNotify::btn_AddClick() {
    const QString text = TrimmedNotice(memoRoomNotify);
    if (text.isEmpty()) return;
    lst1->addItem(text);
    // The memo is cleared only after a successful write, so a failure leaves the typed text in
    // place.
    if (!WriteList()) return;
    memoRoomNotify->clear();
}

void TfrmRoomNotify::btn_SaveClick() {
    const QString text = TrimmedNotice(memoRoomNotify);
    QListWidgetItem* item = lst1->currentItem();
    // A list can have a current row that is not selected, so both are checked before a row is
    // overwritten.
    if (text.isEmpty() || item == nullptr || !item->isSelected()) return;
    item->setText(text);
    WriteList();
}

void TfrmRoomNotify::btn_DelClick() {
    QListWidgetItem* item = lst1->currentItem();
    if (item == nullptr || !item->isSelected()) return;
    // Deleting the item also takes it out of the list widget, so the write that follows no longer
    // includes it.
    delete item;
    WriteList();
}

// Replaces whatever the memo holds; the list row stays unchanged until saved.
void TfrmRoomNotify::lst1DblClick(QListWidgetItem* item) {
    if (item) memoRoomNotify->setPlainText(item->text());
}

void TfrmRoomNotify::btn_OkClick() {
    // Takes the memo's text untrimmed, and it need not have been added to the list.
    const std::string html = NoticeHtml(memoRoomNotify->toPlainText().toStdString());
    if (OnSendNotice) OnSendNotice(html);
    close();
}

}  // namespace kal::room
