#pragma once

#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/media/MediaDevices.h"
#include "wizard/CalibraForm.h"

namespace kal::test {

// Runs the setup wizard as a person does, for a client's data folder: Next to the device
// page, the pattern camera chosen (or "无"), Next to the end and "结束". The camera list is
// the shared enumeration with the pattern camera; audio is left at what the lists offer.
// The number the wizard stored for the camera, or nothing when it did not finish.
inline std::optional<int> RunWizardFor(const std::filesystem::path& dataDir, bool camera) {
    const QByteArray savedData = qgetenv("KAL_DATA_DIR");
    const QByteArray savedCamera = qgetenv(MediaDevices::kTestCameraVariable);
    qputenv("KAL_DATA_DIR", QByteArray::fromStdString(dataDir.string()));
    qputenv(MediaDevices::kTestCameraVariable, "pattern");
    std::optional<int> stored;
    {
        TCalibraForm form(SystemWizardDevices());
        form.show();
        QTest::mouseClick(form.btnNext, Qt::LeftButton);
        const int pattern = form.ComboBox1->findText(MediaDevices::kPatternCameraName);
        form.ComboBox1->setFocus();
        while (form.ComboBox1->currentIndex() != (camera ? pattern : 0)) {
            const int before = form.ComboBox1->currentIndex();
            QTest::keyClick(form.ComboBox1, camera && before < pattern ? Qt::Key_Down : Qt::Key_Up);
            if (form.ComboBox1->currentIndex() == before) break;
        }
        for (int i = 0; i < 5 && form.isVisible(); ++i)
            QTest::mouseClick(form.btnNext, Qt::LeftButton);
        if (form.result() == QDialog::Accepted) stored = form.ChosenCamera();
    }
    const auto restore = [](const char* name, const QByteArray& value) {
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    };
    restore("KAL_DATA_DIR", savedData);
    restore(MediaDevices::kTestCameraVariable, savedCamera);
    return stored;
}

}  // namespace kal::test
