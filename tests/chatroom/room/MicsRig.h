/*
 * Lets tests play the server and the window for the public and private microphone areas. A packet
 * built with In goes through Deliver to the dispatcher and on to the area registered for its code,
 * which then acts on the shared context, the fake panels and the fake sender. What the areas send
 * back is collected in sent through the context's hook. SetUp must fill the room, the own user and
 * the members before the areas enter.
 */
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "chatroom/hall/kalChatCFG.h"
#include "chatroom/hall/kalTypeCFG.h"
#include "chatroom/room/RoomContext.h"
#include "chatroom/room/RoomDispatcher.h"
#include "chatroom/room/RoomMedia.h"
#include "chatroom/room/RoomMics.h"
#include "chatroom/room/RoomPrivateMics.h"
#include "chatroom/room/RoomView.h"
#include "support/FakeClock.h"

// The microphone areas on a fake clock, with recording fakes of the window's sender, panels
// and view, and every packet sent kept in order.
namespace kal::room::test {

// A panel that keeps what it was told.
struct FakePanel final : TRoomMicPanel {
    explicit FakePanel(std::string n) : name(std::move(n)) {}

    void Init(const std::string& folder, std::uint8_t type) override {
        pictureFolder = folder;
        micType = type;
    }
    void Start(const TMicPanelUser& u, bool own, std::uint32_t reg, std::uint16_t port,
               std::uint32_t ip) override {
        user = u;
        ownPicture = own;
        registration = reg;
        relayPort = port;
        relayIP = ip;
        active = true;
        ++starts;
    }
    // Clears the user but leaves the registration, relay, pictures and slot as they were, so tests
    // should look at active or stops to see whether the panel runs.
    void Stop() override {
        active = false;
        user = {};
        ++stops;
    }
    // Only marks the panel; it does not count as a stop and leaves active unchanged.
    void Close() override { closed = true; }
    void VideoOn() override { videoOn = true; }
    void VideoOff() override { videoOn = false; }
    void AudioOn() override { audioOn = true; }
    void AudioOff() override { audioOn = false; }
    bool Active() const override { return active; }
    std::uint32_t UserID() const override { return user.UserID; }
    std::uint8_t InMicType() const override { return micType; }
    int MicPosition() const override { return position; }
    void SetMicPosition(int slot) override { position = slot; }
    void SetMicCaption(bool open) override { captionOpen = open; }
    void SetMicCanUser(std::int32_t ms) override { canUser = ms; }
    void StartRecord() override { ++records; }

    std::string name;
    std::string pictureFolder;
    std::uint8_t micType = 0;
    TMicPanelUser user;
    bool ownPicture = false;
    std::uint32_t registration = 0;
    std::uint16_t relayPort = 0;
    std::uint32_t relayIP = 0;
    bool active = false;
    bool closed = false;
    // Video and sound start as on, so a false value proves that the matching off call came. Start
    // does not reset them.
    bool videoOn = true;
    bool audioOn = true;
    int position = -1;
    bool captionOpen = true;
    std::int32_t canUser = 0;
    int starts = 0, stops = 0, records = 0;
};

// The own sender: its count, audio and pause state and the panels it lends its capture to.
struct FakeSender final : TRoomAVSend {
    // Holds the arguments of one Start except capturePaused, which goes into paused.
    struct StartCall {
        std::uint32_t userId;
        std::string nick;
        std::uint32_t ip;
        std::uint16_t port;
        int camera;
        std::string file;
        std::uint32_t registration;
    };
    void Start(std::uint32_t userId, const std::string& nick, std::uint32_t ip, std::uint16_t port,
               int camera, const std::string& file, std::uint32_t reg,
               bool capturePaused) override {
        starts.push_back({userId, nick, ip, port, camera, file, reg});
        paused = capturePaused;
        // Starts are counted, not just flagged: after two starts and one stop the sender still
        // reports that it is sending.
        ++count;
    }
    void Stop() override {
        // A stop without a start keeps the count at 0, so the next Start makes it 1 again; stops
        // still records the surplus call.
        if (count > 0) --count;
        ++stops;
    }
    void EnableAudio(bool on) override { audio = on; }
    void PauseCapture() override { paused = true; }
    void ResumeCapture() override { paused = false; }
    void Attach(TRoomMicPanel& p) override {
        // Attaching the same panel twice keeps one entry, so a single Detach is enough. Detaching
        // a panel that is not listed changes nothing.
        if (std::find(attached.begin(), attached.end(), &p) == attached.end()) {
            attached.push_back(&p);
        }
    }
    void Detach(TRoomMicPanel& p) override { std::erase(attached, &p); }
    bool Sending() const override { return count > 0; }

