// A second SIP stack with our SILK plug-in, and the speech measures of the SILK call tests.
#include "peers/SilkPeer.h"

#include "peers/TestRegistrar.h"
#include "sipstack/SilkCodec.h"
#include "support/FreePort.h"

#include <linphone++/linphone.hh>
#include <linphone/core.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace peers {

namespace {

// Keeps only the latest call state and the latest account registration state the core reports. The
// predicates given to Pump read these fields, so a state that comes and goes between two polls is
// never seen; waits must test for a state the call settles in.
class Listener : public linphone::CoreListener {
public:
    linphone::Call::State state = linphone::Call::State::Idle;
    linphone::RegistrationState reg = linphone::RegistrationState::None;
    void onCallStateChanged(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &,
                            linphone::Call::State s, const std::string &) override
    {
        state = s;
    }
    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &,
                                           const std::shared_ptr<linphone::Account> &, linphone::RegistrationState s,
                                           const std::string &) override
    {
        reg = s;
    }
};

// The cast holds because the constructor stores a Listener in m_listener; the helpers never see
// any other listener type.
Listener &listenerOf(const std::shared_ptr<linphone::CoreListener> &l) { return static_cast<Listener &>(*l); }

}  // namespace

SilkPeer::SilkPeer(const TestRegistrar &registrar, const std::string &user, const std::string &password,
                   const std::string &playFile)
    : m_dir("silkpeer"), m_domain(registrar.HostPort()), m_user(user)
{
    auto factory = linphone::Factory::get();
    // The configuration starts from empty text, so no settings file of an earlier run affects the
    // peer.
    auto config = factory->createConfigFromString("");
    // Storage, call logs and friends are kept in memory, so nothing is left on disk between runs.
    config->setString("storage", "uri", ":memory:");
    config->setString("storage", "call_logs_db_uri", ":memory:");
    config->setString("misc", "friends_db_uri", ":memory:");
    const int port = testsupport::FreePort(1, true);
    config->setInt("sip", "sip_port", port);
    // Zero TCP and TLS ports leave UDP as the only SIP transport, which is what Register names in
    // its server address.
    config->setInt("sip", "sip_tcp_port", 0);
    config->setInt("sip", "sip_tls_port", 0);
    // SIP and RTP both bind to loopback, where the registrar and the agent listen.
    config->setString("sip", "bind_address", "127.0.0.1");
    config->setString("rtp", "bind_address", "127.0.0.1");
    config->setInt("sip", "use_ipv6", 0);
    config->setInt("sip", "guess_hostname", 0);
    config->setInt("video", "capture", 0);
    config->setInt("video", "display", 0);
    m_core = factory->createCoreWithConfig(config, nullptr);
    m_listener = std::make_shared<Listener>();
    m_core->addListener(m_listener);
    m_core->enableIpv6(false);
    m_core->enableVideoCapture(false);
    m_core->enableVideoDisplay(false);
    m_core->removeSupportedTag("gruu");
    m_core->getImNotifPolicy()->clear();
    // A port of -1 lets the stack pick the RTP port itself, so parallel peers do not fight over a
    // fixed one.
    m_core->setAudioPort(-1);
    // With files in use, the call's audio comes from the play file and what is received goes to
    // RecordFile instead of a sound device.
    m_core->setUseFiles(true);
    m_core->setPlayFile(playFile);
    m_core->setRecordFile(RecordFile());
    m_core->start();
    // The SILK codec is installed into the started core's media factory and the plug-ins are
    // reloaded before ConfigureSilkPayloads, so the payload types are set up once the media layer
    // knows the codec.
    sipstack::InstallSilkCodec(linphone_core_get_ms_factory(m_core->cPtr()));
    m_core->reloadMsPlugins("");
    sipstack::ConfigureSilkPayloads(m_core);

    // Only the user name and password are given; the user id, hash, realm and domain are left
    // empty.
    m_core->addAuthInfo(factory->createAuthInfo(user, "", password, "", "", ""));
}

// A call still held is hung up before the core stops, so the other side sees it end rather than
// time out.
SilkPeer::~SilkPeer()
{
    if (m_call)
        Hangup();
    m_call = nullptr;
    m_core->stop();
    m_core->removeListener(m_listener);
}

