// Calibra: the audio/video setup wizard. It runs until its window closes.
#include <QApplication>
#include <QIcon>

#include "platform/base/Folders.h"
#include "platform/ui/QtTranslations.h"
#include "platform/ui/WindowPlacement.h"
#include "wizard/CalibraForm.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The window class on the desktop is ASCII, as the other programs'; the window keeps its
    // Chinese caption (a display name would be added to every window title).
    QApplication::setApplicationName(QStringLiteral("Calibra"));
    QGuiApplication::setDesktopFileName(QStringLiteral("Calibra"));
    kal::InstallQtTranslations(app);
    kal::InstallWindowPlacement();
    QApplication::setWindowIcon(QIcon(QString::fromStdString(
        (kal::Folders::ProgramDir() / "Picture/Wizard/CalibraIcon.png").string())));
    kal::TCalibraForm form(kal::SystemWizardDevices());
    form.show();
    app.exec();
    return 0;  // the wizard reports nothing to whoever started it
}
