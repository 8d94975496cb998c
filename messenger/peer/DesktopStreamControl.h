#pragma once

#include <cstdint>

namespace kal {

class TMySocket;

// The program's one desktop stream as the sessions drive it: the capture thread, codec, capture
// channel, bitmap information, saved frame and viewer window behind it are program-wide, so
// only one session at a time may run a stream. The desktop state implements this; tests put a
// recording fake in its place. Main thread only.
class DesktopStreamControl {
public:
    struct ScreenSize {
        std::uint32_t Width = 0;
        std::uint32_t Height = 0;
    };

    virtual ~DesktopStreamControl() = default;

    // The size of the screen that sharing would grab (what an invitation announces).
    virtual ScreenSize OwnScreen() const = 0;
    // Sharer: capture the own screen, encode it and send it through `channel`, answering the
    // viewer's re-requests from it (the channel's header handler).
    virtual void StartSharing(TMySocket& channel) = 0;
    // Viewer: the viewer window of the chat window `chatWindow` at the sharer's screen size,
    // fed by the channel's chunk handler.
    virtual void StartViewing(TMySocket& channel, std::uint32_t chatWindow, ScreenSize peer) = 0;
    // Ends the stream: closes the viewer window and joins the capture thread before the codec,
    // the channel's handlers or a buffer is released; on return nothing uses the channel.
    virtual void Stop() = 0;
    // Whether a stream runs (started and not stopped).
    virtual bool Running() const = 0;
};

}  // namespace kal
