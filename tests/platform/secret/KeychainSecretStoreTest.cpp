#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/secret/KeychainSecretStore.h"

// The keyring tests never touch the desktop's own keyring: each runs this binary again as a
// child with its own home, on a private D-Bus session with a freshly unlocked keyring daemon.

namespace kal {
namespace {

// Exit code of a child that could not set up what it needs.
constexpr int kCannotRun = 77;

const std::string kSecret =
    std::string("pa55 w\xC3\xB6rd \xE5\xAF\x86\xE7\xA0\x81", 18) + std::string(1, '\0') + "tail";

int failures = 0;

void Check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    std::fflush(stdout);
    if (!ok) ++failures;
}

int RunLiveChild() {
    QProcess keyring;
    keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Ends with us even when we crash, so no daemon outlives the test.
    keyring.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    keyring.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
    if (!keyring.waitForStarted(5000)) {
        std::printf("gnome-keyring-daemon did not start\n");
        return kCannotRun;
    }
    keyring.write("keyring-test-password");
    keyring.waitForBytesWritten(5000);
    keyring.closeWriteChannel();  // the daemon reads the password up to the end of its input
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    QElapsedTimer waited;
    waited.start();
    while (!(bus && bus->isServiceRegistered("org.freedesktop.secrets")) &&
           waited.elapsed() < 15000)
        keyring.waitForFinished(50);  // lets the daemon's input close meanwhile
    if (!bus || !bus->isServiceRegistered("org.freedesktop.secrets")) {
        std::printf("the keyring daemon did not take the Secret Service name\n");
        return kCannotRun;
    }

    KeychainSecretStore store("ChatKAL");
    KeychainSecretStore other("88vox");
    Check(!store.Read("10001").has_value(), "an unknown key reads as nothing");
    Check(store.Write("10001", kSecret), "a secret is written");
    Check(store.Read("10001") == kSecret, "... and reads back byte for byte");
    Check(store.Write("10001", "second"), "it is overwritten");
    Check(store.Read("10001") == std::string("second"), "... and reads the new value");
    Check(store.Write("10002", ""), "an empty secret is written");
    Check(store.Read("10002") == std::string(), "... and reads back empty, not as nothing");
    Check(!other.Read("10001").has_value(), "another service does not see it");
    Check(store.Remove("10001"), "it is removed");
    Check(!store.Read("10001").has_value(), "... and reads as nothing");
    Check(store.Read("10002") == std::string(), "the other key stays");
    Check(store.Remove("10001"), "removing what is not there succeeds");

    keyring.kill();
    keyring.waitForFinished(5000);
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}

int RunNoBusChild() {
    KeychainSecretStore store("ChatKAL", 5000);
    Check(!store.Write("10001", kSecret), "writing without a keyring fails");
    Check(!store.Read("10001").has_value(), "reading without a keyring gives nothing");
    Check(!store.Remove("10001"), "removing without a keyring fails");

    // The asynchronous calls return at once and answer later, once each, through the event
    // loop: the caller is never held up.
    std::optional<bool> written, removed;
    std::optional<std::optional<std::string>> read;
    int answers = 0;
    store.WriteAsync("10001", kSecret, [&](bool ok) {
        written = ok;
        ++answers;
    });
    store.ReadAsync("10001", [&](std::optional<std::string> secret) {
        read = std::move(secret);
        ++answers;
    });
    store.RemoveAsync("10001", [&](bool ok) {
        removed = ok;
        ++answers;
    });
    Check(answers == 0, "no answer comes inside the calls");
    // Bounded by the store's own 5 s time bound; the limit here only ends a broken run.
    QElapsedTimer waited;
    waited.start();
    while (answers < 3 && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    Check(written == false, "an asynchronous write without a keyring fails");
    Check(read.has_value() && !read->has_value(), "an asynchronous read gives nothing");
    Check(removed == false, "an asynchronous removal fails");
    QCoreApplication::processEvents();
    Check(answers == 3, "each call answers exactly once");
    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}

// A child with its own home and runtime folders, without the caller's desktop session.
class KeyringChild {
public:
    KeyringChild() {
        ok_ = home_.isValid() && QDir(home_.path()).mkpath("run") &&
              QFile::setPermissions(home_.filePath("run"),
                                    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool Ok() const { return ok_; }
    QString Path(const QString& name) const { return home_.filePath(name); }

    // Runs program (with args) and returns its exit code, or -1 when it did not finish.
    int Run(const QString& mode, const QString& program, const QStringList& args,
            const QString& busAddress = QString()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
              "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_KEYRING_CONTROL"})
            env.remove(name);
        env.insert("HOME", home_.path());
        env.insert("XDG_RUNTIME_DIR", home_.filePath("run"));
        env.insert("XDG_DATA_HOME", home_.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home_.filePath("config"));
        env.insert("XDG_CACHE_HOME", home_.filePath("cache"));
        env.insert("KAL_KEYRING_CHILD", mode);
        if (!busAddress.isEmpty()) env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(program, args);
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished();
            output_ = QString::fromLocal8Bit(child.readAll()) + "\n(did not finish)";
            return -1;
        }
        output_ = QString::fromLocal8Bit(child.readAll());
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    }
    std::string Output() const { return output_.toStdString(); }
    const QString& RawOutput() const { return output_; }

    // Whether any file under the home holds these bytes.
    bool AnyFileHolds(const std::string& bytes) const {
        QDirIterator it(home_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly) &&
                file.readAll().contains(QByteArray(bytes.data(), bytes.size())))
                return true;
        }
        return false;
    }

private:
    QTemporaryDir home_;
    bool ok_ = false;
    QString output_;
};

TEST(KeychainSecretStoreTest, RoundTripsThroughAPrivateKeyring) {
    const QString runSession = QStandardPaths::findExecutable("dbus-run-session");
    if (runSession.isEmpty() || QStandardPaths::findExecutable("dbus-daemon").isEmpty() ||
        QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty())
        GTEST_SKIP() << "needs dbus-run-session, dbus-daemon and gnome-keyring-daemon";
    KeyringChild child;
    ASSERT_TRUE(child.Ok());
    // A bus of our own that starts no services by itself: only our unlocked daemon serves.
    QFile config(child.Path("bus.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral(
                     "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                     "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                     "<auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                     "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                     .arg(child.Path("run"))
                     .toUtf8());
    config.close();

    const int code = child.Run(
        "live", runSession,
        {"--config-file=" + child.Path("bus.conf"), "--", QCoreApplication::applicationFilePath()});
    if (code == kCannotRun) GTEST_SKIP() << child.Output();
    EXPECT_EQ(code, 0) << child.Output();
    EXPECT_FALSE(child.RawOutput().contains("pa55")) << "the secret reached the output";
}

TEST(KeychainSecretStoreTest, WithoutAKeyringNothingIsStored) {
    KeychainSecretStore unused("ChatKAL");  // constructing alone touches nothing
    KeyringChild child;
    ASSERT_TRUE(child.Ok());
    const int code = child.Run("nobus", QCoreApplication::applicationFilePath(), {},
                               "unix:path=" + child.Path("run/no-bus-here"));
    EXPECT_EQ(code, 0) << child.Output();
    // No fallback file in the home either.
    EXPECT_FALSE(child.AnyFileHolds("pa55"));
}

}  // namespace
}  // namespace kal

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray mode = qgetenv("KAL_KEYRING_CHILD");
    if (mode == "live") return kal::RunLiveChild();
    if (mode == "nobus") return kal::RunNoBusChild();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
