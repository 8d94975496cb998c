// Feeds the messaging client's receive path with hostile payloads: the command channel's
// callback (decipher, queue) and the dispatcher with the session's handlers, and the user
// record reader. Nothing may crash or read outside a packet.
#include <fuzzer/FuzzedDataProvider.h>

#include <arpa/inet.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "kalVCL/kalUdp/TEACrypt.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/IMRequests.h"
#include "platform/base/ByteIO.h"
#include "platform/base/SecretStore.h"

namespace {

class NoSecrets final : public kal::SecretStore {
public:
    bool Write(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> Read(const std::string&) override { return std::nullopt; }
    bool Remove(const std::string&) override { return false; }
};

constexpr std::uint32_t kCodes[] = {10002, 10012, 10013, 10022, 10027, 10032, 10037, 10047,
                                    10057, 10059, 10062, 10067, 10072, 10082, 10122, 10132,
                                    10137, 11082, 19001, 19003, 19010, 19051, 30012, 30014,
                                    30016, 30090, 10086, 10151, 10152, 11002, 11022, 11032,
                                    11042, 11052, 11062, 11092, 11101, 20001, 20011, 20099,
                                    20101, 20102, 50001, 50007, 50011, 50012, 50013, 50014,
                                    50015, 50021, 50022, 50023, 50024, 10099};
constexpr std::uint32_t kKey = 0x13572468;

struct World {
    World() {
        const auto dir = std::filesystem::temp_directory_path() / "kal-fuzz-data";
        std::filesystem::create_directories(dir);
        setenv("KAL_DATA_DIR", dir.c_str(), 1);
        core.ChatCFG.SessionServer = inet_addr("127.0.0.1");
        core.ChatCFG.CipherKey = kKey;
    }
    kal::TChatIMView view;
    NoSecrets secrets;
    kal::TChatIMCore core{{.View = view, .Secrets = secrets, .Post = [](std::function<void()> fn) { fn(); }}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    FuzzedDataProvider input(data, size);
    while (input.remaining_bytes() > 0) {
        const int path = input.ConsumeIntegralInRange(0, 2);
        auto body = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 4000));
        if (path == 2) {
            kal::ByteReader reader(body);
            try {
                (void)kal::TUserRecord::Read(reader);
            } catch (const kal::ByteRangeError&) {
            }
            continue;
        }
        kal::ByteWriter packet;
        packet.U32(kal::kIMMarker).U32(kCodes[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kCodes) - 1)]);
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
        while (auto queued = world.core.PackQueue.TakeFirst()) world.core.PackManage.Dispatch(*queued);
    }
    return 0;
}
