#pragma once

#include <QWidget>
#include <cstdint>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTextEdit;

namespace kal {

class TChatHost;

// "创建一个群落": asks the server for a new crowd (11001, carrying this dialog's window token)
// and shows the answer's crowd id on its result page. There is no time-out: without an answer
// the dialog stays on its notice until it is cancelled. Frees itself when closed.
class TfrmCrowd_Create : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIntroCapacity = 200;  // characters

    TfrmCrowd_Create(TChatHost& host, QWidget* owner);

    void btnNextClick();
    // WM_CROWD_CREATED: the crowd store and the crowd tree already hold the new crowd.
    void CrowdCreated(std::uint32_t crowdId);

    bool Waiting() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildUi();

    TChatHost& host_;
    QWidget* pnl1 = nullptr;
    QLineEdit* edtCrowdName = nullptr;
    QLabel* lblCreater = nullptr;
    QTextEdit* mmoText = nullptr;
    QFrame* bsknpnl2 = nullptr;
    QWidget* pnl2 = nullptr;
    QLabel* lblCrowdID = nullptr;
    QLabel* lblCrowdName = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnCancel = nullptr;
};

// Cuts a text edit's plain text to `capacity` characters as the user types.
void LimitPlainText(QTextEdit* edit, int capacity);

}  // namespace kal
