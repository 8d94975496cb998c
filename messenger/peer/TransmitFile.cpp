#include "messenger/peer/TransmitFile.h"

namespace kal {

TTransferConfig TTransferConfig::FromFolders(std::uint16_t transPort) {
    TTransferConfig c;
    c.TransPort = transPort;
    return c;
}

TTransmitFileArgs TTransmitFileArgs::FromOffer(const TFileOffer& offer,
                                               const std::string& senderNick,
                                               const TUserRecord& own, std::uint32_t chatWindow,
                                               TransferCardView* view, TransferWindow* window) {
    return {};
}

TTransmitFile::TTransmitFile(TTransferEnv& env, const TTransmitFileArgs& args)
    : TTransmitFileSession(static_cast<TTransmitFileSession::Direction>(args.Direction),
                           static_cast<TTransmitFileSession::Kind>(args.Kind), args.TransferKey,
                           args.ChatWindow, args.Direction == 0 ? args.ReceiverId : args.SenderId),
      env_(env),
      args_(args) {}

std::unique_ptr<TTransmitFile> TTransmitFile::Create(TTransferEnv& env,
                                                     const TTransmitFileArgs& args,
                                                     std::string* error) {
    if (error) *error = "not built yet";
    return nullptr;
}

TTransmitFile::~TTransmitFile() = default;
bool TTransmitFile::Start() { return false; }
void TTransmitFile::RequestBlock(std::uint32_t, std::uint32_t, std::uint32_t) {}
void TTransmitFile::OnFileData(TransferBytes) {}
void TTransmitFile::OnFileRequest(TransferBytes) {}
void TTransmitFile::Send(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void TTransmitFile::Stop(std::uint32_t) {}
void TTransmitFile::Cancel() {}
void TTransmitFile::Decline() {}
void TTransmitFile::Answered(const TPeerAddresses&) {}
void TTransmitFile::Complete() {}
void TTransmitFile::Step(std::uint32_t) {}
bool TTransmitFile::Ended() const { return false; }
bool TTransmitFile::Ending() const { return false; }
bool TTransmitFile::MoverRunning() const { return false; }
void TTransmitFile::WaitForMover() {}
void TTransmitFile::DetachWindow() {}
void TTransmitFile::ShowCard() {}
void TTransmitFile::ShowProgress() {}
void TTransmitFile::ShowComplete() {}
void TTransmitFile::ShowMoving() {}
bool TTransmitFile::Started() const { return false; }
bool TTransmitFile::Finished() const { return false; }
bool TTransmitFile::Moving() const { return false; }
std::int64_t TTransmitFile::Done() const { return 0; }
std::int64_t TTransmitFile::FirstDone() const { return 0; }
std::int64_t TTransmitFile::ResumePoint() const { return 0; }
std::int64_t TTransmitFile::NextWindow() const { return 0; }
std::uint32_t TTransmitFile::ChannelCount() const { return 0; }
TTransmitFile::Channel TTransmitFile::ChannelState(std::uint32_t) const { return {}; }
std::filesystem::path TTransmitFile::PartialPath() const { return {}; }

}  // namespace kal
