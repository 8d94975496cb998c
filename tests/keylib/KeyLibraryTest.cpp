// The key library as the chat-room program meets it: a shared library loaded by path whose one
// export copies the server directory into the caller's buffer.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "kalVCL/kalUdp/AESString.h"
#include "keylib/ServerDirectory.h"
#include "platform/base/IniFile.h"

namespace kal::keylib {
namespace {

namespace fs = std::filesystem;
using KeyClientFn = void* (*)(void*);

// The environment variable wins whenever it is set, even to an empty value, which gives an empty
// path and so names relative to the working directory.
fs::path BinDir() {
    if (const char* dir = std::getenv("KAL_TEST_BIN_DIR")) return dir;
    return fs::path(KAL_TESTS_DIR) / ".." / "bin";
}

fs::path VariantDir(const std::string& name) { return fs::path(KAL_TESTS_DIR) / "keylib" / name; }

// The hosts the shipped library was made from, as its list names them.
std::vector<std::string> ShippedHosts() {
    // A list that cannot be opened yields no hosts rather than an error; the caller's check for
    // four entries catches that. File order matters, because hosts are compared with slots by
    // index.
    std::ifstream in(fs::path(KAL_SOURCE_DIR) / "resources" / "keylib" / "hosts.txt");
    std::vector<std::string> hosts;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '#') hosts.push_back(line);
    }
    return hosts;
}

// Owns one dlopen handle and closes it on destruction, so a function taken from KeyClient may be
// called only while its Library lives. Copying is deleted because two owners would close the same
// handle twice.
class Library {
public:
    explicit Library(const fs::path& file)
        : handle_(::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle_) ::dlclose(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    bool Loaded() const { return handle_ != nullptr; }
    // Check Loaded first: glibc takes a null handle as RTLD_DEFAULT and would search the whole
    // process instead of this library. Returns null if the export is absent.
    KeyClientFn KeyClient() const {
        return reinterpret_cast<KeyClientFn>(::dlsym(handle_, "KeyClient"));
    }

private:
    void* handle_;
};

TEST(KeyLibraryTest, ShippedLibraryHandsOutFourEntriesThatDecipherToTheListedHosts) {
    Library library(BinDir() / "kalvo_C.key");
    ASSERT_TRUE(library.Loaded()) << ::dlerror();
    const KeyClientFn keyClient = library.KeyClient();
    ASSERT_NE(keyClient, nullptr);

    Record first;
    first.fill(0xAA);  // whatever the caller's buffer held is overwritten whole
    EXPECT_EQ(keyClient(first.data()), first.data());
    EXPECT_EQ(RecordCount(first), 4);

    const IniFile keys(BinDir() / "Keys.ini");
    // The key is read from the ini file next to the library, so the two must belong together for
    // the entries to decipher.
    const std::string key = keys.ReadString("Keys", "KeyLibrary", "");
    ASSERT_FALSE(key.empty());
    const std::vector<std::string> entries = ReadEntries(first);
    const std::vector<std::string> hosts = ShippedHosts();
    ASSERT_EQ(entries.size(), 4u);
    ASSERT_EQ(hosts.size(), 4u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE("slot " + std::to_string(i + 1));
        EXPECT_EQ(entries[i].size(), 48u);
        // Each slot opens with its length byte; with 101-byte slots from offset 4, the four lie at
        // 4, 105, 206 and 307.
        EXPECT_EQ(first[kOffFirstSlot + i * kSlotSize], 48);
        EXPECT_EQ(UpToFirstZero(AESDecryptHex(entries[i], key)), hosts[i]);
    }
    // Slots five and six, bytes 408 to 609, must be zeroed and not keep the 0xAA fill.
    const auto emptySlots = std::span(first).subspan(kOffFirstSlot + 4 * kSlotSize, 2 * kSlotSize);
    EXPECT_TRUE(std::all_of(emptySlots.begin(), emptySlots.end(), [](auto b) { return b == 0; }));

    // A different fill from the first call: a byte the library left unwritten would be 0xAA in one
    // record and 0x55 in the other, and the comparison would fail.
    Record second;
    second.fill(0x55);
    EXPECT_EQ(keyClient(second.data()), second.data());
    EXPECT_EQ(second, first);
}

TEST(KeyLibraryTest, ALibraryBuiltWithoutTheExportLoadsButOffersNoKeyClient) {
    Library library(VariantDir("no_export") / "kalvo_C.key");
    ASSERT_TRUE(library.Loaded()) << ::dlerror();
    EXPECT_EQ(library.KeyClient(), nullptr);
    // The counterpart with the export shows that the null above comes from the missing symbol and
    // not from the lookup itself.
    Library exported(VariantDir("four") / "kalvo_C.key");
    ASSERT_TRUE(exported.Loaded()) << ::dlerror();
    EXPECT_NE(exported.KeyClient(), nullptr);
}

// A record whose count and length bytes say anything: the reader keeps to six slots of at most
// 100 characters.
TEST(ServerDirectoryTest, ReadEntriesKeepsInsideTheRecordWhateverItClaims) {
    const std::vector<std::string> six = {"a", "bb", "ccc", "dddd", "eeeee", std::string(100, 'f')};
    struct Case {
        std::int32_t count;
        std::size_t expected;
    };
    // The claimed count is clamped to 0 through 6: 9 and INT32_MAX give six entries, -1 and
    // INT32_MIN give none.
    for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{2, 2}, Case{6, 6}, Case{9, 6},
                         Case{INT32_MIN, 0}, Case{INT32_MAX, 6}}) {
        SCOPED_TRACE(c.count);
        const std::vector<std::string> entries = ReadEntries(MakeRecord(c.count, six));
        ASSERT_EQ(entries.size(), c.expected);
        for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i], six[i]);
    }

    Record tall = MakeRecord(2, {"x", "y"});
    tall[kOffFirstSlot] = 255;  // slot 1 claims more than its 100 characters
    const std::vector<std::string> entries = ReadEntries(tall);
    ASSERT_EQ(entries.size(), 2u);
    // The length 255 is cut to 100, so the entry is "x" and the 99 zero bytes behind it. Slot 2 is
    // still found, as its place does not depend on slot 1's length.
    EXPECT_EQ(entries[0], "x" + std::string(99, '\0'));
    EXPECT_EQ(entries[1], "y");
}

// The count fills four bytes, low byte first, and six slots of one length byte plus 100 characters
// follow: 4 + 6 * 101 = 610. Slot 1 starts at 4, the empty slot 2 at 105 and slot 3 at 206.
TEST(ServerDirectoryTest, MakeRecordLaysOutCountAndSlotsAndRefusesWhatDoesNotFit) {
    const Record record = MakeRecord(3, {"AB", "", "CDE"});
    EXPECT_EQ(record.size(), 610u);
    EXPECT_EQ(record[0], 3);
    EXPECT_EQ(record[4], 2);
    EXPECT_EQ(record[5], 'A');
    EXPECT_EQ(record[6], 'B');
    EXPECT_EQ(record[7], 0);
    EXPECT_EQ(record[105], 0);
    EXPECT_EQ(record[206], 3);
    EXPECT_EQ(record[207], 'C');
    EXPECT_EQ(record[209], 'E');
    EXPECT_EQ(record[609], 0);

    // One past each limit: seven entries for six slots, then 101 characters for a slot of 100.
    EXPECT_THROW(MakeRecord(7, std::vector<std::string>(7, "x")), std::invalid_argument);
    EXPECT_THROW(MakeRecord(1, {std::string(101, 'x')}), std::invalid_argument);
}

}  // namespace
}  // namespace kal::keylib
