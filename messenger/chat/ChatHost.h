#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>

class QWidget;

namespace kal {

class TChatIMCore;
class TTransmitFileManage;
class TReostHandShakeManage;

// The actions of the peer-session cards in a one-to-one transcript ("TFAccept_<key>"...). The
// key is the session's own key, checked against the session managers before anything acts.
enum class TPeerLinkAction {
    FileCancel,
    FileAccept,
    FileDecline,
    FileStop,
    DesktopCancel,
    DesktopAccept,
    DesktopDecline,
    DesktopStop,
};

// What the conversation windows need of the main window: the engine, the owner that they
// close with, the peer-session managers and the dialogs that live beside the main window.
// The main window implements it; tests give a small one of their own.
class TChatHost {
public:
    virtual ~TChatHost() = default;

    virtual TChatIMCore& Core() = 0;
    // The conversation windows are owned by it, so none outlives the engine.
    virtual QWidget* OwnerWindow() = 0;
    virtual TTransmitFileManage& Transfers() = 0;
    virtual TReostHandShakeManage& RemoteDesktops() = 0;

    // Asks the server for the user's current details (10061); the answer refreshes the
    // user's open one-to-one window.
    virtual void RequestUserInfo(std::uint32_t userId) {}
    virtual void ShowUserInfo(std::uint32_t userId) {}
    virtual void ShowSelectRoom(std::uint32_t userId) {}
    virtual void ShowSelectMultiFriend(std::uint32_t userId) {}
    // The add-friend dialog for a stranger (nickname without tags, at most 30 characters).
    virtual void ShowAddFriend(std::uint32_t userId, const QString& nickname) {}
    // The audio/video setup wizard.
    virtual void RunSetupWizard() {}
    // The shared sender of the own audio and video: a conversation joins it each time it
    // starts its own video and leaves it as often when that ends; the last one to leave gives
    // the media relay back.
    virtual void StartAVSend() {}
    virtual void StopAVSend() {}
    // The started sender captures a camera's pictures (false: no camera could be opened).
    virtual bool AVSendHasCamera() const { return true; }
    // The own microphone capture of the shared sender on or off ("开启语音").
    virtual void EnableAVSendAudio(bool on) {}

    // A card's link whose key names a session the managers hold.
    virtual void PeerLink(TPeerLinkAction action, const QString& key) {}
    // The close query's "yes": the window's transfers stop, or the desktop session with the
    // peer stops and the peer is told.
    virtual void StopTransfersForWindow(quint32 window);
    virtual void StopDesktopSession(std::uint32_t peerId);
};

}  // namespace kal
