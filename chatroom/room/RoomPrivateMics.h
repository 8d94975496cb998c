#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "chatroom/room/RoomArea.h"
#include "chatroom/room/RoomPacket.h"

namespace kal::room {

class TRoomMicPanel;

// Private microphones watched one-to-one: asking to watch one and the server's answers, the
// owner's confirmation, the private video panels and the ways they close, and paid viewing,
// which the automatic gifts pay for.
class TRoomPrivateMics final : public TRoomArea {
public:
    TRoomPrivateMics(TRoomContext& context, TRoomView& view);

    void Register(TRoomDispatcher& dispatcher) override;
    // The deferred closes of panels whose own close button was clicked (the posted 1480).
    void OnTick() override;
    // Tells the gifts area about the private views it pays for or opens.
    void OnEnter() override;
    void OnLeave() override { CloseAllOnLeave(); }

    // Asks to watch the private microphone of `ownerId` (20091).
    void RequestPrivateView(std::uint32_t ownerId);
    // The answer of the confirmation dialog for a member who asked to watch (20092).
    void AnswerReqVideo(std::uint32_t userId, const std::string& nickName, bool accepted);
    // Closes the private view of a member: his panel stopped and freed, his automatic gifts
    // ended. Nothing when no panel shows him.
    void ClosePrivateView(std::uint32_t userId);
    // A private panel of `type` for a member, made, initialised and bound; nothing without
    // media. The entry exists either way.
    TRoomMicPanel* CreatePrivatePanel(std::uint32_t userId, std::uint8_t type);
    bool HasPrivatePanel(std::uint32_t userId) const;
    // The member's private panel; nothing when none (or without media).
    TRoomMicPanel* PrivatePanel(std::uint32_t userId) const;
    std::size_t PrivatePanelCount() const { return panels_.size(); }
    // The own user watches `ownerId` on a private panel of `type` (any type when 0).
    bool IsWatching(std::uint32_t ownerId, std::uint8_t type) const;
    // Stops watching a paid private microphone whose gifts can no longer be paid: 21098 sent,
    // the panel closed.
    void StopPaidView(std::uint32_t ownerId);
    // The viewer closed a private panel (its OnCloseVideo).
    void CloseVideo(TRoomMicPanel& panel, std::uint32_t userId);
    // Every private panel's audio on or off (the play-audio switch).
    void SwitchAllAudio(bool on);
    // The room window goes: every private panel stopped, closed and freed, last to first.
    void CloseAllOnLeave();

private:
    struct Entry {
        std::uint32_t UserID;
        TRoomMicPanel* Panel;  // nothing without media
        std::uint8_t Type;
    };

    void OnViewRequest(RoomPacket& p);      // 20091
    void OnOwnerAnswer(RoomPacket& p);      // 20092
    void OnRequestFailed(RoomPacket& p);    // 20090
    void OnViewGranted(RoomPacket& p);      // 20097
    void OnViewEnded(RoomPacket& p);        // 21099
    void OnViewerJoined(RoomPacket& p);     // 21100
    void OnCoinsRanOut(RoomPacket& p);      // 19013
    void OnClosedByManager(RoomPacket& p);  // 8032

    std::vector<Entry>::iterator Find(std::uint32_t userId);
    // Deletes the entry: its panel stopped, closed and freed.
    void FreeEntry(std::vector<Entry>::iterator it);
    void AddAutoGift(std::uint32_t ownerId);
    void RemoveAutoGift(std::uint32_t ownerId);
    void Tip(int kind, int pane, const std::string& text);

    std::vector<Entry> panels_;
    // Members whose panel is to be freed on the next tick, after the click's handler returned.
    std::vector<std::uint32_t> pendingCloses_;
};

}  // namespace kal::room
