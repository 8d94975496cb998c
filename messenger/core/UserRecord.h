#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/base/ByteIO.h"

namespace kal {

// Values of TUserRecord::LoginState.
constexpr std::int32_t kLoginStateLoggedOut = -3;
constexpr std::int32_t kLoginStateLoggedIn = 0;

// Values of TUserRecord::GroupID that are not friend groups.
constexpr std::int32_t kGroupStranger = -2;
constexpr std::int32_t kGroupBlacklist = -3;

// Values of TUserRecord::Status and LoginStatus.
constexpr std::uint8_t kStatusOnline = 0;
constexpr std::uint8_t kStatusAway = 1;
constexpr std::uint8_t kStatusHidden = 2;
constexpr std::uint8_t kStatusOffline = 3;

// One user as the client knows them: the own user, a friend, a stranger who wrote, a crowd
// member. The same 756-byte layout travels in the login answer, the details answer 10062,
// the add-friend answer 10047 and the own-details command. Text fields hold UTF-8 here and
// GBK short strings on the wire; fields whose meaning the server keeps to itself are carried
// under the name of their offset so that they go back out exactly as they came in.
struct TUserRecord {
    static constexpr std::size_t kSize = 756;

    // Offsets of the wire layout.
    static constexpr std::size_t kOffUserID = 0;
    static constexpr std::size_t kOffNickName = 4;
    static constexpr std::size_t kOffAliasName = 35;
    static constexpr std::size_t kOffUserPwd = 66;
    static constexpr std::size_t kOffString99 = 99;
    static constexpr std::size_t kOffHeadID = 132;
    static constexpr std::size_t kOffSex = 134;
    static constexpr std::size_t kOffAge = 136;
    static constexpr std::size_t kOffValue138 = 138;
    static constexpr std::size_t kOffCoinBalance = 142;
    static constexpr std::size_t kOffUserType = 146;
    static constexpr std::size_t kOffUserScore = 148;
    static constexpr std::size_t kOffUserLevel = 152;
    static constexpr std::size_t kOffCountry = 154;
    static constexpr std::size_t kOffProvince = 205;
    static constexpr std::size_t kOffPhone = 256;
    static constexpr std::size_t kOffMobile = 287;
    static constexpr std::size_t kOffEmail = 318;
    static constexpr std::size_t kOffQQ = 349;
    static constexpr std::size_t kOffNote = 380;
    static constexpr std::size_t kOffSpare631 = 631;
    static constexpr std::size_t kOffValue655 = 655;
    static constexpr std::size_t kOffValue659 = 659;
    static constexpr std::size_t kOffValue663 = 663;
    static constexpr std::size_t kOffValue665 = 665;
    static constexpr std::size_t kOffFriendRequestMode = 667;
    static constexpr std::size_t kOffLimitLogin = 669;
    static constexpr std::size_t kOffMachineCode = 670;
    static constexpr std::size_t kOffLoginState = 721;
    static constexpr std::size_t kOffGroupID = 725;
    static constexpr std::size_t kOffStatus = 729;
    static constexpr std::size_t kOffLoginStatus = 730;
    static constexpr std::size_t kOffLoginValue = 731;
    static constexpr std::size_t kOffPublicAddress = 735;
    static constexpr std::size_t kOffPublicPort = 739;
    static constexpr std::size_t kOffSessionID = 741;
    static constexpr std::size_t kOffValue745 = 745;
    static constexpr std::size_t kOffValue749 = 749;
    static constexpr std::size_t kOffBlinkPhase = 751;
    static constexpr std::size_t kOffValue755 = 755;

    // Capacities of the short strings, in GBK bytes.
    static constexpr std::size_t kNameCapacity = 30;
    static constexpr std::size_t kPwdCapacity = 32;
    static constexpr std::size_t kRegionCapacity = 50;
    static constexpr std::size_t kContactCapacity = 30;
    static constexpr std::size_t kNoteCapacity = 250;
    static constexpr std::size_t kMachineCodeCapacity = 50;
    static constexpr std::size_t kSpare631Size = 24;

    std::uint32_t UserID = 0;
    std::string NickName;
    std::string AliasName;  // the name the own user gave this contact
    std::string UserPwd;    // own record: the login password; empty elsewhere
    std::string String99;   // GBK bytes as the login answer gave them, not interpreted
    std::uint16_t HeadID = 0;
    std::uint16_t Sex = 0;  // 0 male, 1 female
    std::uint16_t Age = 0;
    std::uint32_t Value138 = 0;
    std::int32_t CoinBalance = 0;
    std::uint16_t UserType = 1;  // 1 registered, 2 VIP, 3 guest, 13/14/17/19 staff
    std::int32_t UserScore = 0;
    std::uint16_t UserLevel = 0;  // wealth level
    std::string Country;
    std::string Province;
    std::string Phone;
    std::string Mobile;
    std::string Email;
    std::string QQ;
    std::string Note;
    std::array<std::uint8_t, kSpare631Size> Spare631{};
    std::uint32_t Value655 = 0;
    std::uint32_t Value659 = 0;
    std::uint16_t Value663 = 0;
    std::uint16_t Value665 = 0;
    std::uint16_t FriendRequestMode = 0;  // 0 anyone, 1 approval needed, 2 nobody
    std::uint8_t LimitLogin = 0;          // non-zero: log in only from this machine
    std::string MachineCode;
    std::int32_t LoginState = kLoginStateLoggedOut;
    std::int32_t GroupID = 0;
    std::uint8_t Status = kStatusOffline;
    std::uint8_t LoginStatus = kStatusOffline;  // chosen at login: 0 online, 2 hidden

