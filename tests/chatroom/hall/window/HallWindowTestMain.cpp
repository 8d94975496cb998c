#include <unistd.h>

#include <QFile>
#include <cstdlib>
#include <string>

#include "support/WebEngineTestMain.h"

// A copy that the program restart started (RestartProgramTest) reports how it was started,
// its argument count and the bytes on its standard input, and runs no test.
static bool ReportRestartedCopy(int argc) {
    const char* report = std::getenv("KAL_RESTART_REPORT");
    if (!report || !QFile::exists(QString::fromLocal8Bit(report) + ".first")) return false;
    std::string input;
    char buf[256];
    for (ssize_t n; (n = ::read(STDIN_FILENO, buf, sizeof buf)) > 0;) input.append(buf, n);
    // Written whole under another name first, so that the report appears complete.
    const QString name = QString::fromLocal8Bit(report);
    QFile out(name + ".part");
    if (out.open(QIODevice::WriteOnly)) {
        out.write(QByteArray("argc=") + QByteArray::number(argc) +
                  " input=" + QByteArray::number(static_cast<int>(input.size())));
        out.close();
        QFile::rename(name + ".part", name);
    }
    return true;
}

int main(int argc, char** argv) {
    if (ReportRestartedCopy(argc)) return 0;
    return kal::test::RunWebEngineTests(argc, argv);
}
