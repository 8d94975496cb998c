#pragma once

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "chatroom/hall/ChatPnl.h"
#include "chatroom/hall/HallChannel.h"
#include "chatroom/hall/RoomHallCore.h"
#include "chatroom/hall/kalTypeCFG.h"
#include "chatroom/panels/PsdMng.h"
#include "chatroom/panels/uSelfInfo.h"
#include "platform/base/Tick.h"
#include "platform/html/HtmlView.h"
#include "platform/ipc/LocalEndpoint.h"

namespace kal::room {

// The room hall, the chat-room program's main window: the hall page, its status panel and the
// room panel over the hall's logic (TRoomHallCore). Other programs reach it on its endpoint
// ("TfrmRoomHall", its caption at creation).
class TfrmRoomHall : public QWidget, private TRoomHallView {
    Q_OBJECT
public:
    // Window messages between the hall, the room window and the messaging client.
    static constexpr quint32 WM_ENTER_ROOM = 1926;
    static constexpr quint32 WM_HALL_ROOM_NAME = 1927;
    static constexpr quint32 WM_HALL_SHOW_ROOM = 1928;
    static constexpr quint32 WM_HALL_SHOW_HALL = 1929;
    static constexpr char kWindowClass[] = "TfrmRoomHall";

    struct Options {
        TEncrypt& Cipher;
        TkalChatCFG& Config;
        THallUserInfo& User;
        // Ends the program and starts it again without arguments.
        std::function<void()> Restart;
        const Clock& clock = SystemClock::Instance();
    };

    explicit TfrmRoomHall(Options options, QWidget* parent = nullptr);
    ~TfrmRoomHall() override;

    TRoomHallCore& Core() { return *core_; }
    const LocalEndpoint& Endpoint() const { return *endpoint_; }
    // One pass of the program's timer (the timer calls it every 50 ms).
    void TimerTick();

    // The messages of the room window, in this program.
    void RoomJoined();  // 1927 with wParam 1
    void ShowRoom();    // 1928
    void ShowHall();    // 1929

    // A message box of the hall, or a question of it, goes to the sink instead of being shown
    // while one is set (tests); a question's sink answers it.
    using QuestionSink = std::function<bool(const QString& text, const QString& caption)>;
    static void SetQuestionSink(QuestionSink sink);

    // The room's level settings (UserLevel.ini), from the hall's creation to its end.
    TkalTypeCFG LevelConfig;

    QLabel* PnlLogin = nullptr;
    HtmlView* wbHall = nullptr;
    TChatPnl* ChatPanel = nullptr;

    // A new personal-data window whose change the hall sends.
    TfrmSelfInfo* OpenSelfInfo();

signals:
    // The window was closed for good: the program ends.
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // --- TRoomHallView ---
    void ShowStatus(const std::string& text) override;
    void HideStatus() override;
    void SetCaption(const std::string& caption) override;
    void ShowSystemMessage(const std::string& text) override;
    void ShowWarning(const std::string& text, const std::string& caption) override;
    bool AskOkCancel(const std::string& text, const std::string& caption) override;
    void ShowNotice(const std::string& text) override;
    bool HasVideoDevice() override;
    void LoadHallPage(const std::string& url) override;
    void SetRoomName(std::uint32_t roomId, const std::string& name) override;
    bool IsRoomOpen() const override;
    std::uint32_t OpenRoomID() const override;
    std::string OpenRoomName() const override;
    void ShowRoomPanel() override;
    void ShowHallPage() override;
    void OpenRoom(std::uint32_t roomId, const hall::RoomUserRecord& self,
                  const hall::RoomRecord& room) override;
    void CloseRoom() override;
    void OpenRoomPassword(std::uint32_t roomId) override;
    void ShowLevelTooLow(std::uint32_t roomId) override;
    void SelfInfoResult(std::uint32_t result) override;

    void wbHallDocumentComplete();
    void OnEndpointMessage(const LocalMessage& msg);
    void ArrangeStatus();
    void ShowPanelOrPage(bool room);
    void KeepFrameInside();

    Options o_;
    TPackUdpHallChannel channel_;
    std::unique_ptr<TRoomHallCore> core_;
    std::unique_ptr<LocalEndpoint> endpoint_;
    QTimer timer_;
    QPointer<TPasswordMng> passwordDialog_;
    bool shown_ = false;
    bool framePlaced_ = false;
    QTimer placeTimer_;
    int placeLooks_ = 0;
};

}  // namespace kal::room
