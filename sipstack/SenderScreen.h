// SenderScreen: a received MESSAGE whose sender is not a SIP address is answered 403 and dropped
// before the stack's chat room takes it.
//
// liblinphone keeps a From that is not a sip: or sips: URI (tel:, urn:...) as an address without a
// host. The chat room that takes such a message makes an address of it again for its is-composing
// notice, gets none and crashes. The stack's hook for incoming messages (that of an IM encryption
// engine) runs before that, on the stack thread, for every MESSAGE in turn, in a call's dialog or
// outside one; its answer becomes the MESSAGE's answer. A screen in the hook cannot be raced.
#pragma once

#include <linphone/types.h>

namespace sipstack {

class SenderScreen {
public:
    SenderScreen() = default;
    SenderScreen(const SenderScreen &) = delete;
    SenderScreen &operator=(const SenderScreen &) = delete;
    ~SenderScreen();

    // Installs the screen in the core (on the stack thread, once the core exists).
    void Attach(LinphoneCore *core);
    // Takes it out again (before the core is released).
    void Detach();

private:
    LinphoneCore *m_core = nullptr;
    LinphoneImEncryptionEngine *m_engine = nullptr;
};

}  // namespace sipstack
