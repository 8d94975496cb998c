/*
 * Assigns each message code listed here to the group of commands responsible for it, with a short
 * description, in one compile-time table. FindDispatchCode looks a number up and returns its row,
 * whose Handling tells which group takes the message. Two results lead to no action and have to be
 * kept apart: a row marked Ignored is a known code that is deliberately left alone, while an empty
 * optional is a number without a row. The table and the lookup are constexpr, so a lookup can also
 * run at compile time, and several sources can include them without clashing definitions.
 */
#pragma once

#include <cstdint>
#include <optional>

namespace kal {

// Who handles a code that the dispatcher knows.
enum class CommandHandling {
    // 10002 is the one row that carries this value.
    Login,         // the login answer (the login exchange)
    // The number range does not tell the handler: 10082 and 10122 belong here, yet 10086 between
    // them is a Conversation code. Each row therefore has to name its own value.
    Session,       // session, contact, settings, notice and room-list commands (SessionCommands)
    // The value names who is responsible, not that something happens: 50008 is listed under it as
    // kept without action, whereas its neighbour 50009 is Ignored.
    Conversation,  // chat, crowd, multi-person and peer commands (ChatCommands; the own
                   // crowd list 11082 is read by the engine itself)
    Ignored,       // known, and deliberately without any action
};

// One row of the table. Its members are plain values without allocation, because kDispatchCodes
// and FindDispatchCode are constexpr and need a type that works there.
struct TDispatchCode {
    // The key of the lookup, unique in the table. The rows stand in ascending order, but the
    // search does not depend on it.
    std::uint32_t Code;
    CommandHandling Handling;
    // Points to a string literal, so it stays valid for the whole run, also in the copies that
    // FindDispatchCode returns.
    const char* Meaning;
};

// Every code the dispatcher knows; any other code is ignored.
inline constexpr TDispatchCode kDispatchCodes[] = {
    {10002, CommandHandling::Login, "login answer"},
    {10012, CommandHandling::Session, "own status set by the server"},
    {10013, CommandHandling::Session, "a friend's status changed"},
    {10022, CommandHandling::Session, "heartbeat answer"},
    {10027, CommandHandling::Session, "friend groups"},
    {10032, CommandHandling::Session, "friend list"},
    {10037, CommandHandling::Session, "user search result"},
    {10047, CommandHandling::Session, "add-friend answer"},
    {10057, CommandHandling::Session, "password change answer"},
    {10059, CommandHandling::Session, "limit-login-to-this-machine answer"},
    {10062, CommandHandling::Session, "user details"},
    {10067, CommandHandling::Session, "own details saved"},
    {10072, CommandHandling::Session, "registration answer"},
    {10082, CommandHandling::Session, "friend request sent"},
    {10086, CommandHandling::Conversation, "one-to-one message"},
    {10122, CommandHandling::Session, "stored (offline) message or system message"},
    {10132, CommandHandling::Session, "emoticon catalogue"},
    {10137, CommandHandling::Session, "3D-emoticon prices"},
    {10151, CommandHandling::Conversation, "magic emoticon received"},
    {10152, CommandHandling::Conversation, "result of an own magic emoticon"},
    {11002, CommandHandling::Conversation, "crowd created"},
    {11022, CommandHandling::Conversation, "crowd admin set"},
    {11032, CommandHandling::Conversation, "crowd admin removed"},
    {11042, CommandHandling::Conversation, "crowd info changed"},
    {11052, CommandHandling::Conversation, "crowd member added"},
    {11062, CommandHandling::Conversation, "crowd member removed"},
    {11082, CommandHandling::Conversation, "one crowd of the own crowd list"},
    {11092, CommandHandling::Conversation, "leaving a crowd"},
    {11101, CommandHandling::Conversation, "crowd message"},
    {19001, CommandHandling::Session, "friend-request notices"},
    {19003, CommandHandling::Session, "server closed"},
    {19010, CommandHandling::Session, "server notice (text or web page)"},
    {19051, CommandHandling::Session, "media relay address"},
    {19901, CommandHandling::Ignored, "no action"},
    {19906, CommandHandling::Ignored, "no action"},
    {19908, CommandHandling::Ignored, "no action"},
    {20001, CommandHandling::Conversation, "multi-person message"},
    {20011, CommandHandling::Conversation, "multi-person join"},
    {20099, CommandHandling::Conversation, "multi-person leave"},
    {20101, CommandHandling::Conversation, "own multi-person magic emoticon result"},
    {20102, CommandHandling::Conversation, "multi-person magic emoticon received"},
    {30012, CommandHandling::Session, "rooms of the categories"},
    {30014, CommandHandling::Session, "favourite rooms"},
    {30016, CommandHandling::Session, "room categories"},
    {30090, CommandHandling::Session, "room invitation"},
    {50001, CommandHandling::Conversation, "file transfer offer"},
    {50002, CommandHandling::Conversation, "file transfer answer"},
    {50004, CommandHandling::Conversation, "file transfer cancel"},
    {50005, CommandHandling::Conversation, "file transfer interrupt"},
    {50006, CommandHandling::Conversation, "file transfer done"},
    {50007, CommandHandling::Conversation, "audio request with the relay address"},
    {50008, CommandHandling::Conversation, "kept, no action"},
    {50009, CommandHandling::Ignored, "no action"},
    {50010, CommandHandling::Ignored, "no action"},
    {50011, CommandHandling::Conversation, "video request"},
    {50012, CommandHandling::Conversation, "audio/video cancel"},
    {50013, CommandHandling::Conversation, "audio/video answer"},
    {50014, CommandHandling::Conversation, "audio/video stop"},
    {50015, CommandHandling::Conversation, "remote desktop invitation"},
    {50016, CommandHandling::Conversation, "remote desktop cancel"},
    {50017, CommandHandling::Conversation, "remote desktop answer"},
    {50018, CommandHandling::Conversation, "remote desktop stop"},
    {50019, CommandHandling::Ignored, "no action"},
    {50020, CommandHandling::Ignored, "no action"},
    {50021, CommandHandling::Conversation, "multi-person audio/video request"},
    {50022, CommandHandling::Conversation, "multi-person audio/video cancel"},
    {50023, CommandHandling::Conversation, "multi-person audio/video answer"},
    {50024, CommandHandling::Conversation, "multi-person audio/video stop"},
};

// The table's entry of a code, or nothing for a code the dispatcher does not know.
constexpr std::optional<TDispatchCode> FindDispatchCode(std::uint32_t code) {
    // Goes through the rows from the top and copies out the first match, so a second row with the
    // same code would never be found. 10022, for example, stops at the fourth row and yields
    // Session.
    for (const auto& entry : kDispatchCodes)
        if (entry.Code == code) return entry;
    // Reached for a number without a row, such as 50003, which falls between 50002 and 50004. Test
    // the optional before reading Handling.
    return std::nullopt;
}

}  // namespace kal
