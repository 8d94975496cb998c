#pragma once

#include <QString>
#include <QStringList>
#include <filesystem>

#include "chatroom/hall/HallUserInfo.h"
#include "chatroom/hall/kalChatCFG.h"
#include "chatroom/hall/kalEncrypt.h"
#include "chatroom/room/Emotion.h"
#include "chatroom/room/Gift.h"  // GiftCatalogue()
#include "platform/base/SecretStore.h"

// The chat-room program's shared objects. Each is one plain object for the whole run, made by
// InitGlobals before any window exists.
namespace kal::room {

TEncrypt& RoomEncrypt();
TkalChatCFG& RoomConfig();
THallUserInfo& HallUser();
// The skin names of Skin/Skin.ini in file order, and the skin applied last.
QStringList& SkinList();
QString& SkinName();
// GiftCatalogue() (chatroom/room/Gift.h): the gift catalogue, which the hall loads from Gift.dat
// when it is first shown and empties when it is destroyed.

// The program's face catalogue, which the hall makes at its creation from Picture/Face/ of the
// program folder (empty before).
const TEmotion& FaceCatalogue();
void LoadFaceCatalogue(const std::filesystem::path& programFolder);

// Makes the cipher (throws KeyMissing when Keys.ini has no usable RoomPacket key: the program
// cannot talk to any server then), loads the configuration and the login settings with
// `secrets` as the saved-password store (the keyring under this program's own service name, so
// that its passwords stay apart from the messaging client's), reads the skin list and applies
// the chosen skin. `secrets` must outlive the configuration's use of it.
void InitGlobals(SecretStore& secrets);

// SkinList := the key names of Skin/Skin.ini [Skin] under `folder`; SkinName := Config.ini
// [Set] SkinIndex (default "默认").
void LoadSkinList(const std::filesystem::path& folder);

// Puts the style sheet that Skin/Skin.ini names for `name` (default "kalroom.qss") on the whole
// application, makes it the current skin and writes name to Config.ini [Set] SkinIndex. When
// that sheet does not exist in Skin/ of the program folder nothing changes. False then.
bool ApplySkin(const QString& name);

}  // namespace kal::room
