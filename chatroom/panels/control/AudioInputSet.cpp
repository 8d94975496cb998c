/*
 * Turns the ports of one audio input into a menu of check items and writes clicks back to the
 * mixer. Choosing an index resolves it to a device name, which then keys the mixer calls. Items
 * are built only at that moment, so ports that change later show up after the next
 * SetAudioDriveIndex.
 */
#include "chatroom/panels/control/AudioInputSet.h"

#include <QAction>
#include <utility>

#include "avengine/kalMixer.h"
#include "platform/media/MediaDevices.h"

namespace kal::room {
namespace {

constexpr int kMaxCaption = 128;

std::vector<std::string> SharedInputs() {
    std::vector<std::string> names;
    for (const QAudioDevice& device : MediaDevices::AudioInputs())
        names.push_back(device.id().toStdString());
    return names;
}

}  // namespace

TAudioInputSet::TAudioInputSet(QWidget* owner, TDeviceMixer* mixer, Inputs inputs)
    : QMenu(owner), mixer_(mixer), inputs_(inputs ? std::move(inputs) : Inputs(&SharedInputs)) {
    setObjectName("AudioInputSet");
}

void TAudioInputSet::SetAudioDriveIndex(int index) {
    const std::vector<std::string> inputs = inputs_();
    // With two inputs, 2 and -1 both fall back to 0. With no inputs the index is 0 as well, but
    // source_ stays empty and Rebuild leaves the menu without items.
    audioDriveIndex_ = index >= 0 && static_cast<std::size_t>(index) < inputs.size() ? index : 0;
    source_ = inputs.empty() ? std::string() : inputs[static_cast<std::size_t>(audioDriveIndex_)];
    Rebuild();
}

TDeviceMixer* TAudioInputSet::Mixer() const {
    // The cast yields null when the installed device is of another kind, so callers check the
    // result.
    return mixer_ ? mixer_ : dynamic_cast<TDeviceMixer*>(InstalledMixerDevice());
}

void TAudioInputSet::Rebuild() {
    clear();
    TDeviceMixer* mixer = Mixer();
    if (!mixer || source_.empty()) return;
    const std::vector<TSourcePort> ports = mixer->PortsOfSource(source_);
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const TSourcePort& port = ports[i];
        const QString caption =
            QString::fromStdString(port.Description.empty() ? port.Name : port.Description);
        QAction* item = addAction(caption.left(kMaxCaption));
        item->setCheckable(true);
        item->setChecked(port.Active);
        // Toggle finds the port by this exact name; the caption may be the description and is cut
        // to kMaxCaption characters.
        item->setData(QString::fromStdString(port.Name));
        // triggered is not raised by setChecked, so Toggle can correct the mark without calling
        // itself again.
        connect(item, &QAction::triggered, this, [this, item](bool on) { Toggle(item, on); });
    }
}

void TAudioInputSet::Toggle(QAction* item, bool on) {
    TDeviceMixer* mixer = Mixer();
    if (!mixer) return;
    const std::string port = item->data().toString().toStdString();
    mixer->SetSourcePortEnabled(source_, port, on);
    // The mark shows what the driver reports, whether it took the change or not.
    bool active = false;
    // A port that has disappeared since the menu was built matches nothing and ends up unchecked.
    for (const TSourcePort& p : mixer->PortsOfSource(source_))
        if (p.Name == port) active = p.Active;
    item->setChecked(active);
}

}  // namespace kal::room
