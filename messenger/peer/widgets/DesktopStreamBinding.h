#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "messenger/peer/DesktopState.h"
#include "messenger/peer/DesktopStreamControl.h"
#include "messenger/peer/widgets/ReostForm.h"
#include "platform/base/Tick.h"

namespace kal {

// The program's desktop stream as the sessions drive it: the one TDesktopState, the X screen
// it shares, the channel it streams through and the viewer window it shows. One owner (the
// main window's desktop sessions). Main thread only; the channel's receive thread reaches the
// state through a gate that Stop closes, and the pictures and captions it decodes reach the
// viewer window by queued calls that a later Stop or start turns into nothing.
class DesktopStreamBinding final : public QObject, public DesktopStreamControl {
    Q_OBJECT
public:
    using ScreenOpener = std::function<std::unique_ptr<DesktopScreen>()>;

    // `openScreen` null: the X screen of DISPLAY; `codecLibrary` the codec's soname.
    explicit DesktopStreamBinding(const Clock& clock = SystemClock::Instance(),
                                  ScreenOpener openScreen = {},
                                  std::string codecLibrary = kXvidLibrary);
    ~DesktopStreamBinding() override;

    // Where the next sharing takes its screen from (tests stand in for the X screen).
    void SetScreenOpener(ScreenOpener openScreen);

    ScreenSize OwnScreen() const override;
    void StartSharing(TMySocket& channel) override;
    void StartViewing(TMySocket& channel, std::uint32_t chatWindow, ScreenSize peer) override;
    void Stop() override;
    bool Running() const override;

    // Raised (on the main thread) when the user closed the viewer window: the chat window of
    // the token ends its session. A window that Stop closes raises nothing.
    std::function<void(std::uint32_t chatWindow)> OnViewerClosed;

    TDesktopState::Role Role() const { return state_.Running(); }
    std::uint32_t FramesSent() const { return state_.FramesSent(); }
    TDesktopState::BitmapInfo Bitmap() const { return state_.Bitmap(); }
    // The viewer window while it is open.
    TReostForm* Viewer() const { return viewer_.data(); }
    // The last decoded picture, top-down (null before the first).
    QImage Picture() const;

private:
    struct Gate;
    void InstallHandlers(TMySocket& channel);
    void CloseGate();
    void ShowPicture(std::uint64_t generation, int width, int height);
    void ShowCaption(std::uint64_t generation, const QString& caption);

    const Clock& clock_;
    ScreenOpener openScreen_;
    TDesktopState state_;
    std::shared_ptr<Gate> gate_;
    // Each start and stop moves it on: a post made for an older stream finds another number.
    std::atomic<std::uint64_t> generation_{0};
    QPointer<TReostForm> viewer_;
};

}  // namespace kal
