#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "messenger/peer/DesktopStream.h"
#include "messenger/peer/PobbleXvid.h"
#include "messenger/peer/ReostThread.h"

namespace kal {

// The program's one desktop stream: the codec, the bitmap information, the saved frame and
// the capture thread (sharer) or the reassembly (viewer). One object with one owner (the
// session list); at most one stream runs at a time. The channel's receive thread calls the
// two handlers; Stop on the main thread joins the capture thread before the codec or a buffer
// is freed, and takes the handlers' lock so that none is inside while it frees.
class TDesktopState {
public:
    enum class Role { None, Sharer, Viewer };
    struct BitmapInfo {
        int width = 0;
        int height = 0;
        std::uint32_t ImageSize() const { return static_cast<std::uint32_t>(width * height * 3); }
    };

    explicit TDesktopState(std::string codecLibrary = kXvidLibrary);
    ~TDesktopState();
    TDesktopState(const TDesktopState&) = delete;
    TDesktopState& operator=(const TDesktopState&) = delete;

    // The sharer's stream at the grabbed screen's size; false while another stream runs or
    // when the screen cannot be opened. A missing codec library still starts it (the capture
    // loop then waits and nothing is sent).
    bool StartSharing(std::uint32_t ownId,
                      std::function<std::unique_ptr<DesktopScreen>()> openScreen,
                      TReostThread::FrameSender send);
    // The viewer's stream for the sharer's screen size; false while another stream runs.
    bool StartViewing(std::uint32_t sharerId, int width, int height, const Clock& clock,
                      desktop::SendHeader requestResend);
    void Stop();

    Role Running() const;
    BitmapInfo Bitmap() const;
    bool CodecOpen() const;

    // The channel's handlers (its receive thread).
    void HandleFrameChunk(const std::uint8_t* header, const std::uint8_t* payload);
    void HandleResendRequest(const std::uint8_t* header, const desktop::SendData& send);

    // Viewer: a new picture was decoded, and the rate caption. Raised on the receive thread
    // under the state's lock: a handler only posts to the main thread and never calls back.
    std::function<void(int width, int height)> OnPicture;
    std::function<void(const std::string&)> OnCaption;
    // The last decoded picture (BGRX, top-down), for the viewer's timer.
    std::vector<std::uint8_t> Picture(int* width, int* height) const;
    // Sharer: frames sent so far.
    std::uint32_t FramesSent() const;

private:
    const std::string codecLibrary_;
    mutable std::mutex lock_;  // guards everything below against the receive thread
    Role role_ = Role::None;
    std::uint32_t ownId_ = 0;
    BitmapInfo bitmap_;
    std::unique_ptr<TPobbleXVIDReostClass> codec_;
    std::unique_ptr<desktop::TSavedFrame> saved_;
    std::unique_ptr<desktop::TFrameAssembler> viewer_;
    std::unique_ptr<TReostThread> capture_;  // not under the lock: joined before the rest goes
};

}  // namespace kal
