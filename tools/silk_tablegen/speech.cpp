// Speech material for training: espeak-ng utterances over a fixed list of voices, pitches, speeds and
// texts, and the recorded prompts hello8000.wav / hello16000.wav, each converted to 8, 12, 16 and 24 kHz.
#include "speech.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "rng.h"

namespace tablegen {

namespace {

// An espeak-ng voice name paired with the text it reads; make_speech appends a variant to the
// voice.
struct Text {
    const char *voice;
    const char *text;
};

// Short texts per language; every utterance reads one of them.
const Text kTexts[] = {
    {"en-us", "Good morning, thank you for calling. My name is Laura and I will be helping you today. Could you please "
              "confirm your account number and the postcode of your billing address?"},
    {"en-us", "The delivery was scheduled for Tuesday afternoon, but the driver could not find the building. We will "
              "arrange a new appointment and send you a text message with the time window."},
    {"en-gb", "I understand your concern about the invoice. The amount includes the installation fee, which is charged "
              "only once. From next month the payment will be lower."},
    {"en-gb", "Would you like me to call you back later this week? I can offer Thursday at ten o'clock or Friday just "
              "after lunch. Please let me know what suits you best."},
    {"en-us", "Sixty-seven thousand, four hundred and twelve. Yes, that is correct. The reference starts with the "
              "letters B, Q and X, followed by the number nine."},
    {"en-gb", "Unfortunately the offer expired yesterday, but there is a similar package with faster broadband and "
              "free weekend calls. Shall I explain how it works?"},
    {"de", "Guten Tag, hier spricht der Kundendienst. Ihre Bestellung wurde heute verschickt und sollte morgen "
           "Nachmittag bei Ihnen ankommen."},
    {"fr-fr", "Bonjour madame, je vous appelle au sujet de votre demande. Pouvez-vous me confirmer votre adresse et "
              "votre numero de telephone, s'il vous plait?"},
    {"es", "Buenas tardes, le llamo para confirmar la cita del jueves. Si necesita cambiar la hora, puede decirmelo "
           "ahora mismo."},
    {"it", "Buongiorno, sono Marco del servizio clienti. La sua richiesta e stata registrata e la richiameremo entro "
           "domani mattina."},
    {"pl", "Dzien dobry, dzwonie w sprawie panstwa zamowienia. Czy moge potwierdzic adres dostawy?"},
    {"nl", "Goedemiddag, u spreekt met de klantenservice. Uw pakket wordt morgen tussen negen en twaalf uur bezorgd."},
    {"cmn", "您好，这里是客户服务中心。请问有什么可以帮您的吗？我们会尽快处理您的问题。"},
    {"pt-br", "Bom dia, estou ligando para confirmar o seu pedido. O pagamento foi aprovado e a entrega sera feita "
              "amanha."},
    {"ru", "Здравствуйте, вас беспокоит служба поддержки. Ваша заявка принята, мы перезвоним вам завтра."},
};

// 40 variants. make_speech picks (u * 7) % 40 while the text is u % 15. As 7 and 40 share no
// factor, every variant appears once in each 40 utterances. Text-variant pairs repeat every 120,
// so utterances 120..191 reuse the pairs of 0..71 with new pitch, speed and gain.
const char *const kVariants[] = {"m1",      "m2",      "m3",     "m4",    "m5",      "m6",       "m7",      "f1",
                                 "f2",      "f3",      "f4",     "f5",    "klatt",   "klatt2",   "klatt3",  "klatt4",
                                 "Annie",   "Andy",    "adam",   "aunty", "belinda", "benjamin", "david",   "edward",
                                 "grandma", "grandpa", "john",   "linda", "max",     "paul",     "rob",     "robert",
                                 "steph",   "travis",  "victor", "zac",   "michel",  "iven",     "norbert", "quincy"};

// Any nonzero exit status from the shell is an error, so a missing sox or espeak-ng stops the run.
void run(const std::string &cmd)
{
    if (std::system(cmd.c_str()) != 0)
        throw std::runtime_error("command failed: " + cmd);
}

// Decodes little-endian 16-bit samples byte by byte, whatever the host byte order. An odd trailing
// byte is dropped by the division.
std::vector<short> read_raw(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<short> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<short>(static_cast<unsigned char>(bytes[2 * i]) |
                                  (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return s;
}

// Wraps s in single quotes for the shell. An embedded quote becomes '\'' (close, escaped quote,
// reopen), so the text passes through as one argument.
std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

// Converts a sound file to the four rates, scaled by gain_db, with a little noise so that pauses
// carry a realistic floor instead of digital silence.
std::vector<std::vector<short>> convert(const std::string &in, const std::string &work, double gain_db, uint64_t seed)
{
    // Same order as Utterance::by_rate and the rate index that settings_for uses (8, 12, 16, 24
    // kHz).
    const int rates[4] = {8000, 12000, 16000, 24000};
    std::vector<std::vector<short>> out;
    // One generator serves all four rates, so each rate gets different noise, yet the same seed
    // reproduces it exactly.
    Lcg rng(seed);
    for (int r : rates) {
        // The one scratch file is overwritten for each rate and read back before the next.
        std::string raw = work + "/conv.raw";
        run("sox -q -R " + quote(in) + " -r " + std::to_string(r) + " -b 16 -e signed-integer -c 1 -t raw " +
            quote(raw) + " gain " + std::to_string(gain_db) + " 2>/dev/null");
        std::vector<short> s = read_raw(raw);
        for (short &x : s) {
            // Three uniforms minus 1.5 give a zero-mean bump in [-1.5, 1.5). Times 6, the added
            // noise stays within about ±9 sample units. The result is clamped to the short range,
            // and the cast then truncates toward zero.
            double v = x + 6.0 * (rng.uniform() + rng.uniform() + rng.uniform() - 1.5);
            x = static_cast<short>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
        }
        out.push_back(s);
    }
    return out;
}

std::vector<std::vector<short>> synthesize(const std::string &work, const std::string &voice, int pitch, int speed,
                                           double gain_db, const std::string &text, uint64_t seed)
{
    const std::string wav = work + "/utt.wav";
    // convert resamples the written WAV to each of the four rates, so the synthesiser's own output
    // rate does not matter.
    run("espeak-ng -v " + voice + " -p " + std::to_string(pitch) + " -s " + std::to_string(speed) + " -w " +
        quote(wav) + " " + quote(text) + " 2>/dev/null");
    return convert(wav, work, gain_db, seed);
}

std::vector<Utterance> make_speech(const std::string &work)
{
    std::vector<Utterance> all;
    // Fixed seed, so pitch, speed and gain come out the same on every run. There are three draws
    // per utterance in that order, so adding or reordering a draw shifts every later utterance.
    Lcg rng(2026);
    const int n_texts = sizeof kTexts / sizeof kTexts[0];
    const int n_variants = sizeof kVariants / sizeof kVariants[0];
    const int utterances = 192;
    for (int u = 0; u < utterances; ++u) {
        const Text &t = kTexts[u % n_texts];
        const char *variant = kVariants[(u * 7) % n_variants];
        // pitch 20..79, speed 120..229, gain from -18 dB to just below -2 dB.
        int pitch = 20 + static_cast<int>(rng.uniform() * 60);
        int speed = 120 + static_cast<int>(rng.uniform() * 110);
        double gain_db = -18.0 + 16.0 * rng.uniform();
        Utterance x;
        x.name = std::string(t.voice) + "+" + variant + " p" + std::to_string(pitch) + " s" + std::to_string(speed);
        // Utterances 7, 15, 23 and so on are held out: 24 of the 192, leaving 168 for training.
        // held_out indexes the sets in extract: 0 training, 1 held-out synthetic, 2 held-out
        // recorded.
        x.held_out = (u % 8) == 7 ? 1 : 0;
        // Noise seeds 1000..1191 here and 5000 and 5001 for the prompts never collide, so each
        // source gets its own noise.
        x.by_rate = synthesize(work, std::string(t.voice) + "+" + variant, pitch, speed, gain_db, t.text, 1000 + u);
        all.push_back(x);
    }
    // Recorded speech: the 16 kHz prompt for training, the 8 kHz one held out.
    const char *recorded[2] = {"/usr/share/sounds/linphone/hello16000.wav", "/usr/share/sounds/linphone/hello8000.wav"};
    for (int i = 0; i < 2; ++i) {
        // Checked before sox runs, so a missing prompt gives a message naming the file.
        std::ifstream probe(recorded[i]);
        if (!probe)
            throw std::runtime_error(std::string("missing ") + recorded[i] + " (Debian package linphone-common)");
        Utterance x;
        x.name = recorded[i];
        // The 8 kHz prompt (i = 1) goes to set 2, and the 16 kHz one is used for training.
        x.held_out = i == 1 ? 2 : 0;
        // At 0 dB the prompts keep their level, unlike the synthetic utterances' random gain.
        x.by_rate = convert(recorded[i], work, 0.0, 5000 + i);
        all.push_back(x);
    }
    return all;
}

}  // namespace tablegen