// Every audio payload type is switched on or off, so the offer holds SILK at this one clock rate
// only. The fmtp is set as the receive parameters, the ones this peer announces for what it is
// sent; an empty string clears earlier ones.
void SilkPeer::OfferOnly(int clockRate, const std::string &fmtp)
{
    for (auto &pt : m_core->getAudioPayloadTypes()) {
        const bool wanted = pt->getMimeType() == "SILK" && pt->getClockRate() == clockRate;
        pt->enable(wanted);
        if (wanted)
            pt->setRecvFmtp(fmtp);
    }
}

// The simulator drops outbound RTP only, so SIP signalling and registration are not affected by
// the loss.
void SilkPeer::SetSendLoss(float percent)
{
    OrtpNetworkSimulatorParams params{};
    params.enabled = TRUE;
    params.loss_rate = percent;
    params.rtp_only = TRUE;
    params.mode = OrtpNetworkSimulatorOutbound;
    linphone_core_set_network_simulator_params(m_core->cPtr(), &params);
}

// Iterates the core about every 10 ms until the predicate holds or the time runs out. The last
// check after the deadline counts a predicate that became true during the final sleep; it does not
// iterate again.
bool SilkPeer::Pump(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        m_core->iterate();
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

bool SilkPeer::Register()
{
    // Registers sip:user@domain through the registrar over UDP with a 300 s expiry. The wait lasts
    // up to 10 s for the Ok state; a refused registration is only seen as that wait running out.
    auto params = m_core->createAccountParams();
    params->setIdentityAddress(m_core->createAddress("sip:" + m_user + "@" + m_domain));
    params->setServerAddress(m_core->createAddress("sip:" + m_domain + ";transport=udp"));
    params->enableRegister(true);
    params->setExpires(300);
    auto account = m_core->createAccount(params);
    m_core->addAccount(account);
    m_core->setDefaultAccount(account);
    auto &l = listenerOf(m_listener);
    return Pump([&] { return l.reg == linphone::RegistrationState::Ok; }, std::chrono::seconds(10));
}

bool SilkPeer::Call(const std::string &user, bool receiveOnly)
{
    auto params = m_core->createCallParams(nullptr);
    // Stored before the invite so that WaitStreamsRunning can accept the state such a call ends
    // in.
    m_receiveOnly = receiveOnly;
    if (receiveOnly)
        params->setAudioDirection(linphone::MediaDirection::RecvOnly);
    m_call = m_core->inviteAddressWithParams(m_core->createAddress("sip:" + user + "@" + m_domain), params);
    // True once the invite is sent; the answer is awaited separately with WaitStreamsRunning.
    return m_call != nullptr;
}

bool SilkPeer::WaitStreamsRunning(std::chrono::milliseconds timeout)
{
    auto &l = listenerOf(m_listener);
    // A call that only receives is "paused by the remote" for the stack (the other side only sends),
    // with its media running.
    return Pump(
        [&] {
            return l.state == linphone::Call::State::StreamsRunning ||
                   (m_receiveOnly && l.state == linphone::Call::State::PausedByRemote);
        },
        timeout);
}

void SilkPeer::Run(std::chrono::milliseconds duration)
{
    Pump([] { return false; }, duration);
}

bool SilkPeer::Speak(const std::string &file)
{
    // Without a call there is no player and Speak returns false; open and start both report
    // success as 0.
    auto player = m_call ? m_call->getPlayer() : nullptr;
    return player && player->open(file) == 0 && player->start() == 0;
}

// Hangup does nothing without a call. It terminates only a call not yet ended, failed or released,
// then waits up to 5 s for Released, and forgets the call even when that wait runs out.
void SilkPeer::Hangup()
{
    if (!m_call)
        return;
    auto &l = listenerOf(m_listener);
    if (l.state != linphone::Call::State::End && l.state != linphone::Call::State::Released &&
        l.state != linphone::Call::State::Error)
        m_call->terminate();
    Pump([&] { return l.state == linphone::Call::State::Released; }, std::chrono::seconds(5));
    m_call = nullptr;
}

std::string SilkPeer::UsedCodec() const
{
    if (!m_call)
        return {};
    auto pt = m_call->getCurrentParams()->getUsedAudioPayloadType();
    // Gives the form the tests compare against, for example "SILK/16000"; empty when no payload
    // type is in use.
    return pt ? pt->getMimeType() + "/" + std::to_string(pt->getClockRate()) : std::string();
}

int SilkPeer::UsedPayloadNumber() const
{
    if (!m_call)
        return -1;
    auto pt = m_call->getCurrentParams()->getUsedAudioPayloadType();
    return pt ? pt->getNumber() : -1;
}

uint64_t SilkPeer::PayloadBytesReceived() const
{
    if (!m_call)
        return 0;
    auto stats = m_call->getAudioStats();
    if (!stats)
        return 0;
    const rtp_stats_t *rtp = linphone_call_stats_get_rtp_stats(stats->cPtr());
    // hw_recv counts RTP payload bytes as received from the network, before any are dropped by the
    // jitter buffer.
    return rtp ? rtp->hw_recv : 0;
}

// espeak-ng speaks the text at 150 words a minute into a temporary WAV, sox converts it to the
// rate, one channel and 16 bits, and the temporary file is removed. Each step runs only if the one
// before succeeded, so any failure gives a nonzero status and false.
bool WriteSpeechWav(const std::string &path, int sampleRate, const std::string &text)
{
    const std::string raw = path + ".espeak.wav";
    const std::string cmd = "espeak-ng -s 150 -w '" + raw + "' '" + text + "' && sox '" + raw + "' -r " +
                            std::to_string(sampleRate) + " -c 1 -b 16 '" + path + "' && rm -f '" + raw + "'";
    return std::system(cmd.c_str()) == 0;
}

// Walks the RIFF chunks: fmt gives the sample rate, data gives little-endian 16-bit samples, and
// reading stops at the data chunk.
Pcm ReadWav(const std::string &path)
{
    Pcm pcm;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
    };
    // A missing, short or non-RIFF/WAVE file gives rate 0 and no samples, which SpeechMatch scores
    // 0.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return pcm;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::string id = bytes.substr(at, 4);
        uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            // The rate sits 4 bytes into the fmt body, after the format tag and the channel count.
            pcm.rate = static_cast<int>(u32(body + 4));
        } else if (id == "data") {
            // A recorder stopped abruptly may leave the size unset: take what is there.
            size_t n = std::min<size_t>(size, bytes.size() - body) / 2;
            // A size of 0 takes every byte to the end; for example 1001 bytes after the header
            // give 500 samples, with the odd byte dropped.
            if (size == 0)
                n = (bytes.size() - body) / 2;
            pcm.samples.resize(n);
            for (size_t i = 0; i < n; ++i)
                pcm.samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[body + 2 * i]) |
                                                      static_cast<uint8_t>(bytes[body + 2 * i + 1]) << 8);
            break;
        }
        // Chunks are padded to an even length: a 5-byte chunk puts the next one 6 bytes after its
        // body.
        at = body + size + (size & 1);
    }
    return pcm;
}

