#pragma once

#include <QTranslator>

namespace kal::room {

// The Chinese texts of the standard buttons of Qt's own boxes and dialogs (OK, Cancel, Yes,
// No...), so that every box of the program speaks as its own windows do, with or without Qt's
// translation files installed.
class TBoxButtonTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }
};

}  // namespace kal::room
