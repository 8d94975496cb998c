#pragma once

#include <QDialog>
#include <string>

namespace kal {

// "画面调节": the camera's V4L2 picture controls as sliders (integers) and check boxes
// (switches); each change goes to the camera at once. What the driver refuses is ignored, as
// the picture simply stays as it was.
class TfrmVideoSet : public QDialog {
    Q_OBJECT
public:
    TfrmVideoSet(const std::string& node, QWidget* parent = nullptr);
    int ControlCount() const { return controls_; }

private:
    std::string node_;
    int controls_ = 0;
};

}  // namespace kal
