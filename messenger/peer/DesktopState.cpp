/*
 * Runs at most one desktop stream, as sharer or viewer, and owns the objects behind it. Sharing
 * gives a capture thread the screen, codec, saved frame and send function; resend requests are
 * answered from that saved frame. Viewing passes received chunks to the assembler, whose complete
 * frames go through the codec and on to OnPicture. A start is refused until Stop has set role_
 * back to None.
 */
#include "messenger/peer/DesktopState.h"

namespace kal {

TDesktopState::TDesktopState(std::string codecLibrary) : codecLibrary_(std::move(codecLibrary)) {}

TDesktopState::~TDesktopState() { Stop(); }

bool TDesktopState::StartSharing(std::uint32_t ownId,
                                 std::function<std::unique_ptr<DesktopScreen>()> openScreen,
                                 TReostThread::FrameSender send) {
    if (!openScreen || !send) return false;
    // The screen's size comes from the grabbed screen itself. The capture thread takes over
    // this very screen: closing it and opening another would give an X server whose only
    // client it was (a bare Xvfb) the moment to reset, which refuses the new connection and
    // clears the screen.
    std::unique_ptr<DesktopScreen> screen = openScreen();
    if (!screen) return false;
    const BitmapInfo size{screen->Width(), screen->Height()};
    // openScreen ran without the lock, so the role is tested only now; a refused start drops the
    // screen it has just opened.
    std::lock_guard guard(lock_);
    if (role_ != Role::None) return false;
    role_ = Role::Sharer;
    ownId_ = ownId;
    bitmap_ = size;
    codec_ = std::make_unique<TPobbleXVIDReostClass>(codecLibrary_);
    // A failed Open does not refuse the start: the codec object stays, and CodecOpen reports the
    // difference.
    if (codec_->Open(bitmap_.width, bitmap_.height))
        codec_->ReopenEncoder(bitmap_.width, bitmap_.height);
    saved_ = std::make_unique<desktop::TSavedFrame>();
    TReostThread::Setup setup;
    setup.ownId = ownId;
    setup.screen = std::move(screen);
    setup.codec = codec_.get();
    setup.saved = saved_.get();
    setup.send = std::move(send);
    capture_ = std::make_unique<TReostThread>(std::move(setup));
    return true;
}

bool TDesktopState::StartViewing(std::uint32_t sharerId, int width, int height, const Clock& clock,
                                 desktop::SendHeader requestResend) {
    std::lock_guard guard(lock_);
    if (role_ != Role::None) return false;
    role_ = Role::Viewer;
    bitmap_ = {width, height};
    codec_ = std::make_unique<TPobbleXVIDReostClass>(codecLibrary_);
    if (codec_->Open(width, height)) codec_->ReopenEncoder(width, height);
    viewer_ = std::make_unique<desktop::TFrameAssembler>(sharerId, clock, std::move(requestResend));
    // Runs inside HandleFrameChunk with lock_ already held, so it uses codec_ and bitmap_
    // directly; locking again would deadlock. A frame that fails to decode keeps the old size and
    // raises nothing.
    viewer_->OnFrame = [this](const desktop::TFrameAssembler::Frame& f) {
        const int w = static_cast<int>(f.width), h = static_cast<int>(f.height);
        if (!codec_->Decode(f.data, f.length, w, h)) return;
        bitmap_ = {w, h};
        if (OnPicture) OnPicture(w, h);
    };
    viewer_->OnCaption = [this](const std::string& caption) {
        if (OnCaption) OnCaption(caption);
    };
    return true;
}

void TDesktopState::Stop() {
    // The capture thread first: it uses the codec and the saved frame until it has ended.
    std::unique_ptr<TReostThread> capture;
    {
        std::lock_guard guard(lock_);
        capture = std::move(capture_);
    }
    // Outside the lock, so the handlers are not held up during the join. role_ is still Sharer
    // meanwhile, which refuses a new start.
    if (capture) capture->Stop();
    std::lock_guard guard(lock_);
    viewer_.reset();
    saved_.reset();
    codec_.reset();
    role_ = Role::None;
}

TDesktopState::Role TDesktopState::Running() const {
    std::lock_guard guard(lock_);
    return role_;
}

TDesktopState::BitmapInfo TDesktopState::Bitmap() const {
    std::lock_guard guard(lock_);
    return bitmap_;
}

bool TDesktopState::CodecOpen() const {
    std::lock_guard guard(lock_);
    return codec_ && codec_->Opened();
}

void TDesktopState::HandleFrameChunk(const std::uint8_t* header, const std::uint8_t* payload) {
    std::lock_guard guard(lock_);
    // Without an open codec, chunks are dropped before the assembler sees them, so no resend is
    // requested either.
    if (viewer_ && codec_ && codec_->Opened()) viewer_->HandleFrameChunk(header, payload);
}

void TDesktopState::HandleResendRequest(const std::uint8_t* header, const desktop::SendData& send) {
    std::lock_guard guard(lock_);
    // saved_ is set only when sharing, so a viewer ignores these requests. `send` runs under lock_
    // and must not call back into this object.
    if (saved_) saved_->HandleResendRequest(header, ownId_, send);
}

std::vector<std::uint8_t> TDesktopState::Picture(int* width, int* height) const {
    std::lock_guard guard(lock_);
    if (!codec_) {
        if (width != nullptr) *width = 0;
        if (height != nullptr) *height = 0;
        return {};
    }
    return codec_->Picture(width, height);
}

std::uint32_t TDesktopState::FramesSent() const {
    std::lock_guard guard(lock_);
    // Back to 0 once Stop has taken the thread, even while it is still being joined.
    return capture_ ? capture_->FramesSent() : 0;
}

}  // namespace kal
