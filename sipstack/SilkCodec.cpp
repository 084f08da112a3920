// The SILK plug-in's installer, payload set-up and counters.
#include "sipstack/SilkCodec.h"

#include "sipstack/SilkFilters.h"
#include "silk/codec_api.h"

#include <linphone++/linphone.hh>
#include <mediastreamer2/msfactory.h>

namespace sipstack {

namespace silk_plugin {

Counters &counters()
{
    // A function-local static is built on first use, so the filters may count before anything else
    // has run.
    static Counters c;
    return c;
}

namespace {
// Atomic, so SetSilkDtx and dtxDefault need no lock between them.
std::atomic<bool> s_dtx{false};
}

bool dtxDefault() { return s_dtx.load(); }

}  // namespace silk_plugin

void SetSilkDtx(bool enabled) { silk_plugin::s_dtx.store(enabled); }

void InstallSilkCodec(void *msFactory)
{
    auto *factory = static_cast<MSFactory *>(msFactory);
    // With a null factory, nothing is registered or logged.
    if (!factory)
        return;
    ms_factory_register_filter(factory, &silk_plugin::g_encoderDesc);
    ms_factory_register_filter(factory, &silk_plugin::g_decoderDesc);
    ms_message("SILK codec version %s initialized", codec_version());
}

void ConfigureSilkPayloads(const std::shared_ptr<linphone::Core> &core)
{
    for (auto &pt : core->getAudioPayloadTypes()) {
        // Only mono SILK types are set up. Each one takes the number and enabled flag of the mode
        // with the same clock rate. For example, SILK/16000 becomes 102 and enabled, and
        // SILK/12000 becomes 101 and disabled. A rate outside kSilkModes is left untouched.
        if (pt->getMimeType() != "SILK" || pt->getChannels() != 1)
            continue;
        for (const SilkMode &m : kSilkModes) {
            if (pt->getClockRate() != m.clockRate)
                continue;
            pt->setNumber(m.payloadType);
            pt->enable(m.enabled);
        }
    }
}

SilkCodecStats GetSilkCodecStats()
{
    auto &c = silk_plugin::counters();
    // The atomic counters are read one by one into a plain struct for the caller.
    SilkCodecStats s;
    s.packetsSent = c.packetsSent;
    s.bytesSent = c.bytesSent;
    s.encodeFailures = c.encodeFailures;
    s.packetsReceived = c.packetsReceived;
    s.packetsWithRedundancy = c.packetsWithRedundancy;
    s.recovered = c.recovered;
    s.concealed = c.concealed;
    s.discarded = c.discarded;
    return s;
}

void ResetSilkCodecStats()
{
    auto &c = silk_plugin::counters();
    // All eight counters are stored to zero through this list of their addresses.
    for (auto *a : {&c.packetsSent, &c.bytesSent, &c.encodeFailures, &c.packetsReceived, &c.packetsWithRedundancy,
                    &c.recovered, &c.concealed, &c.discarded})
        a->store(0);
}

}  // namespace sipstack
