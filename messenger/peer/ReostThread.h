#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "messenger/peer/DesktopStream.h"
#include "messenger/peer/PobbleXvid.h"

namespace kal {

// The screen as the capture thread reads it: 32-bit B, G, R, X rows top-down at their own
// stride. The program's is the X screen through MIT-SHM (XScreenSource); the capture thread
// owns it from its start on and is the only one to use it.
struct DesktopScreen {
    virtual ~DesktopScreen() = default;
    virtual bool Grab() = 0;
    virtual const std::uint8_t* Bits() const = 0;
    virtual int BytesPerLine() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
};

// The sharer's capture thread: grabs the whole screen, encodes it with the stream's frame
// settings, saves the frame for resend requests and sends it as chunks. Frames follow one
// another as fast as the channel's pacing lets them. Stop() asks the loop to end, wakes any
// pause and joins: nothing that the loop uses is freed before it has ended.
class TReostThread {
public:
    // Sends one whole frame (header with its total at +20) as chunks; returns at once when
    // the stop token fires.
    using FrameSender = std::function<bool(const std::uint8_t* header, const std::uint8_t* data,
                                           std::size_t total, std::stop_token stop)>;
    struct Setup {
        std::uint32_t ownId = 0;
        // The screen the thread takes over, already open; without one it opens its own.
        std::unique_ptr<DesktopScreen> screen;
        std::function<std::unique_ptr<DesktopScreen>()> openScreen;
        TPobbleXVIDReostClass* codec = nullptr;
        desktop::TSavedFrame* saved = nullptr;
        FrameSender send;
    };
    static constexpr std::uint32_t kCodecWaitMs = 200;

    explicit TReostThread(Setup setup);
    ~TReostThread();
    TReostThread(const TReostThread&) = delete;
    TReostThread& operator=(const TReostThread&) = delete;

    void Stop();
    // Frames sent so far (for the owner's tests and the benchmark).
    std::uint32_t FramesSent() const { return sent_.load(); }

private:
    void Execute(std::stop_token stop);
    // One pass: grab, encode, save, send. False when the loop is to wait a little.
    bool CaptureOnce(DesktopScreen& screen, std::stop_token stop);
    void Wait(std::stop_token stop, std::uint32_t ms);

    Setup setup_;
    std::uint32_t frameNumber_ = 0;
    bool forceKey_ = true;
    std::atomic<std::uint32_t> sent_{0};
    std::mutex waitLock_;
    std::condition_variable_any wake_;
    std::jthread thread_;
};

}  // namespace kal
