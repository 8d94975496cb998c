#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "messenger/peer/TransferView.h"
#include "messenger/peer/TransmitFile.h"
#include "messenger/peer/TransmitFileManage.h"

// One end of file transfers without windows: the program's session list (TTransmitFileManage)
// on sessions whose channels are real TMySocket channels, with a thread of its own standing in
// for the main thread (queued calls and the 50 ms transfer timer). The commands that would go
// through the messaging server are handed to `sendCommand`, and the other end's arrive by
// Deliver; a received offer is accepted at once into `saveDir`, and a resume is always taken.
// For the NAT tests' peer process, the loopback loss test and the benchmark.
namespace kal::test {

class HeadlessTransferEnd final : public TransferHost,
                                  public TransferCardView,
                                  public TransferWindow {
public:
    struct Options {
        std::uint32_t ownId = 0;
        std::string ownNick;
        std::uint32_t peerId = 0;
        std::string peerNick;
        std::uint32_t serverIp = 0;  // network order: the messaging (and transfer) server
        std::uint16_t transPort = 7500;
        std::filesystem::path dataDir;         // partial files and pictures
        std::filesystem::path saveDir;         // where received files are saved
        kal::TFileChannelFactory makeChannel;  // the program's channels when empty
    };
    using CommandSink = std::function<void(const std::vector<std::uint8_t>& record)>;

    HeadlessTransferEnd(Options options, CommandSink sendCommand);
    ~HeadlessTransferEnd() override;
    HeadlessTransferEnd(const HeadlessTransferEnd&) = delete;
    HeadlessTransferEnd& operator=(const HeadlessTransferEnd&) = delete;

    // Offers a file to the peer; the error text when the session could not be made.
    std::optional<std::string> Offer(const std::filesystem::path& file);
    // A command of the other end, as the messaging server relays it.
    void Deliver(std::vector<std::uint8_t> record);

    // What has happened so far (copies).
    std::vector<std::string> CompletedKeys() const;  // WM_CHAT_TRANSFER_DONE of this end
    std::vector<std::string> Errors() const;         // error boxes
    std::vector<std::string> Cards() const;          // every card change, as text
    std::size_t Count();                             // sessions in the list
    // The path the receiving end saved to (the last one).
    std::filesystem::path SavedPath() const;
    // Runs `task` on the end's main thread and waits for it.
    void RunOnMain(const std::function<void(TTransmitFileManage&)>& task);

    // TransferHost
    void SendCommand(const std::vector<std::uint8_t>& record) override;
    void PostToMain(std::function<void()> task) override;
    void TransferStart() override {}
    void TransferDone(std::uint32_t chatWindow, const std::string& transferKey) override;
    // TransferCardView
    void AppendHtml(const std::string& html) override;
    void SetInnerHtml(const std::string& id, const std::string& html) override;
    void SetStyle(const std::string& id, const std::string& property,
                  const std::string& value) override;
    void SetAttribute(const std::string& id, const std::string& name,
                      const std::string& value) override;
    // TransferWindow
    std::optional<std::string> ChooseSaveFile(const std::string& presetFile,
                                              const std::string& defaultExtension) override;
    bool AskYesNo(const std::string& caption, const std::string& text) override;
    void ShowError(const std::string& caption, const std::string& text) override;
    std::string RecordOpenFileLink(const std::string& path) override;
    std::string RecordSaveFileLink(const std::string& path) override;

private:
    static constexpr std::uint32_t kTimerMs = 50;
    static constexpr std::uint32_t kChatWindow = 1;

    void Loop(std::stop_token stop);
    void Received(const std::vector<std::uint8_t>& record);

    Options options_;
    CommandSink sendCommand_;
    TUserRecord own_;
    std::unique_ptr<TTransferEnv> env_;
    std::unique_ptr<TTransmitFileManage> manage_;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::string> completed_, errors_, cards_;
    std::filesystem::path savedPath_;
    std::jthread main_;
};

}  // namespace kal::test
