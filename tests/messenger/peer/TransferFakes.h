#pragma once

// Recording fakes for the file transfer sessions: the main window (commands sent, tasks posted
// to the main thread), the transcript and the chat window's dialogs, and an in-process link of
// peer channels that the test pumps datagram by datagram (dropping, doubling or holding back
// what it likes). The test thread stands in for the channels' receive threads and the main
// thread alike.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "messenger/core/UserRecord.h"
#include "messenger/peer/TransferRecords.h"
#include "messenger/peer/TransferView.h"
#include "messenger/peer/TransmitFile.h"
#include "messenger/peer/TransmitFileManage.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

namespace kal::test {

inline std::vector<std::uint8_t> RandomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
    return bytes;
}

inline void WriteFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::uint32_t CodeOf(const std::vector<std::uint8_t>& record) {
    return record.size() < 8 ? 0
                             : record[4] | record[5] << 8 | record[6] << 16 |
                                   static_cast<std::uint32_t>(record[7]) << 24;
}

class FakeHost : public TransferHost {
public:
    void SendCommand(const std::vector<std::uint8_t>& record) override {
        commands.push_back(record);
    }
    // Sent like any other; the test gives the command up by running its entry of giveUps.
    void SendWatchedCommand(const std::vector<std::uint8_t>& record,
                            std::function<void()> onGiveUp) override {
        SendCommand(record);
        giveUps.push_back(std::move(onGiveUp));
    }
    // The mover thread posts too.
    void PostToMain(std::function<void()> task) override {
        std::lock_guard g(tasksLock);
        tasks.push_back(std::move(task));
    }
    void TransferStart() override { ++transferStarts; }
    void TransferDone(std::uint32_t chatWindow, const std::string& key) override {
        done.emplace_back(chatWindow, key);
    }
    // Runs the posted tasks (and what they post) as the main thread would.
    int Pump() {
        int ran = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard g(tasksLock);
                if (tasks.empty()) return ran;
                task = std::move(tasks.front());
                tasks.pop_front();
            }
            task();
            ++ran;
        }
    }
    std::vector<std::uint32_t> Codes() const {
        std::vector<std::uint32_t> codes;
        for (const auto& c : commands) codes.push_back(CodeOf(c));
        return codes;
    }

    std::vector<std::vector<std::uint8_t>> commands;
    std::vector<std::function<void()>> giveUps;
    std::mutex tasksLock;
    std::deque<std::function<void()>> tasks;
    int transferStarts = 0;
    std::vector<std::pair<std::uint32_t, std::string>> done;
};

class FakeView : public TransferCardView {
public:
    void AppendHtml(const std::string& html) override { appended.push_back(html); }
    void SetInnerHtml(const std::string& id, const std::string& html) override {
        inner[id] = html;
        ++changes;
    }
    void SetStyle(const std::string& id, const std::string& property,
                  const std::string& value) override {
        styles[id + "." + property] = value;
        ++changes;
    }
    void SetAttribute(const std::string& id, const std::string& name,
                      const std::string& value) override {
        attributes[id + "." + name] = value;
        ++changes;
    }
    std::vector<std::string> appended;
    std::map<std::string, std::string> inner, styles, attributes;
    int changes = 0;
};

class FakeWindow : public TransferWindow {
public:
    std::optional<std::string> ChooseSaveFile(const std::string& preset,
                                              const std::string& ext) override {
        presets.emplace_back(preset, ext);
        return saveAs;
    }
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        questions.push_back(caption + "|" + text);
        return yes;
    }
    void ShowError(const std::string& caption, const std::string& text) override {
        errors.push_back(caption + "|" + text);
    }
    std::string RecordOpenFileLink(const std::string& path) override {
        opened.push_back(path);
        return "File://_o" + std::to_string(opened.size());
    }
    std::string RecordSaveFileLink(const std::string& path) override {
        saved.push_back(path);
        return "TFileSav_s" + std::to_string(saved.size());
    }

    std::optional<std::string> saveAs;
    bool yes = true;
    std::vector<std::pair<std::string, std::string>> presets;
    std::vector<std::string> questions, errors, opened, saved;
};

class FakeLink;

// One end's channel: what it sends goes into the link's queue for the other end.
class FakeChannel : public TFileChannel {
public:
    FakeChannel(FakeLink& link, std::uint32_t own, std::uint32_t peer);
    ~FakeChannel() override;
    void SetPeerAddresses(const TPeerAddresses& p) override { peerAddresses = p; }
    TPeerAddresses LocalAddresses() const override { return local; }
    void Connect() override { ++connects; }
    bool Ready() const override { return ready; }
    void Step() override { ++steps; }
    bool SendFileData(const std::uint8_t* record, std::size_t size) override;
    bool SendFileRequest(const std::uint8_t* record, std::size_t size) override;

