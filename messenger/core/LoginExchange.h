#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "messenger/core/ServerList.h"
#include "platform/base/IntervalTimer.h"
#include "platform/base/Tick.h"

namespace kal {

class TkalChatCFG;
class TkalUDP;
class TChatIMView;
struct TUserRecord;

// The token and login exchange: a plain token pass to every configured server every 3 s (at
// most three), then the enciphered login every 5 s (at most five) until the login answer.
// Everything runs on the main thread except OnTokenChannel, the token channel's callback.
class TLoginExchange {
public:
    using PostToMain = std::function<void(std::function<void()>)>;

    static constexpr std::uint32_t kTokenInterval = 3000;
    static constexpr std::uint32_t kLoginInterval = 5000;
    static constexpr int kTokenPasses = 3;
    static constexpr int kLoginSends = 5;
    // How long a server test waits for its answer: the token channel gives a request up
    // after its third send, about 1.6 s after the first.
    static constexpr std::uint32_t kServerTestWait = 10000;

    // LoginState: which panel the main window shows.
    enum : int { kLoginPanel = 0, kLoggingIn = 1, kLoggedIn = 2 };
    enum class StartResult { Started, EmptyFields, IdNotNumber };

    struct Deps {
        TUserRecord& OwnUser;
        TkalChatCFG& ChatCFG;
        const TServerList& ServerList;
        TkalUDP& TokenUdp;
        TkalUDP& CmdUdp;
        TChatIMView& View;
        const Clock& clock;
        PostToMain Post;
    };

    explicit TLoginExchange(Deps deps);

    int LoginState() const { return loginState_; }
    int TokenPasses() const { return tokenPasses_; }
    int LoginSends() const { return loginSends_; }
    std::int32_t FailureCode() const { return failureCode_; }
    const std::string& FailureText() const { return failureText_; }
    // An attempt is running: a token or login step is under way.
    bool AttemptRunning() const { return tokenStep_ || loginStep_; }

    // The login button: checks the texts, puts the id (and, unless it came from the saved
    // login, the password) into the own record and starts the token step at once.
    StartResult StartAttempt(const std::string& idText, const std::string& password,
                             bool passwordIsSaved, bool hidden);
    // Starts the token step of an attempt whose id and password are in place: at once (the
    // login button, the automatic login) or after one interval (logging in again from the
    // state menu).
    void BeginTokenStep(bool runAtOnce);
    // The cancel button: abandons the attempt.
    void Cancel();
    // The 3 s and 5 s timers; call often with the current tick.
    void OnTimer(std::uint32_t now);

    // Token channel callback (receive thread): the token answer 19107 and the server test
    // answer 19012 are handed to the main thread, each only from the exact address and port
    // that its request went to.
    void OnTokenChannel(std::uint32_t ip, std::uint16_t port, const std::uint8_t* buf,
                        std::size_t len);
    // The server test: 19011 to the given server and port. Its answer counts once, while the
    // test runs (until answered, replaced by another test or kServerTestWait has passed).
    void SendServerTest(const std::string& addressText, std::uint16_t port);
    bool ServerTestRunning() const;

    // The login answer 10002. Refused: keeps the code and text and abandons the attempt.
    // Accepted while not logged in: copies the answer's record into the own record and
    // returns true; the caller then runs the logged-in set-up.
    bool OnLoginAnswer(std::span<const std::uint8_t> packet);
    // The first step of the logged-in set-up: the login timer stops, LoginState becomes 2.
    void ShowLoggedIn();
    // Back to the login panel state; session and counts are forgotten.
    void Abandon();
    // After going offline: LoginState stays 2 (the chat panel stays up). With the token
    // answer's SetSessionServer, the only places where the session server changes.
    void ForgetSession();

private:
    struct Endpoint {
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        bool operator==(const Endpoint&) const = default;
    };

    void TokenTimerTick();
    void LoginTimerTick();
    void SendCmdToken();
    void SendCmdLogin();
    bool IsTokenTarget(const Endpoint& from) const;
    // Receive thread: true once for the answer of the running server test.
    bool TakeServerTestAnswer(const Endpoint& from);
    void TokenAnswer(std::uint32_t from, std::uint32_t key, std::uint32_t server,
                     std::uint32_t session);
    void SetSessionServer(std::uint32_t server, std::uint32_t session, std::uint32_t key);
    void RestartChannels();
    void TokenOk();
    void StartLoginStep();
    void TimedOut(const std::string& text);

    Deps d_;
    int loginState_ = kLoginPanel;
    int tokenPasses_ = 0;
    int loginSends_ = 0;
    bool tokenStep_ = false;
    bool loginStep_ = false;
    IntervalTimer tokenTime_{kTokenInterval};
    IntervalTimer loginTimer_{kLoginInterval};
    // A session server answered since the channels were last started.
    bool channelsUsed_ = false;
    std::int32_t failureCode_ = 0;
    std::string failureText_;
    // Where this attempt's token requests and the running server test went; the token
    // channel's receive thread reads them under targetsLock_.
    mutable std::mutex targetsLock_;
    std::vector<Endpoint> tokenTargets_;
    std::optional<Endpoint> serverTest_;
    std::uint32_t serverTestStart_ = 0;
};

}  // namespace kal
