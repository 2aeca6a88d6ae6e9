// Online play is not part of this program yet: asking for it fails the
// start-up with a clear message.
#include "frontend/host.h"

bool Host::start_net(std::string* err) {
    if (err) *err = "el juego en red aún no está disponible en esta versión";
    return false;
}

FrameAction Host::net_vblank(const uint16_t*, InputFrame&) {
    return FrameAction::Quit;
}