namespace {

// Energy per block of `block` samples.
std::vector<double> Envelope(const std::vector<int16_t> &x, size_t block)
{
    // Each value is the RMS of one block; a last partial block is dropped, so 16050 samples in
    // blocks of 160 give 100 values.
    std::vector<double> e(x.size() / block);
    for (size_t b = 0; b < e.size(); ++b) {
        double s = 0;
        for (size_t i = 0; i < block; ++i)
            s += double(x[b * block + i]) * x[b * block + i];
        e[b] = std::sqrt(s / block);
    }
    return e;
}

}  // namespace

double SpeechMatch(const Pcm &reference, const Pcm &received)
{
    // A missing rate, differing rates or an empty side score 0 instead of comparing unlike
    // signals.
    if (reference.rate <= 0 || reference.rate != received.rate || reference.samples.empty() || received.samples.empty())
        return 0;
    // For example 160 samples at 16000 Hz and 80 at 8000 Hz.
    const size_t block = static_cast<size_t>(reference.rate / 100);  // 10 ms
    const auto envRef = Envelope(reference.samples, block);
    const auto envRec = Envelope(received.samples, block);
    // Coarse alignment: the received delay (0..2 s) at which the envelopes correlate best.
    long bestDelay = 0;
    double bestScore = -1;
    // Delays of up to 199 blocks, just under 2 s, are tried. The score is a plain dot product, so
    // the delay that lines up the most energy wins; starting from -1 means the first delay is kept
    // even when every score is 0.
    for (long d = 0; d < 200 && d < static_cast<long>(envRec.size()); ++d) {
        double s = 0;
        for (size_t b = 0; b < envRef.size() && b + d < envRec.size(); ++b)
            s += envRef[b] * envRec[b + d];
        if (s > bestScore) {
            bestScore = s;
            bestDelay = d;
        }
    }
    // The loudest reference block sets the level against which segments count as speech further
    // down.
    double speechLevel = 0;
    for (double e : envRef)
        speechLevel = std::max(speechLevel, e);
    // The delay may change during the call (the receiver's buffer adapts, a held-up sender adds a
    // pause): each stretch of about a second is aligned again within ±200 ms of the call's delay.
    const long stretch = 100, drift = 20;  // in 10 ms blocks
    // Re-aligns one stretch of 100 blocks within 20 blocks of the call's delay; with bestDelay 50
    // it tries 30 to 70. The score divides by the received energy, so a loud burst at one delay
    // does not win on level alone. If no delay has received energy, the call's delay is kept.
    auto stretchDelay = [&](long firstBlock) {
        long best = bestDelay;
        double bestScore = -1;
        for (long d = std::max(0L, bestDelay - drift); d <= bestDelay + drift; ++d) {
            double s = 0, rr = 0;
            for (long b = firstBlock; b < firstBlock + stretch && b < static_cast<long>(envRef.size()) &&
                                      b + d < static_cast<long>(envRec.size());
                 ++b) {
                s += envRef[b] * envRec[b + d];
                rr += envRec[b + d] * envRec[b + d];
            }
            if (rr > 0 && s / std::sqrt(rr) > bestScore) {
                bestScore = s / std::sqrt(rr);
                best = d;
            }
        }
        return best;
    };
    const long seg = static_cast<long>(block) * 4;  // 40 ms
    const long search = static_cast<long>(block) * 3;  // ±30 ms
    const auto &x = reference.samples;
    const auto &y = received.samples;
    double sum = 0;
    int segments = 0;
    long stretchStart = -1, base = 0;
    for (long start = 0; start + seg <= static_cast<long>(x.size()); start += seg) {
        // Rounds the segment's start down to the first block of its stretch: at 16000 Hz, sample
        // 17600 is block 110 and stretch 100, so the stretch delay is worked out once per stretch.
        const long firstBlock = start / static_cast<long>(block) / stretch * stretch;
        if (firstBlock != stretchStart) {
            stretchStart = firstBlock;
            base = stretchDelay(firstBlock) * static_cast<long>(block);
        }
        double ex = 0;
        for (long i = 0; i < seg; ++i)
            ex += double(x[start + i]) * x[start + i];
        // Segments quieter than a tenth of the loudest reference block are skipped and do not
        // enter the mean.
        if (std::sqrt(ex / seg) < 0.1 * speechLevel)
            continue;  // not speech
        double best = 0;
        const long callBase = bestDelay * static_cast<long>(block);
        // The lag loop covers both windows, base±search and callBase±search, skipping any gap
        // between them. At 16000 Hz with base 8000 and callBase 6400, lags 5920 to 8480 are
        // scanned and 6881 to 7519 skipped.
        for (long lag = std::min(base, callBase) - search; lag <= std::max(base, callBase) + search; ++lag) {
            const long from = start + lag;
            if (from < 0 || from + seg > static_cast<long>(y.size()) ||
                (lag > base + search && lag < callBase - search) || (lag > callBase + search && lag < base - search))
                continue;  // outside both searches
            double xy = 0, yy = 0;
            for (long i = 0; i < seg; ++i) {
                xy += double(x[start + i]) * y[from + i];
                yy += double(y[from + i]) * y[from + i];
            }
            if (yy > 0)
                best = std::max(best, xy / std::sqrt(ex * yy));
        }
        sum += best;
        ++segments;
    }
    // The mean over speech segments; 0 when the reference held none.
    return segments ? sum / segments : 0;
}

}  // namespace peers
