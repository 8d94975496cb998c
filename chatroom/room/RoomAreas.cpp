#include "chatroom/room/RoomAreas.h"

#include "chatroom/room/RoomContext.h"
#include "chatroom/room/RoomView.h"
// clang-format off
// BEGIN area headers (one line per area)
#include "chatroom/room/RoomGifts.h"
#include "chatroom/room/RoomMics.h"
#include "chatroom/room/RoomPrivateMics.h"
#include "chatroom/room/RoomMembers.h"
#include "chatroom/room/RoomCommands.h"
#include "chatroom/room/RoomManage.h"
// END area headers
// clang-format on

namespace kal::room {
namespace {

template <class Area>
Area* Make(std::vector<std::unique_ptr<TRoomArea>>& areas, TRoomContext& context, TRoomView& view) {
    auto area = std::make_unique<Area>(context, view);
    Area* raw = area.get();
    areas.push_back(std::move(area));
    return raw;
}

}  // namespace

std::vector<std::unique_ptr<TRoomArea>> MakeRoomAreas(TRoomContext& context, TRoomView& view) {
    std::vector<std::unique_ptr<TRoomArea>> areas;
    // clang-format off
    // BEGIN areas (one line each: context.XArea = Make<TRoomX>(areas, context, view);)
    context.GiftsArea = Make<TRoomGifts>(areas, context, view);
    context.MicsArea = Make<TRoomMics>(areas, context, view);
    context.PrivateMicsArea = Make<TRoomPrivateMics>(areas, context, view);
    context.MembersArea = Make<TRoomMembers>(areas, context, view);
    context.ManageArea = Make<TRoomManage>(areas, context, view);
    context.CommandsArea = Make<TRoomCommands>(areas, context, view);
    // END areas
    // clang-format on
    return areas;
}

}  // namespace kal::room
