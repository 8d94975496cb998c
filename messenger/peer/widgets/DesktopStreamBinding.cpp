#include "messenger/peer/widgets/DesktopStreamBinding.h"

#include <QMetaObject>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <stop_token>

#include "messenger/peer/MySocket.h"
#include "messenger/peer/widgets/XScreenSource.h"
#include "platform/base/DebugMsg.h"

namespace kal {

// What the channel's handlers reach, and whether they still may. The handlers keep it alive
// (the channel outlives a stream by a little); Stop closes it, waiting for a handler that is
// inside, so that nothing reaches the state or the channel afterwards.
struct DesktopStreamBinding::Gate {
    Gate(TDesktopState& s, TMySocket& c) : state(s), channel(c) {}
    std::mutex lock;
    bool open = true;
    TDesktopState& state;
    TMySocket& channel;
};

DesktopStreamBinding::DesktopStreamBinding(const Clock& clock, ScreenOpener openScreen,
                                           std::string codecLibrary)
    : clock_(clock),
      openScreen_(openScreen ? std::move(openScreen) : ScreenOpener([] { return OpenXScreen(); })),
      state_(std::move(codecLibrary)) {
    // Raised on the receive thread under the state's lock: only posts, tagged with the stream.
    state_.OnPicture = [this](int width, int height) {
        const std::uint64_t generation = generation_.load();
        QMetaObject::invokeMethod(
            this, [this, generation, width, height] { ShowPicture(generation, width, height); },
            Qt::QueuedConnection);
    };
    state_.OnCaption = [this](const std::string& caption) {
        const std::uint64_t generation = generation_.load();
        const QString text = QString::fromStdString(caption);
        QMetaObject::invokeMethod(
            this, [this, generation, text] { ShowCaption(generation, text); },
            Qt::QueuedConnection);
    };
}

DesktopStreamBinding::~DesktopStreamBinding() { Stop(); }

void DesktopStreamBinding::SetScreenOpener(ScreenOpener openScreen) {
    if (openScreen) openScreen_ = std::move(openScreen);
}

DesktopStreamControl::ScreenSize DesktopStreamBinding::OwnScreen() const {
    const std::unique_ptr<DesktopScreen> screen = openScreen_();
    if (!screen) return {};
    return {static_cast<std::uint32_t>(screen->Width()),
            static_cast<std::uint32_t>(screen->Height())};
}

void DesktopStreamBinding::InstallHandlers(TMySocket& channel) {
    gate_ = std::make_shared<Gate>(state_, channel);
    channel.OnSessionHeader = [gate = gate_](const std::uint8_t* header) {
        std::lock_guard guard(gate->lock);
        if (!gate->open) return;
        TMySocket& c = gate->channel;
        gate->state.HandleResendRequest(header, [&c](const std::uint8_t* h, const std::uint8_t* p) {
            return c.SendSessionData(h, p);
        });
    };
    channel.OnSessionData = [gate = gate_](const std::uint8_t* header,
                                           const std::uint8_t* payload) {
        std::lock_guard guard(gate->lock);
        if (gate->open) gate->state.HandleFrameChunk(header, payload);
    };
}

void DesktopStreamBinding::CloseGate() {
    if (!gate_) return;
    {
        std::lock_guard guard(gate_->lock);
        gate_->open = false;
    }
    gate_.reset();
}

void DesktopStreamBinding::StartSharing(TMySocket& channel) {
    if (Running()) return;
    ++generation_;
    InstallHandlers(channel);
    TMySocket* c = &channel;
    // The capture thread sends; the stop token ends a frame between two chunks.
    TReostThread::FrameSender send = [c](const std::uint8_t* header, const std::uint8_t* data,
                                         std::size_t total, std::stop_token stop) {
        std::atomic<bool> stopped{stop.stop_requested()};
        const std::stop_callback wake(stop, [&stopped] { stopped.store(true); });
        return c->SendSessionFrame(header, data, total, &stopped);
    };
    if (!state_.StartSharing(channel.OwnId(), openScreen_, std::move(send))) {
        // No X screen to share (a Wayland session, no display): the session runs, shows nothing.
        DebugMsg("desktop sharing: the screen cannot be opened");
        CloseGate();
    }
}

void DesktopStreamBinding::StartViewing(TMySocket& channel, std::uint32_t chatWindow,
                                        ScreenSize peer) {
    if (Running()) return;
    ++generation_;
    InstallHandlers(channel);
    TMySocket* c = &channel;
    const int width = static_cast<int>(std::min<std::uint32_t>(peer.Width, desktop::kMaxSide));
    const int height = static_cast<int>(std::min<std::uint32_t>(peer.Height, desktop::kMaxSide));
    state_.StartViewing(channel.PeerId(), width, height, clock_, [c](const std::uint8_t* header) {
        return c->SendSessionHeader(header, desktop::FrameHeader::kSize);
    });

    auto* form = new TReostForm(chatWindow);
    form->SetScreenSize(QSize(width, height));
    form->PictureSource = [this] { return Picture(); };
    form->OnClosed = [this](std::uint32_t window) {
        if (OnViewerClosed) OnViewerClosed(window);
    };
    form->show();
    form->StepVerticalBar();
    viewer_ = form;
}

void DesktopStreamBinding::Stop() {
    ++generation_;
    CloseGate();
    if (viewer_) {
        // The session is ending already: the window's close tells nobody.
        TReostForm* form = viewer_.data();
        viewer_.clear();
        form->OnClosed = nullptr;
        form->PictureSource = nullptr;
        form->close();
    }
    state_.Stop();
}

bool DesktopStreamBinding::Running() const { return state_.Running() != TDesktopState::Role::None; }

QImage DesktopStreamBinding::Picture() const {
    int width = 0, height = 0;
    const std::vector<std::uint8_t> bgrx = state_.Picture(&width, &height);
    if (width <= 0 || height <= 0 ||
        bgrx.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return {};
    // B, G, R, X in memory is the little-endian 0xffRRGGBB of RGB32 once X is opaque.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        std::memcpy(row, bgrx.data() + static_cast<std::size_t>(y) * width * 4,
                    static_cast<std::size_t>(width) * 4);
        for (int x = 0; x < width; ++x) row[x] |= 0xFF000000u;
    }
    return image;
}

void DesktopStreamBinding::ShowPicture(std::uint64_t generation, int width, int height) {
    if (generation != generation_.load() || !viewer_) return;
    // A frame of another width: the view takes the new size, the bar moves one step on.
    if (viewer_->VideoDisp->BitmapInfo().width() != width) {
        viewer_->SetScreenSize(QSize(width, height));
        viewer_->StepVerticalBar();
    }
    const QImage picture = Picture();
    if (!picture.isNull()) viewer_->VideoDisp->DrawFrame(picture, true);
}

void DesktopStreamBinding::ShowCaption(std::uint64_t generation, const QString& caption) {
    if (generation != generation_.load() || !viewer_) return;
    viewer_->setWindowTitle(caption);
}

}  // namespace kal