    FakeLink& link;
    std::uint32_t own, peer;
    TPeerAddresses peerAddresses;
    TPeerAddresses local{"192.0.2.10", 5000, "198.51.100.7", 6000};
    bool ready = true;
    int connects = 0, steps = 0;
    std::vector<TFileRequestRecord> requests;  // what this end asked for
    std::vector<TFileDataRecord> data;         // what this end sent
};

struct Datagram {
    std::uint32_t to;
    bool data;  // 0x98, else 0x99
    std::vector<std::uint8_t> bytes;
};

class FakeLink {
public:
    TFileChannelFactory Factory() {
        return [this](std::uint32_t own, std::uint32_t peer, std::uint32_t, std::uint16_t) {
            auto channel = std::make_unique<FakeChannel>(*this, own, peer);
            channel->ready = readyAtStart;
            return channel;
        };
    }
    // Delivers, in order, up to `max` of the datagrams queued now (what they cause queues
    // behind them for the next pump: one pump is one trip across); how many went.
    std::size_t Pump(std::size_t max = SIZE_MAX) {
        max = std::min(max, queue.size());
        std::size_t n = 0;
        while (n < max && !queue.empty()) {
            Datagram d = std::move(queue.front());
            queue.pop_front();
            ++n;
            if (drop && drop(d)) continue;
            Deliver(d);
        }
        return n;
    }
    void Deliver(const Datagram& d) {
        const auto it = ends.find(d.to);
        if (it == ends.end()) return;
        const auto& handler = d.data ? it->second->OnFileData : it->second->OnFileRequest;
        if (handler) handler(d.bytes.data(), d.bytes.size());
    }
    FakeChannel* End(std::uint32_t id) {
        const auto it = ends.find(id);
        return it == ends.end() ? nullptr : it->second;
    }

    std::deque<Datagram> queue;
    std::map<std::uint32_t, FakeChannel*> ends;
    std::function<bool(const Datagram&)> drop;
    bool readyAtStart = true;  // channels made from now on have registered
};

inline FakeChannel::FakeChannel(FakeLink& l, std::uint32_t o, std::uint32_t p)
    : link(l), own(o), peer(p) {
    link.ends[own] = this;
}
inline FakeChannel::~FakeChannel() {
    if (link.ends[own] == this) link.ends.erase(own);
}
inline bool FakeChannel::SendFileData(const std::uint8_t* record, std::size_t size) {
    std::vector<std::uint8_t> bytes(record, record + size);
    data.push_back(*TFileDataRecord::Parse(bytes));
    link.queue.push_back({peer, true, std::move(bytes)});
    return true;
}
inline bool FakeChannel::SendFileRequest(const std::uint8_t* record, std::size_t size) {
    std::vector<std::uint8_t> bytes(record, record + size);
    requests.push_back(*TFileRequestRecord::Parse(bytes));
    link.queue.push_back({peer, false, std::move(bytes)});
    return true;
}

inline TUserRecord User(std::uint32_t id, std::string nick) {
    TUserRecord u;
    u.UserID = id;
    u.NickName = std::move(nick);
    u.PublicAddress = 0x0100007F;
    u.PublicPort = 4000;
    u.SessionID = 77;
    return u;
}

// One end of a transfer: its own list with its own host, view and window, sharing the link and
// the clock with the other end. Both ends may live in one process (the folders differ).
struct TransferEnd {
    TransferEnd(FakeLink& link, FakeClock& clock, const std::filesystem::path& root,
                TUserRecord own)
        : env{host, clock, link.Factory(), Config(root)}, list(env), user(std::move(own)) {}

    static TTransferConfig Config(const std::filesystem::path& root) {
        TTransferConfig c;
        c.ProgramDir = root / "program";
        c.PartialDir = root / "data" / "Partial";
        c.ScreensDir = root / "data" / "Screens";
        std::filesystem::create_directories(c.ProgramDir);
        return c;
    }
    TTransmitFile* Only() const {
        return list.Count() == 1 ? dynamic_cast<TTransmitFile*>(list.GetItem(0)) : nullptr;
    }

    FakeHost host;
    FakeView view;
    FakeWindow window;
    TTransferEnv env;
    TTransmitFileManage list;
    TUserRecord user;
    static constexpr std::uint32_t kWindow = 0x51;
};

}  // namespace kal::test
