#pragma once

#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kal::test {

// Two hosts behind NATs on a small made-up internet, built from network namespaces and veth
// pairs (root only):
//
//   hostA ─ natA ─┐            ┌─ natB ─ hostB        (two LANs)
//                 wan (server)
//   hostA ┬ natA ─┘                                   (one LAN: hostB beside hostA)
//   hostB ┘
//
// Addresses come from the documentation ranges only: the wan is 198.51.100.0/24 (the server at
// .1, natA at .2, natB at .3), LAN A 192.0.2.0/24 (natA .1, hostA .10, hostB .11 when it
// shares the LAN), LAN B 203.0.113.0/24 (natB .1, hostB .10). Nothing routes from the wan into
// a LAN and no namespace has a route out, so no datagram leaves them. Each NAT masquerades what
// leaves by its wan side and, like a home router, drops what comes unasked to itself from the
// wan (else an early punch would leave a conntrack entry that makes the NAT move the host's
// next flow to another port); plain masquerade keeps ports where it can (a cone in practice),
// `masquerade random` gives each destination its own port (symmetric), and a full cone adds a
// static forward of the host's port. Loss is an nftables rule (these kernels have no netem).
// Everything is removed when the object goes, also after a failed assertion; namespaces that a
// killed run left behind are removed by the next one.
class NetNamespaces {
public:
    enum class Nat { Masquerade, MasqueradeRandom, FullCone };
    enum class Where { Wan, NatA, NatB, HostA, HostB };
    struct Plan {
        Nat natA = Nat::Masquerade;
        Nat natB = Nat::Masquerade;
        bool oneLan = false;  // hostB in LAN A, behind natA; natB unused
    };

    static constexpr const char* kServerIp = "198.51.100.1";
    static constexpr const char* kNatAWanIp = "198.51.100.2";
    static constexpr const char* kNatBWanIp = "198.51.100.3";
    static constexpr const char* kHostAIp = "192.0.2.10";

    static bool Root() { return ::geteuid() == 0; }

    explicit NetNamespaces(Plan plan) : plan_(plan), prefix_(Prefix(::getpid(), ++Serial())) {
        RemoveLeftovers();
        try {
            Build();
        } catch (...) {
            Remove();
            throw;
        }
    }
    ~NetNamespaces() { Remove(); }
    NetNamespaces(const NetNamespaces&) = delete;
    NetNamespaces& operator=(const NetNamespaces&) = delete;

    const Plan& GetPlan() const { return plan_; }
    std::string Name(Where w) const { return prefix_ + kNames[static_cast<int>(w)]; }
    std::string HostBIp() const { return plan_.oneLan ? "192.0.2.11" : "203.0.113.10"; }
    // The NAT in front of a host.
    Where NatOf(Where host) const {
        return host == Where::HostA || plan_.oneLan ? Where::NatA : Where::NatB;
    }
    std::string NatWanIp(Where host) const {
        return NatOf(host) == Where::NatA ? kNatAWanIp : kNatBWanIp;
    }

    // A command line that runs `argv` inside a namespace.
    std::vector<std::string> In(Where w, std::vector<std::string> argv) const {
        std::vector<std::string> out{IpTool(), "netns", "exec", Name(w)};
        out.insert(out.end(), argv.begin(), argv.end());
        return out;
    }

    // Makes the NAT in front of `host` a full cone for the host's UDP `port`: whatever reaches
    // the NAT's wan address at that port goes to the host.
    void ForwardPort(Where host, std::uint16_t port) {
        const std::string hostIp = host == Where::HostA ? kHostAIp : HostBIp();
        Nft(NatOf(host), "add rule ip nat pre iifname \"wan0\" udp dport " + std::to_string(port) +
                             " dnat to " + hostIp + ":" + std::to_string(port));
    }

    // Drops `percent` of the UDP datagrams that the NAT forwards either way (0 removes the
    // rule); with `directOnly`, only those between the hosts, not those to or from the server.
    void SetLoss(Where nat, int percent, bool directOnly = false) {
        Nft(nat, "flush chain ip loss drops");
        if (percent <= 0) return;
        const std::string server = kServerIp;
        const std::string spare =
            directOnly ? "ip saddr != " + server + " ip daddr != " + server + " " : "";
        Nft(nat, "add rule ip loss drops meta l4proto udp " + spare + "numgen random mod 100 < " +
                     std::to_string(percent) + " counter drop");
    }
    // Datagrams dropped by the loss rule so far.
    int Dropped(Where nat) const {
        const std::string out = Run(In(nat, {NftTool(), "list", "chain", "ip", "loss", "drops"}));
        std::smatch m;
        static const std::regex counter("packets ([0-9]+)");
        return std::regex_search(out, m, counter) ? std::stoi(m[1]) : 0;
    }

    // Runs a command and returns what it printed; throws when it fails.
    static std::string Run(const std::vector<std::string>& argv) {
        std::string line;
        for (const auto& a : argv) line += Quote(a) + " ";
        line += "2>&1";
        FILE* pipe = ::popen(line.c_str(), "r");
        if (pipe == nullptr) throw std::runtime_error("cannot run " + line);
        std::string out;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
        const int status = ::pclose(pipe);
        if (status != 0) throw std::runtime_error(line + " failed: " + out);
        return out;
    }

private:
    static constexpr const char* kNames[] = {"wan", "natA", "natB", "hostA", "hostB"};

