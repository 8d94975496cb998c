#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kal {

struct TUserRecord;

// Starting the programs beside the messaging client: the chat room 88vox, the game lobby and the
// audio/video setup wizard, each by its absolute path (the program folder, or the lobby's
// install path), with whatever it must know on its standard input, never on a command line.

// The message that asks a running hall to enter a room (wParam: the room id).
inline constexpr quint32 WM_ENTER_ROOM = 1926;

// The chat room's hall window, as the chat room announces it: found only for the own user id.
QString HallClass();
QString HallCaption(std::uint32_t ownUserId);

// The registry key and value where the game lobby leaves its folder when it is installed.
inline constexpr std::string_view kGameLobbyKey = "Software\\KALGame\\Joynest";
inline constexpr std::string_view kGameLobbyPathValue = "InstallPath";

std::filesystem::path ChatRoomProgram();
std::filesystem::path SetupWizardProgram();

// Starts the chat room for a user (0: a guest, with "0" as password), or tells the user that
// it runs or that a login is needed first. The chat room reads the launch words from its input.
void RunChatRoom(const TUserRecord& ownUser, std::uint32_t userId, std::string_view password);

// Asks the own user's running hall to enter a room; false (after telling the user) when no
// hall runs.
bool EnterChatRoom(std::uint32_t ownUserId, std::uint32_t roomId);

// Starts the game lobby with the own id and password on its input; when it is not installed or
// its program is missing, says so and opens the download page (web addresses only).
void RunGameLobby(const TUserRecord& ownUser, std::string_view downloadPage);

// Starts the setup wizard, without arguments; a missing wizard is not reported.
void RunSetupWizard();

}  // namespace kal
