#pragma once

// Two ends of a file transfer in one process: A (100001, "Alice") sends, B (100002, "Bob")
// receives, through a fake link and a fake clock; the commands travel between the two lists as
// the messaging server would relay them.
#include <gtest/gtest.h>

#include "TransferFakes.h"

namespace kal::test {

class TransferRig {
public:
    static constexpr std::uint32_t kA = 100001, kB = 100002;

    // Both ends' folders under `folder`, or under a temporary folder of the rig's own.
    explicit TransferRig(const std::filesystem::path& folder = {})
        : root(folder.empty() ? tmp.Path() : folder),
          a(link, clock, root / "a", User(kA, "Alice")),
          b(link, clock, root / "b", User(kB, "Bob")) {
        b.window.saveAs = (root / "b" / "saved.bin").string();
    }

    // A offers `bytes` as the file `name` (kind 0 file, 1 screenshot); the offer leaves on A's
    // next timer step and reaches B.
    TTransmitFile* Offer(const std::vector<std::uint8_t>& bytes, const std::string& name = "f.bin",
                         std::uint8_t kind = 0) {
        TTransmitFile* sender = AddOffer(bytes, name, kind);
        a.list.TransmitFileGet(50);
        Relay();
        return sender;
    }

    // A's session of an offer of `bytes`, made and listed; nothing has left yet.
    TTransmitFile* AddOffer(const std::vector<std::uint8_t>& bytes,
                            const std::string& name = "f.bin", std::uint8_t kind = 0) {
        source = root / name;
        WriteFile(source, bytes);
        TTransmitFileArgs args;
        args.Direction = 0;
        args.SenderId = kA;
        args.SenderNick = "Alice";
        args.ReceiverId = kB;
        args.ReceiverNick = "Bob";
        args.FilePath = source.string();
        args.ChatWindow = TransferEnd::kWindow;
        args.ChatView = &a.view;
        args.Window = &a.window;
        args.OwnUser = a.user;
        args.RelayServerIP = 0x0100007F;
        args.Kind = kind;
        std::string error;
        const int index = a.list.Add(args, &error);
        EXPECT_GE(index, 0) << error;
        return index < 0 ? nullptr : dynamic_cast<TTransmitFile*>(a.list.GetItem(index));
    }

    // The commands each end sent since the last call reach the other end.
    void Relay() {
        for (bool again = true; again;) {
            again = Forward(a, b, aSent) | Forward(b, a, bSent);
        }
    }

    // B's session of the offer that reached it.
    TTransmitFile* Received() const { return b.Only(); }

    // B accepts; its answer reaches A.
    void Accept() {
        b.list.AcceptByKey(Received()->TransferKey());
        Relay();
    }

    // One round: the link delivers what is queued, both main threads run their posted work
    // and their 50 ms timers, the clock moves on (50 ms), and the commands are relayed.
    void Round() {
        link.Pump();
        a.host.Pump();
        b.host.Pump();
        clock.Advance(roundMs);
        a.list.TransmitFileGet(50);
        b.list.TransmitFileGet(50);
        Relay();
    }

    // Rounds until `done` holds (at most `limit`).
    template <typename Done>
    bool RunUntil(Done done, int limit = 20000) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            Round();
        }
        return done();
    }

    // Runs the transfer to its end: both ends' movers done and their completions shown.
    bool Complete() {
        const bool ok = RunUntil([&] {
            auto* r = b.Only();
            auto* s = a.Only();
            return r && s && r->Moving() && s->Moving();
        });
        if (auto* r = b.Only()) r->WaitForMover();
        if (auto* s = a.Only()) s->WaitForMover();
        a.host.Pump();
        b.host.Pump();
        Relay();
        return ok;
    }

    // The chat windows answer WM_CHAT_TRANSFER_DONE: the completed sessions leave the lists.
    void WindowsRemoveCompleted() {
        for (TransferEnd* end : {&a, &b})
            for (const auto& [window, key] : end->host.done) end->list.TransferDone(key);
    }

    TempFolder tmp;
    std::filesystem::path root;
    FakeClock clock{100000};
    FakeLink link;
    TransferEnd a, b;
    std::filesystem::path source;
    std::size_t aSent = 0, bSent = 0;
    std::uint32_t roundMs = 50;  // how long one round takes
    // Commands that the relay holds back instead of forwarding (by code), for a test to inspect.
    std::function<bool(std::uint32_t code)> hold;

private:
    bool Forward(TransferEnd& from, TransferEnd& to, std::size_t& sent) {
        bool any = false;
        while (sent < from.host.commands.size()) {
            const auto record = from.host.commands[sent++];
            any = true;
            const std::uint32_t code = CodeOf(record);
            if (hold && hold(code)) continue;
            if (code == cmd::FileOffer) {
                const auto offer = TFileOffer::Parse(record);
                if (!offer) {
                    ADD_FAILURE() << "an offer that does not parse";
                    continue;
                }
                to.list.Add(TTransmitFileArgs::FromOffer(*offer, from.user.NickName, to.user,
                                                         TransferEnd::kWindow, &to.view,
                                                         &to.window));
            } else {
                to.list.CommandReceived(record);
            }
        }
        return any;
    }
};

// The two ends, A sending and B receiving, as the tests name them.
inline constexpr std::uint32_t kA = TransferRig::kA, kB = TransferRig::kB;

}  // namespace kal::test
