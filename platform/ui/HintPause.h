#pragma once

namespace kal {

// The application-wide pause before a tool tip shows, in ms. The style in use stays as it is
// (and so do style sheets over it): a proxy in front of it answers only this one hint.
void SetHintPause(int ms);
// The pause that the application's style gives now.
int HintPause();

}  // namespace kal
