/*
 * Looks installation keys up in one process-wide store: Value loads the ini file on its first call
 * and answers later calls from memory, while SetFile swaps the path and drops what was loaded.
 * Both hold the store's lock throughout, so a lookup sees either the old file or the new one,
 * never a mix.
 */
#include "platform/base/Keys.h"

#include <mutex>
#include <optional>

#include "platform/base/Folders.h"
#include "platform/base/IniFile.h"

namespace kal {
namespace {

constexpr std::string_view kSection = "Keys";

struct KeyStore {
    std::mutex lock;
    std::filesystem::path file;  // empty: Keys.ini in the program folder
    std::optional<IniFile> ini;  // loaded on first use
};

KeyStore& Store() {
    static KeyStore store;
    return store;
}

}  // namespace

std::string Keys::Value(std::string_view name) {
    KeyStore& store = Store();
    std::lock_guard guard(store.lock);
    if (!store.ini) {
        store.ini.emplace(store.file.empty() ? Folders::ProgramDir() / "Keys.ini" : store.file);
    }
    const IniFile& ini = *store.ini;
    if (!ini.Loaded()) {
        throw KeyMissing("installation key \"" + std::string(name) + "\": cannot read " +
                         ini.Path().string());
    }
    std::string value = ini.ReadString(kSection, name, "");
    if (value.empty()) {
        throw KeyMissing("installation key \"" + std::string(name) + "\" is missing from [" +
                         std::string(kSection) + "] in " + ini.Path().string());
    }
    return value;
}

void Keys::SetFile(std::filesystem::path file) {
    KeyStore& store = Store();
    std::lock_guard guard(store.lock);
    store.file = std::move(file);
    // Without this, Value would go on answering from the file that was loaded before.
    store.ini.reset();
}

}  // namespace kal
