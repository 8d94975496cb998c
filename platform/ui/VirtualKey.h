#pragma once

#include <Qt>

namespace kal {

// The Windows virtual-key code of a Qt key, as the hot-key settings store it: 'A'-'Z' 65-90,
// '0'-'9' 48-57, F1-F24 112-135, keypad digits 96-105 (with Qt::KeypadModifier), the named keys
// and the punctuation keys of a US layout (a shifted symbol gives the code of its key). 0 when
// the key has none.
int VirtualKeyOf(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

}  // namespace kal
