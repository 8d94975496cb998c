// The key library: hands the chat-room program its directory of hall servers. The record is
// constant data made at build time (make_key_record), so loading runs no code of ours and
// concurrent calls only read.
#include <cstring>

namespace {

// 610 bytes: the count, then six slots of a length byte and 100 characters.
constexpr unsigned char kRecord[610] = {
#include "KeyRecord.inc"
};

}  // namespace

#ifdef KAL_KEYLIB_NO_EXPORT
#define KAL_KEYLIB_API __attribute__((visibility("hidden")))
#else
#define KAL_KEYLIB_API __attribute__((visibility("default")))
#endif

// Copies the record into the caller's 610 bytes and returns the same pointer.
extern "C" KAL_KEYLIB_API void* KeyClient(void* Buffer) {
    if (Buffer) std::memcpy(Buffer, kRecord, sizeof kRecord);
    return Buffer;
}
