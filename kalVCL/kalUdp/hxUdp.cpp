/*
 * Opens an IPv4 UDP socket, directly or through a SOCKS5 relay, and moves datagrams over it while
 * a thread of its own waits for arrivals. Opening binds the socket, associates with the proxy if
 * asked, applies the buffer sizes and starts the thread last; closing ends the thread first. The
 * thread only signals that data is ready, and the handler it calls has to do the reading. System
 * errors in creating and binding the socket and in direct sends and receives go through OnError,
 * which may suppress the exception; proxy failures are thrown without asking it.
 */
#include "kalVCL/kalUdp/hxUdp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace kal {
namespace {

constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;

// The address is expected in network byte order and copied as it is; only the port is converted
// from host order.
sockaddr_in MakeAddr(std::uint32_t ip, std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = ip;
    addr.sin_port = htons(port);
    return addr;
}

// A failed step of opening, with the system error code taken at the failure.
struct OpenFailure {
    int code;
};

// Copies errno into the exception at once, before the cleanup in Open closes the descriptor and
// may change it.
[[noreturn]] void FailOpen() { throw OpenFailure{errno}; }

bool IsSilentReceiveError(int code) {
    // Nothing queued, or an ICMP unreachable left over from an earlier send.
    return code == EAGAIN || code == EWOULDBLOCK || code == ECONNREFUSED || code == ECONNRESET;
}

// Sends all of `data` on the proxy's control connection; false on any failure.
bool SendAll(int fd, const std::vector<std::uint8_t>& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // A stream socket may take only part of the data, so the loop goes on from done.
        // MSG_NOSIGNAL turns a connection closed by the proxy into an error return instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// One reply of the proxy (at most 256 bytes, as the proxy protocol's replies are short).
std::vector<std::uint8_t> ReadReply(int fd) {
    std::vector<std::uint8_t> reply(256);
    const ssize_t n = ::recv(fd, reply.data(), reply.size(), 0);
    // An error or a closed connection yields an empty reply, which then fails the length checks of
    // the callers.
    reply.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return reply;
}

std::string Trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    // Text of nothing but blanks becomes empty, just like empty text.
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

}  // namespace

// The format must take exactly one int. Text beyond 255 bytes is cut off.
std::string FormatSocketMessage(const char* format, int code) {
    char text[256];
    std::snprintf(text, sizeof text, format, code);
    return text;
}

// --- receive thread -------------------------------------------------------------------------

ThxUDPRecvThread::ThxUDPRecvThread(ThxUDPSocket& owner, int socketFd)
    : owner_(owner), socketFd_(socketFd), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wakeFd_.Valid())
        throw TUDPException(FormatSocketMessage("创建套接字事件句柄出错。错误码是%d", errno));
}

ThxUDPRecvThread::~ThxUDPRecvThread() { Stop(); }

void ThxUDPRecvThread::Start(std::function<void()> onDataReady) {
    // Stored before the thread starts, because Execute reads it without a lock.
    onDataReady_ = std::move(onDataReady);
    thread_ = std::thread([this] { Execute(); });
}

void ThxUDPRecvThread::Stop() {
    // The flag is raised before the wake-up, so the thread finds it set when poll returns.
    terminated_ = true;
    // Covers a thread that was never started and a second Stop, such as the one from the
    // destructor after an explicit call.
    if (!thread_.joinable()) return;
    // A thread cannot wait for its own end, so a handler running on the receive thread must not
    // close the socket.
    if (IsCurrentThread())
        throw std::logic_error("a socket cannot be closed from its own receive thread");
    // An eventfd takes writes of 8 bytes. Its counter is never read back, so it stays readable and
    // poll returns at once even if the write came before the thread reached it.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_.Get(), &one, sizeof one);
    thread_.join();
}

