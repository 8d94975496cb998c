// The hall server's number registration: 10001 answered by 10002.
#include "peers/HallServer.h"

namespace kal::test {

// 10001, 573 bytes: +8 twelve zero bytes; +20 the 551-byte registration record (+0 id 0, +4
// nickname[30], +35 digest[32], +68 head, +70 sex, +72 age, +74 country[50], +125
// province[50], +176 telephone[30], +207 mobile[30], +238 e-mail[30], +269 QQ[30], +300
// note[250]); +571 u16 0.
void HallServer::Check10001(const HallRequest& request, HallFaults& faults) const {
    using namespace hallcheck;
    const auto& b = request.bytes;
    // Offsets below are the record's own plus this base, so they can be read against the layout
    // above. The note at r + 300 = 320 has its length byte there and its text in 321..570, which
    // ends just before the trailing word at 571.
    constexpr std::size_t r = 20;
    Zero(faults, b, 8, 20, "the bytes before the record");
    if (U32(b, r + 0) != 0) faults.push_back("the record's id is not 0");
    Short(faults, b, r + 4, 30, "nickname");
    // The length byte comes first, so zero here means no text. The direct read needs a request of
    // at least 25 bytes.
    if (b[r + 4] == 0) faults.push_back("the nickname is empty");
    Digest(faults, Short(faults, b, r + 35, 32, "digest"), "the password digest", false);
    if (U16(b, r + 70) > 1) faults.push_back("sex beyond 1");
    const std::uint16_t age = U16(b, r + 72);
    if (age < 18 || age > 99) faults.push_back("age " + std::to_string(age) + " outside 18..99");
    Short(faults, b, r + 74, 50, "country");
    Short(faults, b, r + 125, 50, "province");
    Short(faults, b, r + 176, 30, "telephone");
    Short(faults, b, r + 207, 30, "mobile");
    Short(faults, b, r + 238, 30, "e-mail");
    Short(faults, b, r + 269, 30, "QQ");
    Short(faults, b, r + 300, 250, "note");
    Zero(faults, b, 571, 573, "the trailing word");
}

// Runs with the server's lock already held, so the script is read through WorldLocked();
// UpdateWorld would lock the same non-recursive mutex again.
HallServer::Answers HallServer::Answer10001(const HallRequest& request) {
    const HallWorld& world = WorldLocked();
    // Any result other than 0 sends id 0, so a refusal never carries a usable id.
    const std::uint32_t id = world.registerResult == 0 ? world.newUserId : 0;
    return {Reply(request, HallRegisterAnswer(world.registerResult, id))};
}

}  // namespace kal::test
