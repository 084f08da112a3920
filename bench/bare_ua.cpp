// bench_bare_ua: the smallest liblinphone user agent that registers and answers every call at once,
// the yardstick for the program's INVITE-to-answer time. Configured as the program's stack is (an
// in-memory configuration and storage, no video, no automatic ringing, IPv4), iterated every 20 ms
// on its one thread. Prints "REGISTERED" once the registration is in force; ends on SIGTERM/SIGINT.
//
// usage: bench_bare_ua <registrar host:port> <user> <password> <sip port>
#include <linphone++/linphone.hh>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::atomic<bool> g_quit{false};

void OnSignal(int) { g_quit = true; }

class Listener : public linphone::CoreListener {
public:
    void onCallStateChanged(const std::shared_ptr<linphone::Core> &, const std::shared_ptr<linphone::Call> &call,
                            linphone::Call::State state, const std::string &) override
    {
        if (state == linphone::Call::State::IncomingReceived)
            call->accept();
    }
    void onAccountRegistrationStateChanged(const std::shared_ptr<linphone::Core> &,
                                           const std::shared_ptr<linphone::Account> &,
                                           linphone::RegistrationState state, const std::string &) override
    {
        if (state == linphone::RegistrationState::Ok && !m_registered) {
            m_registered = true;
            std::printf("REGISTERED\n");
            std::fflush(stdout);
        }
    }

private:
    bool m_registered = false;
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <registrar host:port> <user> <password> <sip port>\n", argv[0]);
        return 2;
    }
    const std::string registrar = argv[1];
    const std::string user = argv[2];
    const std::string password = argv[3];
    const int port = std::atoi(argv[4]);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    linphone::LoggingService::get()->setLogLevel(linphone::LogLevel::Error);
    auto factory = linphone::Factory::get();
    auto config = factory->createConfigFromString("");
    config->setString("storage", "uri", ":memory:");
    config->setString("storage", "call_logs_db_uri", ":memory:");
    config->setString("misc", "friends_db_uri", ":memory:");
    config->setInt("sip", "sip_port", port);
    config->setInt("sip", "sip_tcp_port", 0);
    config->setInt("sip", "sip_tls_port", 0);
    config->setInt("sip", "use_ipv6", 0);
    config->setString("sip", "bind_address", "127.0.0.1");
    config->setString("rtp", "bind_address", "127.0.0.1");
    config->setInt("sip", "guess_hostname", 0);
    config->setInt("video", "capture", 0);
    config->setInt("video", "display", 0);
    // The dialer calls from the same address each time; a call that follows one still ending must
    // not be taken for its duplicate.
    config->setInt("sip", "reject_duplicated_calls", 0);
    auto core = factory->createCoreWithConfig(config, nullptr);
    if (!core)
        return 1;
    auto listener = std::make_shared<Listener>();
    core->addListener(listener);
    core->enableVideoCapture(false);
    core->enableVideoDisplay(false);
    core->enableAutoSendRinging(false);
    auto vap = core->getVideoActivationPolicy();
    vap->setAutomaticallyInitiate(false);
    vap->setAutomaticallyAccept(false);
    core->setVideoActivationPolicy(vap);
    if (core->start() != 0)
        return 1;

    auto params = core->createAccountParams();
    params->setIdentityAddress(core->createAddress("sip:" + user + "@" + registrar));
    params->setServerAddress(core->createAddress("sip:" + registrar));
    params->setExpires(120);
    params->enableRegister(true);
    core->addAuthInfo(factory->createAuthInfo(user, "", password, "", "", ""));
    auto account = core->createAccount(params);
    core->addAccount(account);
    core->setDefaultAccount(account);

    while (!g_quit) {
        core->iterate();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Un-REGISTER, then stop.
    auto off = account->getParams()->clone();
    off->enableRegister(false);
    account->setParams(off);
    for (int i = 0; i < 25; ++i) {
        core->iterate();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    core->stop();
    return 0;
}