void ThxUDPRecvThread::Execute() {
    pollfd fds[2] = {{socketFd_, POLLIN, 0}, {wakeFd_.Get(), POLLIN, 0}};
    while (!terminated_) {
        // WaitTimeout is read anew in each round, but a change takes effect only once the current
        // wait is over.
        const int result = ::poll(fds, 2, owner_.WaitTimeout);
        // Tested before the results are looked at, so that no new callback begins once a stop has
        // been noticed.
        if (terminated_) break;
        if (result < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (result == 0) {
            if (owner_.OnTimeout) owner_.OnTimeout();
            continue;
        }
        // POLLERR counts as readable too: a receive call collects the pending error and clears it.
        // If it were ignored, poll would return immediately again and again.
        if (fds[0].revents & (POLLIN | POLLERR)) onDataReady_();
    }
}

// --- socket ---------------------------------------------------------------------------------

ThxUDPSocket::ThxUDPSocket() = default;

ThxUDPSocket::~ThxUDPSocket() { Close(); }

void ThxUDPSocket::SetActive(bool value) {
    if (value == active_) return;
    if (value)
        Open();
    else
        Close();
}

// Ends in one of three ways: active, closed with an exception, or closed without one when OnError
// set the code of a failed socket step to 0. Callers that install such a handler must check Active
// afterwards.
void ThxUDPSocket::Open() {
    try {
        OpenSocket();
        if (UseProxy) AssociateWithProxy();
    } catch (const OpenFailure& failure) {
        const int code = ReportError(0, failure.code);
        handle_.Reset();
        if (code != 0)
            throw TUDPException(FormatSocketMessage("初始化套接字发生错误，错误码是%d", code));
        // The error was suppressed, so the socket simply stays inactive.
        return;
    } catch (...) {
        handle_.Reset();
        throw;
    }
    // Set before the thread starts, so that a handler called right away already finds the socket
    // active and can answer.
    active_ = true;
    try {
        StartReceiving();
    } catch (...) {
        // Undoes everything, including the proxy connection and active_. A buffer size that could
        // not be set ends here as well and is reported with this same message.
        Close();
        throw TUDPException("建立监听线程发生错误!");
    }
}

void ThxUDPSocket::OpenSocket() {
    handle_.Reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!handle_.Valid()) FailOpen();
    // Address reuse only for a port of our choosing: on an ephemeral bind it lets the kernel
    // hand out a port that another reusing socket holds, and the two then share datagrams.
    const int reuse = 1;
    // Passed in both cases, so the option always follows the field.
    const int broadcast = Broadcast ? 1 : 0;
    if ((port_ != 0 &&
         ::setsockopt(handle_.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0) ||
        ::setsockopt(handle_.Get(), SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast) != 0)
        FailOpen();
    const sockaddr_in local = MakeAddr(BindIP, static_cast<std::uint16_t>(port_));
    if (::bind(handle_.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        FailOpen();
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (::getsockname(handle_.Get(), reinterpret_cast<sockaddr*>(&bound), &size) != 0) FailOpen();
    // Port 0 lets the kernel choose, and the choice is kept here. Unless SetPort is called in
    // between, a later opening asks for that same port and no longer for an ephemeral one.
    port_ = ntohs(bound.sin_port);
}

void ThxUDPSocket::StartReceiving() {
    ApplyBufSize(SO_SNDBUF, sendBufSize_, "设置发送缓冲区错误。错误码是%d");
    ApplyBufSize(SO_RCVBUF, recvBufSize_, "设置接收缓冲区出错。错误码是%d");
    // The thread gets the bare descriptor and does not own it, so handle_ has to stay open until
    // the thread has ended.
    auto thread = std::make_unique<ThxUDPRecvThread>(*this, handle_.Get());
    thread->Start([this] { DataReady(); });
    recvThread_ = std::move(thread);
}

void ThxUDPSocket::Close() {
    // The thread ends before the socket it waits on is closed.
    recvThread_.reset();
    handle_.Reset();
    // In SOCKS5 a UDP association lasts only as long as the control connection that asked for it,
    // so this descriptor is held open until the socket closes.
    proxySocket_.Reset();
    active_ = false;
}

void ThxUDPSocket::ApplyBufSize(int option, int value, const char* format) {
    // Root may go past net.core.[rw]mem_max; everyone else gets what the system allows.
    const int forced = option == SO_RCVBUF ? SO_RCVBUFFORCE : SO_SNDBUFFORCE;
    if (::setsockopt(handle_.Get(), SOL_SOCKET, forced, &value, sizeof value) == 0) return;
    if (::setsockopt(handle_.Get(), SOL_SOCKET, option, &value, sizeof value) != 0)
        throw TUDPException(FormatSocketMessage(format, errno));
}

// On a closed socket the value is only remembered, and StartReceiving applies it at the next
// opening. On an open one it is stored only after the system took it, so a failure keeps the old
// value.
void ThxUDPSocket::SetSendBufSize(int value) {
    if (value == sendBufSize_) return;
    if (handle_.Valid()) ApplyBufSize(SO_SNDBUF, value, "设置发送缓冲区错误。错误码是%d");
    sendBufSize_ = value;
}

void ThxUDPSocket::SetRecvBufSize(int value) {
    if (value == recvBufSize_) return;
    if (handle_.Valid()) ApplyBufSize(SO_RCVBUF, value, "设置接收缓冲区出错。错误码是%d");
    recvBufSize_ = value;
}

// The handler gets code by reference and may replace it or set it to 0. Without a handler the code
// comes back unchanged, and callers that throw on a nonzero code do so. Taking it by value also
// keeps it from being lost when the handler's own calls change errno.
int ThxUDPSocket::ReportError(int kind, int code) {
    if (OnError) OnError(*this, kind, code);
    return code;
}

bool ThxUDPSocket::SendBuf(const void* buf, std::size_t len, std::uint32_t ip, std::uint16_t port) {
    if (ip == kNoAddress) throw TUDPException("无效的远程主机地址!");
    if (UseProxy) return SendProxied(buf, len, ip, port);
    const sockaddr_in to = MakeAddr(ip, port);
    const ssize_t n = ::sendto(handle_.Get(), buf, len, MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n >= 0) return true;
    // No room to queue the datagram: it counts as not sent, without a report to OnError.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
    const int code = ReportError(1, errno);
    if (code != 0) throw TUDPException(FormatSocketMessage("发送数据时出错。错误码是%d", code));
    return false;
}

// Returns 0 when nothing was queued, but also for an empty datagram. A direct receive that ends in
// a silent or suppressed error leaves ip, port and the last peer unchanged.
std::size_t ThxUDPSocket::RecvBuf(void* buf, std::size_t len, std::uint32_t& ip,
                                  std::uint16_t& port) {
    std::size_t received = 0;
    if (UseProxy) {
        received = RecvProxied(buf, len);
    } else {
        sockaddr_in from{};
        socklen_t size = sizeof from;
        // MSG_TRUNC reports the datagram's real length, so an oversized one is an error
        // rather than a silently cut message.
        const ssize_t n = ::recvfrom(handle_.Get(), buf, len, MSG_DONTWAIT | MSG_TRUNC,
                                     reinterpret_cast<sockaddr*>(&from), &size);
        int code = 0;
        if (n < 0) {
            code = errno;
            if (IsSilentReceiveError(code)) return 0;
        } else if (static_cast<std::size_t>(n) > len) {
            code = EMSGSIZE;
        }
        if (code != 0) {
            code = ReportError(2, code);
            if (code != 0)
                throw TUDPException(FormatSocketMessage("接收数据出错。错误码是%d", code));
            return 0;
        }
        lastPeer_.IP = from.sin_addr.s_addr;
        lastPeer_.Port = ntohs(from.sin_port);
        received = static_cast<std::size_t>(n);
    }
    ip = lastPeer_.IP;
    port = static_cast<std::uint16_t>(lastPeer_.Port);
    return received;
}

std::size_t ThxUDPSocket::SendBatch(const TDatagram* items, std::size_t count) {
    constexpr std::size_t kChunk = 64;
    std::size_t done = 0;
    // All addresses are checked before the first send, so one bad entry stops the call while
    // nothing has gone out yet.
    for (std::size_t i = 0; i < count; ++i)
        if (items[i].ip == kNoAddress) throw TUDPException("无效的远程主机地址!");
    if (UseProxy) {
        for (; done < count; ++done)
            if (!SendProxied(items[done].data, items[done].len, items[done].ip, items[done].port))
                break;
        return done;
    }
    sockaddr_in to[kChunk];
    iovec iov[kChunk];
    mmsghdr msgs[kChunk];
    // Works in chunks that fit the arrays on the stack: 150 datagrams are offered as 64, 64 and 22
    // if each call takes its whole chunk.
    while (done < count) {
        const std::size_t n = std::min(kChunk, count - done);
        for (std::size_t i = 0; i < n; ++i) {
            const TDatagram& d = items[done + i];
            to[i] = MakeAddr(d.ip, d.port);
            iov[i] = {d.data, d.len};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_name = &to[i];
            msgs[i].msg_hdr.msg_namelen = sizeof to[i];
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent = ::sendmmsg(handle_.Get(), msgs, static_cast<unsigned>(n), MSG_NOSIGNAL);
        if (sent > 0) {
            // The system may take fewer than offered. If 10 of 64 went, the next round rebuilds
            // the arrays from item 10, and an error that stopped the call early shows up there if
            // it persists.
            done += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return done;
        // A result of 0 sets no errno, so EIO stands in for it. Either way the loop ends, as going
        // on without progress could repeat forever.
        const int code = ReportError(1, sent < 0 ? errno : EIO);
        if (code != 0) throw TUDPException(FormatSocketMessage("发送数据时出错。错误码是%d", code));
        return done;
    }
    return done;
}

std::size_t ThxUDPSocket::RecvBatch(TDatagram* slots, std::size_t count) {
    constexpr std::size_t kChunk = 64;
    if (count == 0) return 0;
    // Through the proxy one datagram is read per call, since each has a relay header to check and
    // strip. An empty one counts as no slot filled.
    if (UseProxy) {
        slots[0].len = RecvBuf(slots[0].data, slots[0].len, slots[0].ip, slots[0].port);
        return slots[0].len > 0 ? 1 : 0;
    }
    // More than 64 slots are not an error: the rest stay unused, and what is still queued is left
    // for the next call.
    count = std::min(count, kChunk);
    sockaddr_in from[kChunk];
    iovec iov[kChunk];
    mmsghdr msgs[kChunk];
    for (std::size_t i = 0; i < count; ++i) {
        iov[i] = {slots[i].data, slots[i].len};
        msgs[i] = {};
        msgs[i].msg_hdr.msg_name = &from[i];
        msgs[i].msg_hdr.msg_namelen = sizeof from[i];
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    const int got =
        ::recvmmsg(handle_.Get(), msgs, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    if (got < 0) {
        int code = errno;
        if (IsSilentReceiveError(code)) return 0;
        code = ReportError(2, code);
        if (code != 0) throw TUDPException(FormatSocketMessage("接收数据出错。错误码是%d", code));
        return 0;
    }
    for (int i = 0; i < got; ++i) {
        TDatagram& slot = slots[i];
        slot.ip = from[i].sin_addr.s_addr;
        slot.port = ntohs(from[i].sin_port);
        slot.len = msgs[i].msg_len;
        // Here msg_len holds only the bytes that fitted, so the cut shows in the flags alone. The
        // result of ReportError is not used: unlike RecvBuf, an oversized datagram never throws
        // here, and the slots after it are still filled in.
        if (msgs[i].msg_hdr.msg_flags & MSG_TRUNC) {
            ReportError(2, EMSGSIZE);
            slot.len = 0;
        }
        lastPeer_.IP = slot.ip;
        lastPeer_.Port = slot.port;
    }
    return static_cast<std::size_t>(got);
}

void ThxUDPSocket::DataReady() {
    // Nothing has been read yet, so lastPeer_ still names the sender of an earlier datagram until
    // the handler reads. A handler that leaves the datagram in the queue is called again at once.
    if (OnDataReady) OnDataReady(*this, &lastPeer_);
}

// --- SOCKS5 UDP association -----------------------------------------------------------------

void ThxUDPSocket::RaiseProxyError(const char* format, int code) {
    // Drops the control connection, so that a later attempt connects afresh. The code was passed
    // by value and survives the close. The exception is not an OpenFailure, so Open passes it on
    // without calling OnError.
    proxySocket_.Reset();
    throw std::runtime_error(FormatSocketMessage(format, code));
}

void ThxUDPSocket::AssociateWithProxy() {
    if (!proxySocket_.Valid()) {
        proxySocket_.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // inet_addr does no name lookup, so ProxyHost has to be a numeric IPv4 address.
        const sockaddr_in proxy = MakeAddr(::inet_addr(ProxyHost.c_str()), ProxyPort);
        if (!proxySocket_.Valid() ||
            ::connect(proxySocket_.Get(), reinterpret_cast<const sockaddr*>(&proxy),
                      sizeof proxy) != 0)
            RaiseProxyError("无法连接到代理服务器，错误码是%d", errno);
    }
    NegotiateProxyMethod();

    sockaddr_in local{};
    socklen_t size = sizeof local;
    ::getsockname(handle_.Get(), reinterpret_cast<sockaddr*>(&local), &size);
    // SOCKS5 version 5, command 3 (UDP associate), a reserved zero and address type 1 for IPv4.
    // Address and port follow as they lie in memory, already in network order, for 10 bytes in
    // all.
    std::vector<std::uint8_t> request = {0x05, 0x03, 0x00, 0x01};
    const auto* addr = reinterpret_cast<const std::uint8_t*>(&local.sin_addr.s_addr);
    const auto* port = reinterpret_cast<const std::uint8_t*>(&local.sin_port);
    request.insert(request.end(), addr, addr + 4);
    request.insert(request.end(), port, port + 2);
    if (!SendAll(proxySocket_.Get(), request))
        RaiseProxyError("代理服务器不支持UDP!错误码是%d", errno);
    const auto reply = ReadReply(proxySocket_.Get());
    // An IPv4 reply is 4 + 4 + 2 = 10 bytes long, and its second byte is 0 on success.
    if (reply.size() < 10 || reply[0] != 0x05 || reply[1] != 0x00)
        RaiseProxyError("代理服务器不支持UDP!错误码是%d", errno);
    std::memcpy(&relayIP_, reply.data() + 4, 4);
    // The port arrives high byte first: 0x13 and 0x88 give 5000. relayPort_ is in host order,
    // while relayIP_ keeps the network order of the reply, as MakeAddr expects.
    relayPort_ = static_cast<std::uint16_t>(reply[8] << 8 | reply[9]);
}

void ThxUDPSocket::NegotiateProxyMethod() {
    const std::string user = Trimmed(ProxyUser);
    const char* failure = "代理服务器身份验证失败!错误码是%d";
    // Without a user name only method 0, no authentication, is offered, and the proxy has to pick
    // it.
    if (user.empty()) {
        if (!SendAll(proxySocket_.Get(), {0x05, 0x01, 0x00})) RaiseProxyError(failure, errno);
        const auto reply = ReadReply(proxySocket_.Get());
        if (reply.size() < 2 || reply[1] != 0x00) RaiseProxyError(failure, errno);
        return;
    }
    if (!SendAll(proxySocket_.Get(), {0x05, 0x02, 0x00, 0x02})) RaiseProxyError(failure, errno);
    auto reply = ReadReply(proxySocket_.Get());
    if (reply.size() < 2 || reply[1] != 0x02) RaiseProxyError(failure, errno);
    // Each length travels in a single byte, so longer values are cut to 255 and the casts below
    // lose nothing.
    const std::string name = ProxyUser.substr(0, 255);
    const std::string password = ProxyPassword.substr(0, 255);
    // The user name and password message: version 1, then each text after its length. The name bob
    // with the password pw makes 1 + 1 + 3 + 1 + 2 = 8 bytes.
    std::vector<std::uint8_t> request = {0x01, static_cast<std::uint8_t>(name.size())};
    request.insert(request.end(), name.begin(), name.end());
    request.push_back(static_cast<std::uint8_t>(password.size()));
    request.insert(request.end(), password.begin(), password.end());
    if (!SendAll(proxySocket_.Get(), request)) RaiseProxyError(failure, errno);
    reply = ReadReply(proxySocket_.Get());
    if (reply.size() < 2 || reply[1] != 0x00) RaiseProxyError(failure, errno);
}

bool ThxUDPSocket::SendProxied(const void* buf, std::size_t len, std::uint32_t ip,
                               std::uint16_t port) {
    // The relay header and the data share one 1024-byte datagram.
    if (len > kProxyBufferSize - kProxyHeaderSize)
        throw std::runtime_error(FormatSocketMessage("发送数据错误!错误号是%d", EMSGSIZE));
    // Two reserved zeros, fragment number 0 and address type 1 for IPv4. The final target follows,
    // with its port high byte first, while the datagram itself goes to the relay.
    std::uint8_t datagram[kProxyBufferSize] = {0x00, 0x00, 0x00, 0x01};
    std::memcpy(datagram + 4, &ip, 4);
    datagram[8] = static_cast<std::uint8_t>(port >> 8);
    datagram[9] = static_cast<std::uint8_t>(port);
    if (len) std::memcpy(datagram + kProxyHeaderSize, buf, len);
    const sockaddr_in relay = MakeAddr(relayIP_, relayPort_);
    const ssize_t n = ::sendto(handle_.Get(), datagram, kProxyHeaderSize + len, MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&relay), sizeof relay);
    if (n < 0) throw std::runtime_error(FormatSocketMessage("发送数据错误!错误号是%d", errno));
    return true;
}

std::size_t ThxUDPSocket::RecvProxied(void* buf, std::size_t len) {
    std::uint8_t datagram[kProxyBufferSize];
    const ssize_t n = ::recv(handle_.Get(), datagram, sizeof datagram, MSG_DONTWAIT | MSG_TRUNC);
    if (n < 0) {
        if (IsSilentReceiveError(errno)) return 0;
        throw std::runtime_error(FormatSocketMessage("接收数据错误!错误号是%d", errno));
    }
    const auto size = static_cast<std::size_t>(n);
    // MSG_TRUNC reports the real length, so size can exceed the buffer, and this test has to come
    // first. Fragmented datagrams and address types other than IPv4 are rejected along with
    // foreign traffic.
    if (size > sizeof datagram || size < kProxyHeaderSize || datagram[0] != 0 || datagram[1] != 0 ||
        datagram[2] != 0 || datagram[3] != 1)
        throw std::runtime_error("Assertion failure: not a SOCKS5 IPv4 relay datagram");
    // A relay datagram of 110 bytes carries 100 of data; one of exactly 10 carries none and
    // returns 0.
    const std::size_t dataLen = size - kProxyHeaderSize;
    // Bounded by the caller's buffer, like a plain receive.
    if (dataLen > len)
        throw TUDPException(FormatSocketMessage("接收数据出错。错误码是%d", EMSGSIZE));
    // The last peer becomes the sender named in the relay header, not the relay itself, so replies
    // can be addressed as they are without a proxy.
    std::memcpy(&lastPeer_.IP, datagram + 4, 4);
    lastPeer_.Port = static_cast<std::uint32_t>(datagram[8] << 8 | datagram[9]);
    std::memcpy(buf, datagram + kProxyHeaderSize, dataLen);
    return dataLen;
}

}  // namespace kal
