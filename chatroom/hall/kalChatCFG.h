#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keylib/ServerDirectory.h"
#include "platform/base/SecretStore.h"

namespace kal::room {

// The chat-room program's settings: its sections of the shared Config.ini (ServerHall,
// HallLoginSet, Set), the hall servers that the key library names, the values the hall login
// delivers and the login window's password choices. Main thread only.
//
// Config.ini is found as the messaging client finds it: the data folder's copy, else the
// installed one; writes go to the data folder's copy.
class TkalChatCFG {
public:
    static constexpr std::string_view kKeyLibraryName = "kalvo_C.key";

    TkalChatCFG() = default;
    TkalChatCFG(const TkalChatCFG&) = delete;
    TkalChatCFG& operator=(const TkalChatCFG&) = delete;

    // Where saved passwords live (the desktop keyring). Without one nothing is remembered.
    void SetSecretStore(SecretStore* store) { secrets_ = store; }

    // Fills ProgramDir, loads the hall servers from <program folder>/kalvo_C.key, reads section
    // ServerHall and clears the media registration value.
    void Load();
    // Reads SavePwd and Regist of section HallLoginSet.
    void LoadLoginSet();
    // Writes HallLoginSet SavePwd. False when Config.ini cannot be written.
    bool SetSavePwd(bool value);

    // After a registered user's hall login: makes the user's folder and its Config.ini (later
    // settings add sections to it only when it exists) with [Set] UserPwd empty, and keeps the
    // password in the secret store; an empty password forgets the kept one. The password
    // never reaches a file. `done` (optional) gets whether the store did it.
    void SaveUserPwd(std::uint32_t userId, std::string_view password, SecretStore::Done done = {});
    // Forgets the kept password of that user (a deleted user); touches no file.
    void ForgetUserPwd(std::uint32_t userId, SecretStore::Done done = {});
    // SavedPwd := the kept password of that user, trimmed, or empty when the user's folder
    // does not exist or nothing is kept; then `done` (optional), maybe later.
    void LoadUserPwd(std::uint32_t userId, std::function<void()> done = {});

    // The record that the key library at `library` hands out, or nothing when the file does not
    // load or has no export KeyClient. Only an absolute path is loaded (never the library
    // search path).
    static std::optional<keylib::Record> CallKeyClient(const std::filesystem::path& library);
    // The address of each entry of the record (count limited to 0..6): deciphered under the
    // key-library key and resolved; 0 where it does not decipher or resolve.
    static std::vector<std::uint32_t> ResolveServers(const keylib::Record& record,
                                                     std::string_view key);

    // The program folder with a trailing '/'.
    std::string ProgramDir;

    // The login window's choices at the last login.
    bool RememberPwd = false;
    std::string TypedPwd;

    // The hall servers: ServerCount entries of HallServers, network-order addresses.
    int ServerCount = 0;
    std::array<std::uint32_t, keylib::kSlotCount> HallServers{};

    // [ServerHall]
    std::uint16_t PortHall = 23456;
    std::uint16_t PortRoom1 = 20011;
    std::uint16_t PortRoom2 = 20022;
    std::uint16_t PortRoom3 = 20033;
    int HallURLID = 0;
    std::string PayPageUrl;
    std::string SearchGiveGift;
    std::string GetMoney;
    std::string LevelShow;
    std::string MngCenter;
    std::string OpinionIndict;
    // The address-location service as host[:port]; empty: no look-ups.
    std::string IPLookupHost;

    // From the hall login answer: the value every media panel registers with at the relay, the
    // chat filter expression and the address prefix of the room backgrounds.
    std::uint32_t MediaRegistration = 0;
    std::string ChatFilter;
    std::string RoomBgFolder;

    // [HallLoginSet]
    bool SavePwd = false;
    std::string Regist;

    // The password read by LoadUserPwd.
    std::string SavedPwd;

private:
    void LoadServers();

    SecretStore* secrets_ = nullptr;
};

}  // namespace kal::room