    std::vector<StartCall> starts;
    int count = 0;
    int stops = 0;
    bool audio = false;
    bool paused = false;
    std::vector<TRoomMicPanel*> attached;
};

// Makes fake panels and keeps them (freed ones too, marked), so that tests can look at them.
struct FakeFactory final : TMicPanelFactory {
    TRoomMicPanel* CreateSlotPanel(int slot) override {
        return Keep("slot" + std::to_string(slot));
    }
    TRoomMicPanel* CreatePrivatePanel(std::uint32_t userId) override {
        return Keep("private" + std::to_string(userId));
    }
    void FreePanel(TRoomMicPanel* panel) override {
        // Only the name is noted, and the panel lives on until the factory goes, so pointers that
        // a test or the sender still holds remain valid. The cast relies on all panels coming from
        // Keep.
        freed.push_back(static_cast<FakePanel*>(panel)->name);
    }
    FakePanel* Keep(std::string name) {
        // The vector holds pointers, so panels already handed out keep their address when it
        // grows.
        made.push_back(std::make_unique<FakePanel>(std::move(name)));
        return made.back().get();
    }
    // Finds the oldest panel with that name. If slot1 was freed and made again, the newer one has
    // to be looked up in made or through the area.
    FakePanel* Named(const std::string& name) const {
        for (const auto& p : made) {
            if (p->name == name) return p.get();
        }
        return nullptr;
    }
    // Goes by name, so it stays true for slot1 even after a new panel of that name was made.
    bool Freed(const std::string& name) const {
        return std::find(freed.begin(), freed.end(), name) != freed.end();
    }
    std::vector<std::unique_ptr<FakePanel>> made;
    std::vector<std::string> freed;
};

struct Line {
    int kind;
    int pane;
    std::string text;
    std::string prefix;
};

// The window as the microphone areas see it.
struct RecordingMicView final : TRoomView {
    void AddSystemLine(int kind, int pane, const std::string& text,
                       const std::string& prefix) override {
        lines.push_back({kind, pane, text, prefix});
    }
    // With withMedia off, this and MicPanelFactory return null, which stands for a window without
    // media.
    TRoomAVSend* AVSend() override { return withMedia ? &sender : nullptr; }
    TMicPanelFactory* MicPanelFactory() override { return withMedia ? &factory : nullptr; }
    void AddToQueueTree(TUserInfo_Chat* user) override { queue.push_back(user->UserID()); }
    void RemoveFromQueueTree(std::uint32_t id) override { std::erase(queue, id); }
    void ClearQueueTree() override { queue.clear(); }
    void SetQueueTabCaption(const std::string& caption) override { queueCaption = caption; }
    void SetMicButtonCaption(const std::string& caption) override { micButton = caption; }
    void ResetVideoButton() override { ++videoButtonResets; }
    bool AskFeeMicGift(std::uint16_t& gift, std::uint16_t& count) override {
        ++feeDialogs;
        // Gift and count are filled in even when the dialog reports a refusal, so a test can check
        // that the areas go by the returned value.
        gift = feeGift;
        count = feeCount;
        return feeOk;
    }
    void ShowReqVideo(std::uint32_t id, const std::string& nick) override {
        reqVideo.push_back(std::to_string(id) + " " + nick);
    }
    void HomeMicPanel(int slot) override { homed.push_back(slot); }

    // The texts of the lines, in order.
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const Line& l : lines) out.push_back(l.text);
        return out;
    }

    bool withMedia = true;
    FakeSender sender;
    FakeFactory factory;
    std::vector<Line> lines;
    std::vector<std::uint32_t> queue;
    std::string queueCaption, micButton;
    int videoButtonResets = 0;
    int feeDialogs = 0;
    bool feeOk = false;
    std::uint16_t feeGift = 0, feeCount = 0;
    std::vector<std::string> reqVideo;
    std::vector<int> homed;
};

inline constexpr std::uint32_t kOwnID = 1;
inline constexpr std::uint32_t kAlice = 1001;
inline constexpr std::uint32_t kBob = 1002;
inline constexpr std::uint32_t kRoomID = 500;
inline constexpr std::uint32_t kRelay = 0x0A00000A;  // 10.0.0.10

