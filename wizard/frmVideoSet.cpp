/*
 * Builds a dialog from the controls the camera node reports, one row each, and writes every change
 * straight back through SetV4L2Control. The controls are queried once, in the constructor; with
 * none reported, only the Close button appears and ControlCount() is 0.
 */
#include "wizard/frmVideoSet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSlider>
#include <QVBoxLayout>

#include "wizard/V4L2Controls.h"

namespace kal {

TfrmVideoSet::TfrmVideoSet(const std::string& node, QWidget* parent)
    : QDialog(parent), node_(node) {
    setObjectName("frmVideoSet");
    setWindowTitle(QStringLiteral("画面调节"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    for (const TV4L2Control& control : QueryV4L2Controls(node_)) {
        const QString name = QString::fromStdString(control.Name);
        const std::uint32_t id = control.Id;
        if (control.Type == TV4L2Control::Kind::Boolean) {
            auto* box = new QCheckBox(name, this);
            // Set before connecting, so that showing the current state does not write it back to
            // the camera; the slider below follows the same order.
            box->setChecked(control.Value != 0);
            connect(box, &QCheckBox::toggled, this,
                    [this, id](bool on) { SetV4L2Control(node_, id, on ? 1 : 0); });
            form->addRow(box);
        } else {
            auto* slider = new QSlider(Qt::Horizontal, this);
            // The range must precede setValue, because QSlider clamps a value to its current
            // range, 0 to 99 by default.
            slider->setRange(control.Minimum, control.Maximum);
            slider->setSingleStep(control.Step);
            slider->setPageStep(control.Step);
            slider->setValue(control.Value);
            // The lambda takes id by value, as control refers into a list that is gone after the
            // loop.
            connect(slider, &QSlider::valueChanged, this,
                    [this, id](int value) { SetV4L2Control(node_, id, value); });
            form->addRow(name, slider);
        }
        ++controls_;
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so it arrives as rejected; changes already made stay
    // in effect.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

}  // namespace kal