    // The four network fields of the own record: what the server reported at login (and the
    // heartbeat refreshes) and what every request header repeats back.
    std::uint32_t LoginValue = 0;
    std::uint32_t PublicAddress = 0;  // IPv4, network-order bytes as inet_addr gives them
    std::uint16_t PublicPort = 0;     // host order
    std::uint32_t SessionID = 0;

    std::uint32_t Value745 = 0;
    std::uint16_t Value749 = 0;
    std::int32_t BlinkPhase = 0;  // -1, 0 or 1 while the contact's tree icon blinks
    std::uint8_t Value755 = 0;

    bool IsLoggedIn() const { return LoginState == kLoginStateLoggedIn; }
    // Whether the coins cover a message's price (a negative balance covers nothing).
    bool CanPay(std::uint32_t price) const {
        return CoinBalance >= 0 && static_cast<std::uint32_t>(CoinBalance) >= price;
    }

    // Reads 756 bytes at the reader's cursor (throws ByteRangeError when fewer remain).
    static TUserRecord Read(ByteReader& r);
    // Writes 756 bytes at the writer's cursor.
    void Write(ByteWriter& w) const;

    bool operator==(const TUserRecord&) const = default;
};

// The short form of a user record that the friend-list answer 10032 carries, one every
// 110 bytes. Each field's comment names the user-record field it widens into.
struct TNetUserRecord {
    static constexpr std::size_t kSize = 109;
    static constexpr std::size_t kStride = 110;  // spacing in the friend-list answer

    static constexpr std::size_t kOffUserID = 0;
    static constexpr std::size_t kOffNickName = 4;
    static constexpr std::size_t kOffAliasName = 35;
    static constexpr std::size_t kOffHeadID = 66;
    static constexpr std::size_t kOffSex = 68;
    static constexpr std::size_t kOffUnread70 = 70;
    static constexpr std::size_t kOffUserType = 74;
    static constexpr std::size_t kOffUserLevel = 76;
    static constexpr std::size_t kOffValue663 = 78;
    static constexpr std::size_t kOffValue665 = 80;
    static constexpr std::size_t kOffFriendRequestMode = 82;
    static constexpr std::size_t kOffLoginState = 84;
    static constexpr std::size_t kOffGroupID = 88;
    static constexpr std::size_t kOffLoginValue = 92;
    static constexpr std::size_t kOffStatus = 96;
    static constexpr std::size_t kOffPublicAddress = 97;
    static constexpr std::size_t kOffPublicPort = 101;
    static constexpr std::size_t kOffValue745 = 103;
    static constexpr std::size_t kOffValue749 = 107;

    std::uint32_t UserID = 0;
    std::string NickName;
    std::string AliasName;
    std::uint16_t HeadID = 0;
    std::uint16_t Sex = 0;
    std::uint32_t Unread70 = 0;  // not taken into the user record
    std::uint16_t UserType = 0;
    std::uint16_t UserLevel = 0;
    std::uint16_t Value663 = 0;
    std::uint16_t Value665 = 0;
    std::uint16_t FriendRequestMode = 0;
    std::int32_t LoginState = 0;
    std::int32_t GroupID = 0;
    std::uint32_t LoginValue = 0;
    std::uint8_t Status = 0;  // becomes both Status and LoginStatus
    std::uint32_t PublicAddress = 0;
    std::uint16_t PublicPort = 0;
    std::uint32_t Value745 = 0;
    std::uint16_t Value749 = 0;

    // Reads 109 bytes at the reader's cursor (throws ByteRangeError when fewer remain).
    static TNetUserRecord Read(ByteReader& r);
    // Writes 109 bytes at the writer's cursor.
    void Write(ByteWriter& w) const;

    // Widens this record into `target`, an existing user record of the same id or a fresh one:
    // the fields above are copied, the details the short form lacks are cleared, and the
    // limit-login byte and machine code stay as `target` had them.
    void WidenInto(TUserRecord& target) const;
    TUserRecord Widen() const;

    bool operator==(const TNetUserRecord&) const = default;
};

}  // namespace kal
