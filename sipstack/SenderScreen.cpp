// SenderScreen: the stack's incoming-message hook that refuses MESSAGEs from senders that are not
// SIP addresses.
#include "sipstack/SenderScreen.h"

#include <linphone/api/c-address.h>
#include <linphone/api/c-chat-message.h>
#include <linphone/core.h>
#include <linphone/im_encryption_engine.h>
#include <linphone/logging.h>

#include <string>

namespace sipstack {

namespace {

// Every SIP address has a host; the stack's stand-in for any other sender has none.
bool SenderIsSipAddress(const LinphoneChatMessage *message)
{
    const LinphoneAddress *from = linphone_chat_message_get_from_address(message);
    if (!from || !linphone_address_is_sip(from))
        return false;
    const char *host = linphone_address_get_domain(from);
    return host && *host;
}

// A result above 0 is the MESSAGE's answer; -1 lets it go on.
int ScreenSender(LinphoneImEncryptionEngine *, LinphoneChatRoom *, LinphoneChatMessage *message)
{
    if (SenderIsSipAddress(message))
        return -1;
    const char *callId = linphone_chat_message_get_call_id(message);
    const std::string line = std::string("refused a MESSAGE (403): its sender is not a SIP address (Call-ID ") +
                             (callId ? callId : "?") + ")";
    linphone_logging_service_warning(linphone_logging_service_get(), line.c_str());
    return 403;
}

}  // namespace

SenderScreen::~SenderScreen() { Detach(); }

void SenderScreen::Attach(LinphoneCore *core)
{
    Detach();
    m_core = core;
    m_engine = linphone_im_encryption_engine_new();
    linphone_im_encryption_engine_cbs_set_process_incoming_message(
        linphone_im_encryption_engine_get_callbacks(m_engine), ScreenSender);
    linphone_core_set_im_encryption_engine(core, m_engine);
}

void SenderScreen::Detach()
{
    if (m_core)
        linphone_core_set_im_encryption_engine(m_core, nullptr);
    if (m_engine)
        linphone_im_encryption_engine_unref(m_engine);
    m_core = nullptr;
    m_engine = nullptr;
}

}  // namespace sipstack
