#include "chatroom/hall/RegisterExchange.h"

#include <utility>

namespace kal::room {

TRegisterExchange::TRegisterExchange(TEncrypt& cipher, std::vector<std::uint32_t> servers,
                                     std::uint16_t portHall, const Clock& clock)
    : cipher_(cipher),
      servers_(std::move(servers)),
      portHall_(portHall),
      clock_(clock),
      queue_(cipher),
      channel_(std::make_unique<TPackUdp>(TPackUdp::kChatRoomSends, clock)) {
    channel_->OnRecv = [this](TPackUdp&, std::uint32_t ip, std::uint16_t port,
                              const std::uint8_t* buf,
                              std::size_t len) { queue_.Accept(ip, port, buf, len); };
    channel_->SetActive(true);
    resend_.Start(clock_.Now());
}

TRegisterExchange::~TRegisterExchange() {
    // The receive thread ends before the queue it fills goes.
    channel_->SetActive(false);
}

void TRegisterExchange::Start(const TRegisterInfo& info) {
    request_ = BuildRegisterRequest(info);
    cipher_.Encrypt(request_);
    tag_ = 1;
    schedule_.Start(clock_.Now());
}

void TRegisterExchange::Pump() {
    const std::uint32_t now = clock_.Now();
    if (schedule_.Due(now)) ScheduleTick();
    if (resend_.Due(now)) channel_->OnResendTimer(now);
    if (auto packet = queue_.Take()) HandlePacket(*packet);
}

void TRegisterExchange::ScheduleTick() {
    if (tag_ > servers_.size()) {
        schedule_.Stop();
        if (OnNoAnswer) OnNoAnswer();
        return;
    }
    const std::uint32_t server = servers_[tag_ - 1];
    ++tag_;
    // A slot that did not decipher or resolve has no address to send to; its turn passes.
    if (server == 0) return;
    asked_.insert(server);
    sends_.push_back({clock_.Now(), server, portHall_});
    channel_->SendCopy(server, portHall_, request_.data(), request_.size());
}

void TRegisterExchange::HandlePacket(const TRoomPacket& packet) {
    if (packet.Code() != kRegisterAnswer) return;
    // Only a server this registration asked, answering from the hall port, gives the new id.
    if (packet.port != portHall_ || asked_.count(packet.ip) == 0) {
        ++ignored_;
        return;
    }
    const auto answer = ParseRegisterAnswer(packet.bytes);
    if (!answer) return;
    schedule_.Stop();
    if (OnAnswer) OnAnswer(*answer);
}

}  // namespace kal::room
