#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/ByteIO.h"

// GBK (code page 936) text. The programs hold text as UTF-8; the wire, binary records and
// short strings carry GBK bytes, and their capacities count bytes.
namespace kal::Gbk {

// UTF-8 to GBK. A character GBK cannot hold, or a malformed UTF-8 byte, becomes '?'.
std::string FromUtf8(std::string_view utf8);

// GBK to UTF-8. A malformed byte or an unfinished character at the end becomes U+FFFD.
std::string ToUtf8(std::string_view gbk);

// Length of the longest prefix of at most maxBytes that ends on a character boundary
// (a lead byte 0x81-0xFE takes two bytes). A lead byte with nothing after it is never kept.
std::size_t CutLength(std::string_view gbk, std::size_t maxBytes);
std::string Cut(std::string_view gbk, std::size_t maxBytes);

// Short strings: a length byte, then `capacity` bytes of text zero-filled to the end.
// WriteShort writes 1 + capacity bytes, cutting the text on a character boundary to fit the
// capacity and the length byte. ReadShort reads 1 + capacity bytes and returns at most
// `capacity` of them, whatever the length byte claims.
void WriteShort(ByteWriter& w, std::string_view gbk, std::size_t capacity);
std::string ReadShort(ByteReader& r, std::size_t capacity);
void WriteShortUtf8(ByteWriter& w, std::string_view utf8, std::size_t capacity);
std::string ReadShortUtf8(ByteReader& r, std::size_t capacity);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

}  // namespace kal::Gbk
