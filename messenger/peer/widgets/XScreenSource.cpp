/*
 * Adapts ScreenGrabber to the DesktopScreen interface by plain forwarding, so the capture code
 * needs no knowledge of the grabber.
 */
#include "messenger/peer/widgets/XScreenSource.h"

#include "platform/screen/ScreenGrabber.h"

namespace kal {

namespace {

class XScreenSource final : public DesktopScreen {
public:
    explicit XScreenSource(const std::string& display) : grabber_(display) {}
    bool IsOpen() const { return grabber_.IsOpen(); }
    bool Grab() override { return grabber_.Grab(); }
    const std::uint8_t* Bits() const override { return grabber_.Bits(); }
    int BytesPerLine() const override { return grabber_.BytesPerLine(); }
    int Width() const override { return grabber_.Width(); }
    int Height() const override { return grabber_.Height(); }

private:
    ScreenGrabber grabber_;
};

}  // namespace

std::unique_ptr<DesktopScreen> OpenXScreen(const std::string& display) {
    auto screen = std::make_unique<XScreenSource>(display);
    // Openness is checked here, while the concrete type is still at hand; on failure the source
    // and its grabber are destroyed and the caller gets null.
    if (!screen->IsOpen()) return nullptr;
    return screen;
}

}  // namespace kal