    static const char* IpTool() {
        return ::access("/usr/sbin/ip", X_OK) == 0 ? "/usr/sbin/ip" : "/sbin/ip";
    }
    static const char* NftTool() {
        return ::access("/usr/sbin/nft", X_OK) == 0 ? "/usr/sbin/nft" : "/sbin/nft";
    }
    static int& Serial() {
        static int serial = 0;
        return serial;
    }
    static std::string Prefix(int pid, int serial) {
        return "kpc" + std::to_string(pid) + "x" + std::to_string(serial) + "-";
    }
    static std::string Quote(const std::string& s) {
        std::string out = "'";
        for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }

    std::vector<Where> Used() const {
        if (plan_.oneLan) return {Where::Wan, Where::NatA, Where::HostA, Where::HostB};
        return {Where::Wan, Where::NatA, Where::NatB, Where::HostA, Where::HostB};
    }

    void Ip(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{IpTool()};
        argv.insert(argv.end(), args.begin(), args.end());
        Run(argv);
    }
    void Nft(Where w, const std::string& rule) const { Run(In(w, {NftTool(), rule})); }

    void Build() {
        for (Where w : Used()) {
            Ip({"netns", "add", Name(w)});
            made_.push_back(Name(w));
            Ip({"-n", Name(w), "link", "set", "lo", "up"});
        }
        Bridge(Where::Wan, "198.51.100.1/24");
        MakeNat(Where::NatA, kNatAWanIp, "192.0.2.1/24", plan_.natA);
        if (!plan_.oneLan) MakeNat(Where::NatB, kNatBWanIp, "203.0.113.1/24", plan_.natB);
        Host(Where::HostA, kHostAIp, Where::NatA, "192.0.2.1");
        if (plan_.oneLan)
            Host(Where::HostB, HostBIp(), Where::NatA, "192.0.2.1");
        else
            Host(Where::HostB, HostBIp(), Where::NatB, "203.0.113.1");
    }

    void Bridge(Where w, const std::string& address) {
        Ip({"-n", Name(w), "link", "add", "br0", "type", "bridge"});
        Ip({"-n", Name(w), "addr", "add", address, "dev", "br0"});
        Ip({"-n", Name(w), "link", "set", "br0", "up"});
    }

    // Joins `inner` (a new veth end named `innerName` in namespace `w`) to the bridge of
    // `bridgeNs` through a port named `port`.
    void Cable(Where w, const std::string& innerName, Where bridgeNs, const std::string& port) {
        Ip({"link", "add", innerName, "netns", Name(w), "type", "veth", "peer", "name", port,
            "netns", Name(bridgeNs)});
        Ip({"-n", Name(bridgeNs), "link", "set", port, "master", "br0", "up"});
        Ip({"-n", Name(w), "link", "set", innerName, "up"});
    }

    void MakeNat(Where nat, const std::string& wanIp, const std::string& lanAddress, Nat kind) {
        Cable(nat, "wan0", Where::Wan, nat == Where::NatA ? "toA" : "toB");
        Ip({"-n", Name(nat), "addr", "add", wanIp + "/24", "dev", "wan0"});
        Bridge(nat, lanAddress);
        Run(In(nat, {"/bin/sh", "-c", "echo 1 > /proc/sys/net/ipv4/ip_forward"}));
        const std::string masquerade =
            kind == Nat::MasqueradeRandom ? "masquerade random" : "masquerade";
        std::ostringstream rules;
        rules << "table ip nat {\n"
              << "  chain pre { type nat hook prerouting priority -100; }\n"
              << "  chain post { type nat hook postrouting priority 100; oifname \"wan0\" "
              << masquerade << "; }\n"
              << "}\n"
              << "table ip guard {\n"
              << "  chain in { type filter hook input priority 0; iifname \"wan0\" ct state new "
                 "drop; }\n"
              << "}\n"
              << "table ip loss {\n"
              << "  chain drops { type filter hook forward priority 0; }\n"
              << "}\n";
        Run(In(nat, {"/bin/sh", "-c",
                     std::string(NftTool()) + " -f - <<'EOF'\n" + rules.str() + "EOF"}));
    }

    void Host(Where host, const std::string& ip, Where nat, const std::string& gateway) {
        Cable(host, "eth0", nat, host == Where::HostA ? "hostA" : "hostB");
        Ip({"-n", Name(host), "addr", "add", ip + "/24", "dev", "eth0"});
        Ip({"-n", Name(host), "route", "add", "default", "via", gateway});
    }

    void Remove() {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            try {
                Ip({"netns", "del", *it});
            } catch (const std::exception&) {
            }
        }
        made_.clear();
    }

    // Namespaces of runs whose process is gone (killed before it could clean up).
    static void RemoveLeftovers() {
        std::string list;
        try {
            list = Run({IpTool(), "netns", "list"});
        } catch (const std::exception&) {
            return;
        }
        static const std::regex ours("^(kpc([0-9]+)x[0-9]+-[A-Za-z]+)");
        std::istringstream lines(list);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, ours)) continue;
            const int pid = std::stoi(m[2]);
            if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
            try {
                Run({IpTool(), "netns", "del", m[1]});
            } catch (const std::exception&) {
            }
        }
    }

    Plan plan_;
    std::string prefix_;
    std::vector<std::string> made_;
};

}  // namespace kal::test
