// Feeds the token channel's receive path (the login exchange's callback) with datagrams from
// the server being asked and from strangers, during a token step. Nothing may crash, and no
// answer from an address and port that were not asked may set the session's server, key or id.
#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include "NoSecrets.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/IMRequests.h"
#include "platform/base/ByteIO.h"

namespace {

using kal::fuzz::NoSecrets;

const std::uint32_t kServer = inet_addr("127.0.0.1");
const std::uint32_t kStranger = inet_addr("127.0.0.2");

// One engine for the process (building one costs more than an input); each input starts a
// new token step, which forgets any answer taken before.
struct World {
    World() { core.ServerList.push_back("127.0.0.1"); }
    kal::TChatIMView view;
    NoSecrets secrets;
    kal::TChatIMCore core{
        {.View = view, .Secrets = secrets, .Post = [](std::function<void()> fn) { fn(); }}};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    world.core.Login.StartAttempt("10000", "secret", false, false);
    FuzzedDataProvider input(data, size);
    bool answeredByServer = false;
    while (input.remaining_bytes() > 0) {
        const bool fromServer = input.ConsumeBool();
        const std::uint16_t port = input.ConsumeBool() ? world.core.ChatCFG.TokenPort.load()
                                                       : input.ConsumeIntegral<std::uint16_t>();
        kal::ByteWriter datagram;
        switch (input.ConsumeIntegralInRange(0, 2)) {
            case 0:
                datagram.U32(kal::kIMMarker).U32(kal::cmd::TokenAnswer);
                break;
            case 1:
                datagram.U32(kal::kIMMarker).U32(kal::cmd::ServerTestAnswer);
                break;
            default:
                break;  // whatever the bytes say
        }
        datagram.Bytes(
            input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 64)));
        const std::vector<std::uint8_t> bytes = datagram.Take();
        world.core.Login.OnTokenChannel(fromServer ? kServer : kStranger, port, bytes.data(),
                                        bytes.size());
        const bool asked = fromServer && port == world.core.ChatCFG.TokenPort.load();
        answeredByServer = answeredByServer || asked;
        if (!answeredByServer &&
            (world.core.ChatCFG.SessionServer != 0 || world.core.OwnUser.SessionID != 0)) {
            std::fprintf(stderr, "a stranger's token answer was taken\n");
            std::abort();
        }
    }
    return 0;
}
