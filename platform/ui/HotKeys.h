#pragma once

#include <QList>
#include <QObject>
#include <memory>

namespace kal {

// System-wide hot keys, named the Windows way: modifiers Alt = 1, Ctrl = 2, Shift = 4, Win = 8;
// keys by virtual-key code ('A'-'Z' = 65-90, '0'-'9' = 48-57, F1-F12 = 112-123, and the usual
// named keys). Under X11 each one is a key grab on the root window; without an X11 connection
// (offscreen, Wayland) there are none and Register says so. Main thread only.
class HotKeys : public QObject {
    Q_OBJECT
public:
    enum Modifier { Alt = 1, Ctrl = 2, Shift = 4, Win = 8 };

    explicit HotKeys(QObject* parent = nullptr);
    ~HotKeys() override;

    // False when there is no X11, the key has no X equivalent, or another program holds it.
    // Registering an id again replaces its key.
    bool Register(int id, int modifiers, int virtualKey);
    void Unregister(int id);
    bool Available() const;

    // The X keysym of a virtual-key code, 0 when there is none.
    static quint32 KeysymOf(int virtualKey);

signals:
    void Activated(int id);

private:
    class Grabber;
    std::unique_ptr<Grabber> grabber_;
};

}  // namespace kal
