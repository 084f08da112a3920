// CPU of one call over loopback with SILK/16000 against the same call with PCMU: two liblinphone
// stacks in this process (both carrying our SILK plug-in) call each other directly, each playing a
// WAV file into the call and recording what it receives, for the given seconds per codec. The
// figure is this process's CPU time (user + system, from getrusage) during the call, so it holds
// both ends: two encoders and two decoders, besides the stacks' own media work.
// Usage: bench_silk_call <wav file, 16 kHz mono> [seconds, default 60]
#include "sipstack/SilkCodec.h"

#include <linphone++/linphone.hh>
#include <linphone/core.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct Listener : linphone::CoreListener {
    linphone::Call::State state = linphone::Call::State::Idle;
    void onCallStateChanged(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &call,
                            linphone::Call::State s, const std::string &) override
    {
        state = s;
        if (s == linphone::Call::State::IncomingReceived)
            call->accept();
    }
};

std::shared_ptr<linphone::Core> MakeCore(int sipPort, const std::string &play, const std::string &record,
                                         const std::shared_ptr<Listener> &listener)
{
    auto factory = linphone::Factory::get();
    auto config = factory->createConfigFromString("");
    config->setString("storage", "uri", ":memory:");
    config->setString("storage", "call_logs_db_uri", ":memory:");
    config->setString("misc", "friends_db_uri", ":memory:");
    config->setInt("sip", "sip_port", sipPort);
    config->setInt("sip", "sip_tcp_port", 0);
    config->setInt("sip", "sip_tls_port", 0);
    config->setString("sip", "bind_address", "127.0.0.1");
    config->setString("rtp", "bind_address", "127.0.0.1");
    config->setInt("sip", "use_ipv6", 0);
    config->setInt("sip", "guess_hostname", 0);
    config->setInt("video", "capture", 0);
    config->setInt("video", "display", 0);
    auto core = factory->createCoreWithConfig(config, nullptr);
    core->addListener(listener);
    core->enableVideoCapture(false);
    core->enableVideoDisplay(false);
    core->setUseFiles(true);
    core->setPlayFile(play);
    core->setRecordFile(record);
    core->start();
    sipstack::InstallSilkCodec(linphone_core_get_ms_factory(core->cPtr()));
    core->reloadMsPlugins("");
    sipstack::ConfigureSilkPayloads(core);
    return core;
}

void OnlyCodec(const std::shared_ptr<linphone::Core> &core, const std::string &mime, int rate)
{
    for (auto &pt : core->getAudioPayloadTypes())
        pt->enable(pt->getMimeType() == mime && pt->getClockRate() == rate);
}

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

template <typename Pred>
bool Pump(const std::shared_ptr<linphone::Core> &a, const std::shared_ptr<linphone::Core> &b, Pred pred,
          std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        a->iterate();
        b->iterate();
        if (pred())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

// Returns the CPU seconds of the call, or a negative value when it did not run on the codec.
double MeasureCall(const std::string &wav, const std::string &mime, int rate, int seconds, int basePort)
{
    auto la = std::make_shared<Listener>();
    auto lb = std::make_shared<Listener>();
    auto a = MakeCore(basePort, wav, "/tmp/bench_silk_call_a.wav", la);
    auto b = MakeCore(basePort + 1, wav, "/tmp/bench_silk_call_b.wav", lb);
    OnlyCodec(a, mime, rate);
    OnlyCodec(b, mime, rate);
    auto call = a->inviteAddress(a->createAddress("sip:b@127.0.0.1:" + std::to_string(basePort + 1)));
    double cpu = -1;
    if (call &&
        Pump(
            a, b, [&] { return la->state == linphone::Call::State::StreamsRunning; }, std::chrono::seconds(10))) {
        auto pt = call->getCurrentParams()->getUsedAudioPayloadType();
        if (pt && pt->getMimeType() == mime && pt->getClockRate() == rate) {
            const double start = CpuSeconds();
            Pump(
                a, b, [] { return false; }, std::chrono::seconds(seconds));
            cpu = CpuSeconds() - start;
        }
        call->terminate();
        Pump(
            a, b, [&] { return la->state == linphone::Call::State::Released; }, std::chrono::seconds(5));
    }
    a->stop();
    b->stop();
    return cpu;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <wav file, 16 kHz mono> [seconds]\n", argv[0]);
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    linphone::LoggingService::get()->setLogLevel(linphone::LogLevel::Error);
    const double silk = MeasureCall(argv[1], "SILK", 16000, seconds, 35060);
    const double pcmu = MeasureCall(argv[1], "PCMU", 8000, seconds, 35070);
    if (silk < 0 || pcmu < 0) {
        std::fprintf(stderr, "a call did not run on its codec\n");
        return 1;
    }
    std::printf("SILK/16000 call: %.2f s CPU in %d s (%.2f %% of one core), both ends\n", silk, seconds,
                100 * silk / seconds);
    std::printf("PCMU/8000  call: %.2f s CPU in %d s (%.2f %% of one core), both ends\n", pcmu, seconds,
                100 * pcmu / seconds);
    return 0;
}
