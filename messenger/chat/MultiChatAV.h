#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kal {

// One received-stream panel as the multi-person chat drives it. The window's panels are
// TkalAVRecv; tests give recording fakes.
class TMultiAVPanel {
public:
    virtual ~TMultiAVPanel() = default;
    // The flag is 0 and the panel's own value 0 for every stream of the chat.
    virtual void Start(std::uint32_t userId, const std::string& nickName, std::uint32_t relayIP,
                       std::uint16_t relayPort, std::uint32_t registration) = 0;
    virtual void Stop() = 0;
    virtual void PauseAudio() = 0;
    virtual void ResumeAudio() = 0;
    virtual bool Active() const = 0;
    virtual std::uint32_t UserID() const = 0;
};

// The main window's shared sender of the own audio and video, as a conversation uses it.
class TSharedAVSender {
public:
    virtual ~TSharedAVSender() = default;
    // One more user (the first starts capture and sending).
    virtual void StartAVSend() = 0;
    // One user fewer (the last gives the relay back).
    virtual void StopAVSend() = 0;
    // The own microphone on or off.
    virtual void EnableAudio(bool on) = 0;
};

// A stream to show: whose, and through which relay (network-order address, host-order port).
struct TMultiAVStream {
    std::uint32_t UserID = 0;
    std::string NickName;
    std::uint32_t RelayIP = 0;
    std::uint16_t RelayPort = 0;
};

// The audio/video side of one multi-person chat window: which panel shows whom, and how many
// users of the shared sender the window holds. Every start of the own video takes one; the
// own video's end gives one back; the window's close gives back all it still holds, so the
// sender's count stays balanced however often the own video was started. No widgets; main
// thread only.
class TMultiChatAV {
public:
    static constexpr int kPanelCount = 6;
    static constexpr int kOwnPanel = kPanelCount - 1;  // the own stream; never a member's

    // `registration` is the VideoSingle setting that every panel registers with.
    TMultiChatAV(const std::array<TMultiAVPanel*, kPanelCount>& panels, TSharedAVSender& sender,
                 std::uint32_t registration);

    // The first inactive panel among the members' (0-4) starts on the stream; -1 when all five
    // are busy (the stream is then not shown).
    int StartMember(const TMultiAVStream& stream);
    // The own video: the shared sender gains a user; the own panel starts on the own stream
    // (unless it shows it already) with its sound paused, as the own voice is not played back.
    void StartOwn(const TMultiAVStream& own);
    // The own video ends: the own panel stops and one held user is given back. False when the
    // window held none.
    bool StopOwn();
    // The panel among all six showing the user stops. Its index, or -1.
    int StopUser(std::uint32_t userId);
    // The panel among the members' showing the user stops (a member who left). Its index, or -1.
    int StopMember(std::uint32_t userId);
    // Every active panel stops.
    void StopAll();
    // Every user of the shared sender that the window still holds is given back.
    void ReleaseAll();
    // "语音": the own microphone and every panel's sound, the own panel's included.
    void SetAudio(bool on);

    // The panel among all six that shows the user (active), or -1.
    int FindUserPanel(std::uint32_t userId) const;
    // The user each panel shows (0: inactive).
    std::array<std::uint32_t, kPanelCount> PanelUsers() const;
    int Held() const { return held_; }
    bool AudioOn() const { return audioOn_; }

private:
    int FirstInactiveMemberPanel() const;
    void StartPanel(int index, const TMultiAVStream& stream);
    void StopPanel(int index);

    std::array<TMultiAVPanel*, kPanelCount> panels_;
    TSharedAVSender& sender_;
    std::uint32_t registration_;
    int held_ = 0;
    bool audioOn_ = true;
};

}  // namespace kal
