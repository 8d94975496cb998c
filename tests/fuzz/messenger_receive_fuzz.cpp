// Feeds the messaging client's receive path with hostile payloads: the command channel's
// callback (decipher, queue) and the dispatcher with the session's handlers, and the user
// record reader. Nothing may crash or read outside a packet, and every text that reaches a
// window's pane must come through the sanitizer within its promises. Each input gets a new
// engine, so that stores cannot grow from input to input and every finding replays alone.
#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "NoSecrets.h"
#include "SanitizerInvariants.h"
#include "kalVCL/kalUdp/TEACrypt.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/CommandTable.h"
#include "messenger/core/IMRequests.h"
#include "platform/base/ByteIO.h"

namespace {

using kal::fuzz::NoSecrets;

// Every code the dispatcher knows, and one it does not.
std::uint32_t PickCode(FuzzedDataProvider& input) {
    const std::size_t pick =
        input.ConsumeIntegralInRange<std::size_t>(0, std::size(kal::kCommandCodes));
    return pick == std::size(kal::kCommandCodes) ? 10099 : kal::kCommandCodes[pick].Code;
}

// What reaches the windows: texts shown as HTML in a pane go through the sanitizer, as the
// transcripts and notice windows do.
class PaneView final : public kal::TChatIMView {
public:
    void ShowMessageBox(const std::string& text) override { Shown(text); }
    void ShowMsgPopup(const std::string& text) override { Shown(text); }
    void ShowChatTip(std::uint32_t, const std::string& tip) override { Shown(tip); }
    void ShowMultiTip(const std::string&, const std::string& tip) override { Shown(tip); }
    void MultiChatMessageArrived(const kal::TMultiChatMessage& message) override {
        Shown(message.SenderName);
        Shown(message.Text);
    }
    void FriendRequestNotice(const kal::TFriendRequestNotice& notice) override {
        Shown(notice.NickName);
        Shown(notice.Tip);
        Shown(notice.RequestText);
    }

private:
    static void Shown(const std::string& text) {
        kal::fuzz::CheckSanitized(QString::fromStdString(text));
    }
};

constexpr std::uint32_t kKey = 0x13572468;

struct World {
    World() {
        core.ChatCFG.SessionServer = inet_addr("127.0.0.1");
        core.ChatCFG.CipherKey = kKey;
    }
    PaneView view;
    NoSecrets secrets;
    kal::TChatIMCore core{
        {.View = view, .Secrets = secrets, .Post = [](std::function<void()> fn) { fn(); }}};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto dir = std::filesystem::temp_directory_path() / "kal-fuzz-data";
    std::filesystem::create_directories(dir);
    setenv("KAL_DATA_DIR", dir.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World world;
    FuzzedDataProvider input(data, size);
    while (input.remaining_bytes() > 0) {
        const int path = input.ConsumeIntegralInRange(0, 2);
        auto body =
            input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 4000));
        if (path == 2) {
            kal::ByteReader reader(body);
            try {
                (void)kal::TUserRecord::Read(reader);
            } catch (const kal::ByteRangeError&) {
            }
            continue;
        }
        kal::ByteWriter packet;
        packet.U32(kal::kIMMarker).U32(PickCode(input));
        packet.Bytes(body);
        std::vector<std::uint8_t> bytes = packet.Take();
        if (path == 0) {
            world.core.PackManage.Dispatch(bytes);
            continue;
        }
        // Through the channel's callback: enciphered as the server would, or raw garbage.
        if (input.ConsumeBool()) kal::TEAEncryptStream(bytes, kal::TeaKeyFromSession(kKey));
        kal::TCommandReceiver receiver(world.core.ChatCFG, world.core.PackQueue);
        receiver.OnRecv(inet_addr("127.0.0.1"), 40001, bytes.data(), bytes.size());
        while (auto queued = world.core.PackQueue.TakeFirst())
            world.core.PackManage.Dispatch(*queued);
    }
    return 0;
}
