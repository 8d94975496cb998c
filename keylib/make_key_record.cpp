// Build-time tool: makes the key library's record from a list of hall-server names.
//
//   make_key_record --keys Keys.ini --hosts hosts.txt --out KeyRecord.inc
//                   [--count N] [--slot N=TEXT]...
//
// The list holds one host name or dotted address a line ('#' starts a comment). Each is
// enciphered as AES hex text under the KeyLibrary key of the given Keys.ini. --count writes
// another count than the number of names, --slot puts TEXT into slot N as it stands; both serve
// the test libraries. The output is the record as a comma-separated list of bytes, written only
// when it changed.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kalVCL/kalUdp/AESString.h"
#include "keylib/ServerDirectory.h"
#include "platform/base/Folders.h"
#include "platform/base/Keys.h"

namespace {

struct Options {
    std::string keys;
    std::string hosts;
    std::string out;
    std::optional<std::int32_t> count;
    std::vector<std::pair<std::size_t, std::string>> rawSlots;
};

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) throw std::invalid_argument("missing value after " + arg);
        const std::string value = argv[++i];
        if (arg == "--keys") {
            o.keys = value;
        } else if (arg == "--hosts") {
            o.hosts = value;
        } else if (arg == "--out") {
            o.out = value;
        } else if (arg == "--count") {
            o.count = std::stoi(value);
        } else if (arg == "--slot") {
            const auto eq = value.find('=');
            if (eq == std::string::npos) throw std::invalid_argument("--slot wants N=TEXT");
            o.rawSlots.emplace_back(std::stoul(value.substr(0, eq)), value.substr(eq + 1));
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    if (o.keys.empty() || o.hosts.empty() || o.out.empty())
        throw std::invalid_argument("--keys, --hosts and --out are required");
    return o;
}

std::vector<std::string> ReadHosts(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read " + file);
    std::vector<std::string> hosts;
    for (std::string line; std::getline(in, line);) {
        line = Trim(line.substr(0, line.find('#')));
        if (!line.empty()) hosts.push_back(line);
    }
    return hosts;
}

std::string AsBytes(const kal::keylib::Record& record) {
    std::ostringstream text;
    text << "// Made by make_key_record; do not edit.\n";
    for (std::size_t i = 0; i < record.size(); ++i) {
        text << static_cast<int>(record[i]) << (i + 1 == record.size() ? "\n" : ",");
        if (i % 24 == 23) text << '\n';
    }
    return text.str();
}

void WriteIfChanged(const std::string& file, const std::string& text) {
    std::ifstream old(file, std::ios::binary);
    if (old && std::string(std::istreambuf_iterator<char>(old), {}) == text) return;
    old.close();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + file);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options o = ParseOptions(argc, argv);
        kal::Keys::SetFile(o.keys);
        const std::string key = kal::Keys::Value("KeyLibrary");
        std::vector<std::string> slots;
        for (const std::string& host : ReadHosts(o.hosts))
            slots.push_back(kal::AESEncryptHex(host, key));
        for (const auto& [slot, text] : o.rawSlots) {
            if (slot < 1 || slot > kal::keylib::kSlotCount)
                throw std::invalid_argument("--slot wants a slot from 1 to 6");
            if (slots.size() < slot) slots.resize(slot);
            slots[slot - 1] = text;
        }
        const auto count = o.count.value_or(static_cast<std::int32_t>(slots.size()));
        WriteIfChanged(o.out, AsBytes(kal::keylib::MakeRecord(count, slots)));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "make_key_record: " << e.what() << '\n';
        return 1;
    }
}
