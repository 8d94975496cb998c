#pragma once

#include <QFrame>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include "messenger/chat/kalWBView.h"
#include "messenger/core/DateTime.h"
#include "messenger/core/SessionAnswers.h"

class QToolButton;

namespace kal {

class HtmlEdit;
class TfrmSelectEmotion;
class TfrmSelectEmotion3D;

// The input part of every chat window (one-to-one, temporary, multi-person, crowd): a tool
// strip above the message editor, bound to the window's transcript.
//
// Tool buttons (objectName, tool image index, hint, click):
//   ToolBtn0  0  "选择字体"      the editor's font dialog
//   ToolBtn1  1  "选择表情"      the emoticon picker (TfrmSelectEmotion)
//   ToolBtn2  2  "选择3D表情"    the 3D emoticon picker (TfrmSelectEmotion3D)
//   ToolBtn3  3  "选择魔法表情"  OnSelectFlash (the windows open their magic emotion picker)
//   ToolBtn4  4  "截屏"          OnCopyScreen
// Keys in the editor: Enter (with or without Shift) sends, Ctrl+Enter breaks the line.
//
// How a window uses it:
//   auto* panel = new TkalChatMngSingle(form);       // at the bottom of the form
//   panel->SetkalWBView(transcript);                  // the form's TkalWBView
//   panel->OnSendChat = ...; panel->OnValidatePrice = ...;
//   panel->OnSelectFlash = ...; panel->OnCopyScreen = ...;
//   panel->Init(ownId, StripTags(ownNick), 2, programFolder + "Picture/", "",
//               core.Emotions, core.Emotion3DPrices, hidden);   // hidden: {} / {2,3,4} / {4}
//   Enter in the editor: the message is shown in the transcript and raised with OnSendChat.
//   The window's own "发送" button: GetChatText, then the window shows and sends the message.
//   Opening the window and after "发送": FocusEditor().
//   Received messages: AddChatMessage; notices: AddTip; own HTML blocks: GetWBView().
//
// The editor and the transcript take their pictures from <program folder>Picture/ (taken when
// the panel is created: Folders::ProgramDir()), whatever folder Init is given.
class TkalChatMngSingle : public QFrame {
    Q_OBJECT
public:
    explicit TkalChatMngSingle(QWidget* parent = nullptr);
    ~TkalChatMngSingle() override;

    // The own nickname: heading of the own messages, passed with OnSendChat.
    QString NickName;
    // The picture folder given to Init; stored only.
    QString PathRes;
    // Background picture of the transcript page; empty for none.
    QString URLBackGrnd;
    // The own user id.
    int UserID = 0;

    // The screen-copy button was clicked (sender: the button).
    std::function<void(QObject* sender)> OnCopyScreen;
    // The magic emotion button was clicked (sender: the button).
    std::function<void(QObject* sender)> OnSelectFlash;
    // A message was entered with Enter and has been shown in the transcript: the panel, the own
    // id, the own nickname, the message HTML ("<FONT STYLE=\"<font style>\">  <text></FONT>"),
    // whether its 3D emoticons were shown, the total price of its 3D emoticons.
    std::function<void(TkalChatMngSingle* sender, int userId, const QString& nickName,
                       const QString& html, bool allowEmotion3D, int totalPrice)>
        OnSendChat;
    // Asked before an entered message is shown: may its 3D emoticons (total price) be shown?
    // Unset: they are not shown (the message and its price are still raised).
    std::function<bool(TkalChatMngSingle* sender, int userId, int totalPrice)> OnValidatePrice;

    // The transcript of the window (not owned).
    void SetkalWBView(TkalWBView* view) { view_ = view; }
    TkalWBView* kalWBView() const { return view_; }
    TkalWBView* GetWBView() const { return view_; }

    // The tool bar's pictures by image index (0 to 4); the panel starts with those of
    // Picture/pic/chat/tool<n>.png.
    void SetToolImageList(const QList<QIcon>& images);

    // Sets the panel up once: hides the tool buttons whose numbers are listed (other numbers
    // are ignored), keeps the values, hands both emoticon tables to the editor and, with a bound
    // view, writes the transcript page (links off) and styles its body.
    void Init(int userId, const QString& nickName, int kind, const QString& pictureFolder,
              const QString& backGround, const std::vector<TEmotionItem>& emotions,
              const std::vector<TEmotion3DPrice>& prices3D, const std::vector<int>& hiddenButtons);

    // The message of the window's send button: false (nothing changed) for an empty input;
    // otherwise "<FONT STYLE=\"<font style>\"><text></FONT>" and the 3D price, and the input is
    // cleared. The window shows and sends it itself.
    bool GetChatText(QString& html, int& totalPrice);

    // A message into the transcript (TkalWBView::AddMessage); needs a bound view.
    void AddChatMessage(int userId, const QString& nickName, TDateTime time, const QString& html,
                        bool isMine, bool allow3D);
    // A notice into the transcript: kind 1 red, 2 plain, others blue; needs a bound view.
    void AddTip(int kind, const QString& text);

    // The pickers, opened at the mouse position (created at the first opening).
    void SelectEmotion();
    void SelectEmotion3D();

    HtmlEdit* Editor() const { return editor_; }
    // Puts the keyboard into the message editor: the windows call it when they open and after
    // their own "发送", so that what the user types next lands in the message.
    void FocusEditor();
    int Kind() const { return kind_; }
    QString PictureFolder() const { return pictureFolder_; }
    const std::vector<TEmotionItem>& Emotions() const { return emotions_; }
    const std::vector<TEmotion3DPrice>& Emotion3DPrices() const { return prices3D_; }
    // The pickers once opened, else null.
    TfrmSelectEmotion* Picker() const { return picker_; }
    TfrmSelectEmotion3D* Picker3D() const { return picker3D_; }

private:
    void BuildLayout();
    QToolButton* AddToolButton(int index, const QString& hint);
    void OnEnterChat(const QString& chatInfo, int totalPrice);
    void StyleViewBody();
    static void PlaceAtCursor(QWidget* picker);

    QString pictureFolder_;  // <program folder>Picture/
    int kind_ = 0;
    std::vector<TEmotionItem> emotions_;
    std::vector<TEmotion3DPrice> prices3D_;
    QPointer<TkalWBView> view_;
    QFrame* toolStrip_ = nullptr;
    QList<QToolButton*> toolButtons_;
    HtmlEdit* editor_ = nullptr;
    TfrmSelectEmotion* picker_ = nullptr;
    TfrmSelectEmotion3D* picker3D_ = nullptr;
};

}  // namespace kal