// Fixture with the own user, alice and bob in the room. The areas are real and only what surrounds
// them is faked.
class MicsRig : public ::testing::Test {
protected:
    // Members are built in the order of their declaration below, so the clock, config and levels
    // must stay ahead of ctx, and ctx and view ahead of the two areas that receive them.
    MicsRig() : ctx(clock, config, levels), mics(ctx, view), priv(ctx, view) {}

    void SetUp() override {
        config.MediaRegistration = 4242;
        ctx.SendHook = [this](const RoomPacket& p) { sent.push_back(p); };
        ctx.MicsArea = &mics;
        ctx.PrivateMicsArea = &priv;
        ctx.RoomInfo.SetRoomID(kRoomID);
        // Slots 0, 1 and 2 open, slot 3 closed.
        ctx.RoomInfo.Bytes[TRoomInfo_Chat::kMicSlots] = 0b00010101;
        ctx.SelfInfo = Member(kOwnID, "me");
        ctx.SelfInfo.SetLoginValue(77);
        ctx.Members.Add(ctx.SelfInfo);
        ctx.Members.Add(Member(kAlice, "alice"));
        ctx.Members.Add(Member(kBob, "bob"));
        mics.Register(dispatcher);
        priv.Register(dispatcher);
        // Comes last, when the areas can already find the room, the members and each other. The
        // sent list is not emptied afterwards, so packets sent on entry would stand at its front.
        mics.OnEnter();
        priv.OnEnter();
    }

    static TUserInfo_Chat Member(std::uint32_t id, const std::string& nick) {
        TUserInfo_Chat u;
        u.SetUserID(id);
        u.SetNickName(nick);
        return u;
    }
    // The id must be a listed member, because the result of Find is dereferenced unchecked.
    TUserInfo_Chat& Listed(std::uint32_t id) { return *ctx.Members.Find(id); }

    // A packet from the server: magic and code, zeros to `size`.
    static RoomPacketWriter In(std::uint32_t code, std::size_t size) {
        return RoomPacketWriter(size, code);
    }
    bool Deliver(const RoomPacketWriter& w) {
        RoomPacket p = w.Data();
        return dispatcher.Handle(p);
    }

    // 8033: member m, operator o, previous and new type, slot, relay.
    void MicChanged(std::uint32_t m, std::uint32_t o, std::uint8_t previous, std::uint8_t type,
                    std::int16_t slot, std::int16_t queuePlace = -1) {
        // The previous type is at 24 and the new one at 25, so a member going from the queue to
        // the public microphone has 6 and then 1 there. Bytes 12 to 15 and 20 to 23 stay zero, and
        // the last field ends exactly at 44.
        Deliver(In(8033, 44)
                    .U32(8, m)
                    .U32(16, o)
                    .U8(24, previous)
                    .U8(25, type)
                    .I16(26, slot)
                    .U32(28, kRelay)
                    .U16(32, 7000)
                    .U32(34, 5000)
                    .U32(38, 120000)
                    .I16(42, queuePlace));
    }
    // 9014: operator o, member m, slot, reason.
    void MicLeft(std::int32_t o, std::uint32_t m, std::int16_t slot, std::int16_t reason) {
        // Here the operator comes first, at 8, and the member at 16, which is the reverse of 8033.
        // The operator is also signed.
        Deliver(In(9014, 24).I32(8, o).U32(16, m).I16(20, slot).I16(22, reason));
    }

    std::vector<RoomPacket> SentWithCode(std::uint32_t code) const {
        std::vector<RoomPacket> out;
        for (const RoomPacket& p : sent) {
            if (RoomCodeOf(p) == code) out.push_back(p);
        }
        return out;
    }
    std::vector<std::uint32_t> SentCodes() const {
        std::vector<std::uint32_t> out;
        for (const RoomPacket& p : sent) out.push_back(RoomCodeOf(p));
        return out;
    }
    // The cast is valid because the areas get their panels from FakeFactory. A null panel stays
    // null, so test the result before using it where a slot may be empty.
    FakePanel* Slot(int s) { return static_cast<FakePanel*>(mics.MicPanel(s)); }
    FakePanel* Private(std::uint32_t id) { return static_cast<FakePanel*>(priv.PrivatePanel(id)); }

    kal::test::FakeClock clock{1000};
    TkalChatCFG config;
    TkalTypeCFG levels;
    TRoomContext ctx;
    RecordingMicView view;
    TRoomDispatcher dispatcher;
    TRoomMics mics;
    TRoomPrivateMics priv;
    std::vector<RoomPacket> sent;
};

}  // namespace kal::room::test
