// A stand-in for a program's start in the start-up benchmark: a QApplication, one window of the
// login panel's size shown, and the same control socket as ChatKAL's test control
// (KAL_TEST_CONTROL), which answers each line once the event loop runs. Built twice: with
// nothing of the web engine, and with the web engine linked in; with the argument "web" the
// second also starts the engine as a program that sets its fonts at start would.
#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#ifdef KAL_PROBE_WEB
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#endif

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
#ifdef KAL_PROBE_WEB
    if (argc > 1 && QByteArray(argv[1]) == "web")
        QWebEngineProfile::defaultProfile()->settings()->setFontFamily(
            QWebEngineSettings::StandardFont, QStringLiteral("sans-serif"));
#endif
    QWidget panel;
    panel.resize(300, 600);
    panel.show();
    QLocalServer server;
    if (!server.listen(qEnvironmentVariable("KAL_TEST_CONTROL"))) return 1;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        QLocalSocket* s = server.nextPendingConnection();
        QObject::connect(s, &QLocalSocket::readyRead, s, [s] {
            while (s->canReadLine()) {
                if (s->readLine().trimmed() == "quit") QApplication::quit();
                s->write("0\n");
                s->flush();
            }
        });
    });
    return QApplication::exec();
}
