#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;

namespace kal {

// The skinned message box of the messaging client ("提示"): one line of text and "确认". It stays
// on top, belongs to the desktop and frees itself when closed. Its width follows the text.
class TfrmShowMessage : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMargin = 24;  // left of the text, and right of it

    explicit TfrmShowMessage(QWidget* parent = nullptr);

    // A new box with the text, shown; modally (returning when it closed) when modal is true.
    // Returns the box when it is still open.
    static TfrmShowMessage* ShowMessageBox(const QString& text, bool modal = false);

    // Tests: while set, boxes are not shown; the sink gets the text and the modal flag. Returns
    // the previous sink.
    using Sink = std::function<void(const QString& text, bool modal)>;
    static Sink SetSink(Sink sink);

    QLabel* lblMessage = nullptr;
    QPushButton* btnOK = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The width of the text plus the margins; "确认" centred below it.
    void Arrange();
};

}  // namespace kal
