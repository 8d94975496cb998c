#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "kalVCL/kalUdp/UniqueFd.h"

namespace kal {

// Every error of the socket itself; the message ends with the system error code.
class TUDPException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sender of the datagram read last: IPv4 in network byte order, port in host order.
struct TPeerAddr {
    std::uint32_t IP = 0;
    std::uint32_t Port = 0;
};

class ThxUDPSocket;

// One datagram of a batch: what to send where, or a buffer to receive into and what came.
struct TDatagram {
    std::uint8_t* data = nullptr;
    std::size_t len = 0;  // bytes to send; on receive, the room in data, then the bytes read
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
};

// Waits on the socket and an eventfd; calls back once per readable datagram (the socket is
// level-triggered, so reading one datagram per wake-up drains the queue).
class ThxUDPRecvThread {
public:
    ThxUDPRecvThread(ThxUDPSocket& owner, int socketFd);
    ~ThxUDPRecvThread();
    ThxUDPRecvThread(const ThxUDPRecvThread&) = delete;
    ThxUDPRecvThread& operator=(const ThxUDPRecvThread&) = delete;

    void Start(std::function<void()> onDataReady);
    // Marks the thread terminated, wakes it and waits for it to end.
    void Stop();
    bool IsCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void Execute();

    ThxUDPSocket& owner_;
    int socketFd_;
    UniqueFd wakeFd_;
    std::atomic<bool> terminated_{false};
    std::function<void()> onDataReady_;
    std::thread thread_;
};

// One IPv4 datagram socket with its own receive thread and an optional SOCKS5 UDP association.
class ThxUDPSocket {
public:
    // Kind: 0 opening, 1 sending, 2 receiving. Setting Code to 0 suppresses the exception.
    using ErrorEvent = std::function<void(ThxUDPSocket& sender, int kind, int& code)>;
    using DataReadyEvent = std::function<void(ThxUDPSocket& sender, const TPeerAddr* lastPeer)>;
    using TimeoutEvent = std::function<void()>;

    // Linux counts a datagram's whole buffer against SO_RCVBUF, so the 8 KiB of the original
    // would hold only a handful of fragments; these hold several 64 KiB messages in flight.
    static constexpr int kDefaultSendBufSize = 256 * 1024;
    static constexpr int kDefaultRecvBufSize = 1024 * 1024;
    static constexpr std::size_t kProxyBufferSize = 1024;
    static constexpr std::size_t kProxyHeaderSize = 10;

    ThxUDPSocket();
    ~ThxUDPSocket();
    ThxUDPSocket(const ThxUDPSocket&) = delete;
    ThxUDPSocket& operator=(const ThxUDPSocket&) = delete;

    bool Active() const { return active_; }
    void SetActive(bool value);

    int Port() const { return port_; }
    void SetPort(int port) { port_ = port; }

    int SendBufSize() const { return sendBufSize_; }
    int RecvBufSize() const { return recvBufSize_; }
    void SetSendBufSize(int value);
    void SetRecvBufSize(int value);

    bool SendBuf(const void* buf, std::size_t len, std::uint32_t ip, std::uint16_t port);
    // Reads one datagram of at most `len` bytes; the sender lands in LastPeer (and in ip/port).
    std::size_t RecvBuf(void* buf, std::size_t len, std::uint32_t& ip, std::uint16_t& port);

    // Sends the datagrams with as few system calls as the system allows (sendmmsg); returns
    // how many went. Errors are handled as in SendBuf.
    std::size_t SendBatch(const TDatagram* items, std::size_t count);
    // Reads up to `count` queued datagrams at once (recvmmsg) without waiting; returns how
    // many slots were filled. A datagram longer than its slot goes through OnError (kind 2) and
    // comes back with len 0, so that it never cuts a batch short.
    std::size_t RecvBatch(TDatagram* slots, std::size_t count);

    const TPeerAddr& LastPeer() const { return lastPeer_; }
    std::uint32_t RelayAddrIP() const { return relayIP_; }
    std::uint16_t RelayAddrPort() const { return relayPort_; }

    ErrorEvent OnError;
    DataReadyEvent OnDataReady;
    TimeoutEvent OnTimeout;
    int WaitTimeout = -1;  // ms; -1 waits forever
    bool Broadcast = false;
    // The local address to bind (network order); 0 binds every interface.
    std::uint32_t BindIP = 0;
    bool UseProxy = false;
    std::string ProxyHost;
    std::uint16_t ProxyPort = 0;
    std::string ProxyUser;
    std::string ProxyPassword;

private:
    friend class ThxUDPRecvThread;

    void Open();
    void Close();
    void OpenSocket();
    void StartReceiving();
    void ApplyBufSize(int option, int value, const char* format);
    void AssociateWithProxy();
    void NegotiateProxyMethod();
    bool SendProxied(const void* buf, std::size_t len, std::uint32_t ip, std::uint16_t port);
    std::size_t RecvProxied(void* buf, std::size_t len);
    [[noreturn]] void RaiseProxyError(const char* format, int code);
    // Reports a socket error through OnError; returns the code left after the handler.
    int ReportError(int kind, int code);
    void DataReady();

    UniqueFd handle_;
    UniqueFd proxySocket_;
    int port_ = 0;
    int sendBufSize_ = kDefaultSendBufSize;
    int recvBufSize_ = kDefaultRecvBufSize;
    bool active_ = false;
    TPeerAddr lastPeer_;
    std::uint32_t relayIP_ = 0;
    std::uint16_t relayPort_ = 0;
    std::unique_ptr<ThxUDPRecvThread> recvThread_;
};

// Formats one of the socket's Chinese messages with its error code.
std::string FormatSocketMessage(const char* format, int code);

}  // namespace kal
