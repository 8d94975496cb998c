/*
 * Sets the tool tip wake-up delay for the whole application. The first SetHintPause puts a proxy
 * style, built on the current style's name, in front; later calls only change its number.
 * HintPause asks whichever style is installed.
 */
#include "platform/ui/HintPause.h"

#include <QApplication>
#include <QPointer>
#include <QProxyStyle>

namespace kal {
namespace {

class HintPauseStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return pause;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    int pause = 0;
};

}  // namespace

void SetHintPause(int ms) {
    static QPointer<HintPauseStyle> installed;
    // The application owns its style; a style set since ours freed it.
    if (!installed) {
        auto* style = new HintPauseStyle(QApplication::style()->name());
        installed = style;
        style->pause = ms;
        QApplication::setStyle(style);
        return;
    }
    // No reinstall is needed: styleHint reads the field afresh each time it is asked.
    installed->pause = ms;
}

int HintPause() {
    return QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, nullptr,
                                            nullptr);
}

}  // namespace kal
