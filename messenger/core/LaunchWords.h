#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kal {

// The two words by which the messaging client hands the own identity to the chat-room program:
// IdWord, the user id in decimal ("0" for a guest), and PwdWord, the 32 lower-case hex digits of
// the password's MD5 digest, each under the AES text cipher with a key of the installation
// (Keys::LaunchIdWordKey, Keys::LaunchPwdWordKey). They travel as one line on the chat room's
// standard input, never on its command line.
struct TLaunchWords {
    std::string IdWord;
    std::string PwdWord;

    // IdWord, one blank, PwdWord, the line end.
    std::string Line() const;
};

// What the chat room takes from the words.
struct TLaunchIdentity {
    std::uint32_t UserID = 0;
    std::string PasswordDigest;  // at most 32 characters

    friend bool operator==(const TLaunchIdentity&, const TLaunchIdentity&) = default;
};

// The words for a user id and a password (UTF-8; digested over its GBK bytes, as the login
// digests it). Throws KeyMissing when Keys.ini lacks a key.
TLaunchWords MakeLaunchWords(std::uint32_t userId, std::string_view password);

// The identity in a line of exactly two blank-separated words (its line end ignored); nothing
// for any other number of words, which starts the chat room at its login window. A word that
// does not decipher to a number gives user id 0 (a guest), one that does not decipher at all an
// empty digest. Throws KeyMissing when Keys.ini lacks a key.
std::optional<TLaunchIdentity> ReadLaunchWords(std::string_view line);

// The game lobby's line: the user id in decimal, one blank, the password trimmed, the line end.
// Its standard input carries it, as the chat room's carries the words.
std::string GameLobbyLine(std::uint32_t userId, std::string_view password);

// The chat room's side at its start: the words waiting on `fd` (its standard input). The client
// writes the whole line before the chat room runs, so only what is already there counts: this
// never waits, and a terminal, an empty or closed input, or more than one line's worth of bytes
// gives nothing (the login window).
std::optional<TLaunchIdentity> ReadLaunchWordsWaiting(int fd);

}  // namespace kal
