// The SILK decoder filter as the stack runs it, fed real payloads: a lost packet is rebuilt from the
// next payload's redundant copy (or concealed when there is none), late and duplicated packets are
// dropped, and every packet yields its frames in order. On the ticker's clock a packet that does not
// come is concealed in its time, once and for a bounded time.
#include "silk/codec_api.h"
#include "sipstack/SilkCodec.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/msticker.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 16000;
constexpr int kFrame = kRate / 50;
using Frame = std::vector<int16_t>;

// 20 ms payloads of a voiced, wandering signal with noise, as the encoder makes them for a call.
std::vector<std::vector<uint8_t>> EncodePackets(int count, bool fec)
{
    int32_t size = 0;
    codec_encoder_state_size(&size);
    std::vector<uint8_t> state(static_cast<size_t>(size));
    auto *st = reinterpret_cast<EncoderState *>(state.data());
    EncoderControl unused;
    codec_encoder_init(st, &unused);
    const EncoderControl ctl{kRate, kRate, kFrame, 36000, 10, 2, fec ? 1 : 0, 0};
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 600);
    std::vector<std::vector<uint8_t>> packets;
    for (int p = 0; p < count; ++p) {
        int16_t pcm[kFrame];
        for (int i = 0; i < kFrame; ++i) {
            const double t = (p * kFrame + i) / double(kRate);
            const double f0 = 140 + 40 * std::sin(2 * M_PI * 1.3 * t);
            double v = 0;
            for (int h = 1; h <= 6; ++h)
                v += 3000.0 / h * std::sin(2 * M_PI * f0 * h * t);
            pcm[i] = static_cast<int16_t>(v + noise(rng));
        }
        uint8_t out[1024];
        int16_t n = sizeof out;
        EXPECT_EQ(codec_encode(st, &ctl, pcm, kFrame, out, &n), 0);
        packets.emplace_back(out, out + n);
    }
    return packets;
}

class SilkDecoderFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_factory = ms_factory_new();
        sipstack::InstallSilkCodec(m_factory);
        m_filter = ms_factory_create_decoder(m_factory, "SILK");
        ASSERT_NE(m_filter, nullptr);
        int rate = kRate;
        ASSERT_EQ(ms_filter_call_method(m_filter, MS_FILTER_SET_SAMPLE_RATE, &rate), 0);
        int plc = 0;
        ASSERT_EQ(ms_filter_call_method(m_filter, MS_AUDIO_DECODER_HAVE_PLC, &plc), 0);
        EXPECT_EQ(plc, 1);  // so the stack adds no concealment of its own
        ms_queue_init(&m_in);
        ms_queue_init(&m_out);
        m_filter->inputs[0] = &m_in;
        m_filter->outputs[0] = &m_out;
        m_filter->desc->preprocess(m_filter);
        sipstack::ResetSilkCodecStats();
    }
    void TearDown() override
    {
        m_filter->inputs[0] = nullptr;
        m_filter->outputs[0] = nullptr;
        ms_filter_destroy(m_filter);
        ms_factory_destroy(m_factory);
    }

    // Feeds one packet with this sequence number; returns the frames it produced.
    std::vector<Frame> Feed(uint16_t seq, const std::vector<uint8_t> &payload)
    {
        Put(seq, payload);
        return Run();
    }
    // Queues one packet as the stack's RTP receiver hands it over.
    void Put(uint16_t seq, const std::vector<uint8_t> &payload, uint32_t timestamp = 0)
    {
        mblk_t *m = allocb(payload.size(), 0);
        if (!payload.empty())
            std::memcpy(m->b_wptr, payload.data(), payload.size());
        m->b_wptr += payload.size();
        mblk_set_cseq(m, seq);
        mblk_set_timestamp_info(m, timestamp);
        ms_queue_put(&m_in, m);
    }
    // Runs the filter once; returns the frames it put out.
    std::vector<Frame> Run()
    {
        m_filter->desc->process(m_filter);
        std::vector<Frame> frames;
        while (mblk_t *o = ms_queue_get(&m_out)) {
            EXPECT_EQ(o->b_wptr - o->b_rptr, kFrame * 2);
            Frame f(kFrame);
            std::memcpy(f.data(), o->b_rptr, std::min<size_t>(o->b_wptr - o->b_rptr, kFrame * 2));
            frames.push_back(f);
            freemsg(o);
        }
        return frames;
    }

    MSFactory *m_factory = nullptr;
    MSFilter *m_filter = nullptr;
    MSQueue m_in, m_out;
};

double Correlation(const Frame &a, const Frame &b)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Every frame that a fresh filter puts out for these packets, numbered from 65530 (so the sequence
// numbers wrap around 0), leaving out those in `skip`.
std::vector<Frame> DecodeWithout(MSFactory *factory, const std::vector<std::vector<uint8_t>> &packets,
                                 const std::vector<size_t> &skip)
{
    MSFilter *filter = ms_factory_create_decoder(factory, "SILK");
    int rate = kRate;
    ms_filter_call_method(filter, MS_FILTER_SET_SAMPLE_RATE, &rate);
    MSQueue in, out;
    ms_queue_init(&in);
    ms_queue_init(&out);
    filter->inputs[0] = &in;
    filter->outputs[0] = &out;
    filter->desc->preprocess(filter);
    std::vector<Frame> frames;
    for (size_t p = 0; p < packets.size(); ++p) {
        if (std::find(skip.begin(), skip.end(), p) != skip.end())
            continue;
        mblk_t *m = allocb(packets[p].size(), 0);
        std::memcpy(m->b_wptr, packets[p].data(), packets[p].size());
        m->b_wptr += packets[p].size();
        mblk_set_cseq(m, static_cast<uint16_t>(65530 + p));
        ms_queue_put(&in, m);
        filter->desc->process(filter);
        while (mblk_t *o = ms_queue_get(&out)) {
            Frame f(kFrame);
            std::memcpy(f.data(), o->b_rptr, kFrame * 2);
            frames.push_back(f);
            freemsg(o);
        }
    }
    filter->inputs[0] = nullptr;
    filter->outputs[0] = nullptr;
    ms_filter_destroy(filter);
    return frames;
}

TEST_F(SilkDecoderFilter, LostPacketIsRebuiltFromTheNextPayloadsRedundantCopy)
{
    const auto packets = EncodePackets(30, true);
    const auto whole = DecodeWithout(m_factory, packets, {});
    ASSERT_EQ(whole.size(), packets.size());

    // Packet 20 missing: the output keeps its length and frame 20 comes from packet 21's redundant
    // copy; it resembles what packet 20 itself gave (and none of its neighbours) more than a
    // concealed frame does (packets 20 and 21 missing: nothing to rebuild from).
    sipstack::ResetSilkCodecStats();
    const auto rebuilt = DecodeWithout(m_factory, packets, {20});
    ASSERT_EQ(rebuilt.size(), whole.size());
    const auto stats = sipstack::GetSilkCodecStats();
    EXPECT_EQ(stats.recovered, 1u);
    EXPECT_EQ(stats.concealed, 0u);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(rebuilt[i], whole[i]) << "frame " << i;
    const double match = Correlation(rebuilt[20], whole[20]);
    EXPECT_GT(match, 0.5);
    for (size_t k : {18u, 19u, 21u, 22u})
        EXPECT_LT(Correlation(rebuilt[20], whole[k]), match - 0.2) << "frame " << k;

    const auto concealed = DecodeWithout(m_factory, packets, {20, 21});
    ASSERT_EQ(concealed.size(), whole.size());
    EXPECT_LT(Correlation(concealed[20], whole[20]), match - 0.1);
}

TEST_F(SilkDecoderFilter, LostPacketWithoutRedundancyIsConcealed)
{
    const auto packets = EncodePackets(12, false);
    size_t frames = 0;
    for (size_t p = 0; p < packets.size(); ++p)
        if (p != 5 && p != 6)
            frames += Feed(static_cast<uint16_t>(p), packets[p]).size();
    EXPECT_EQ(frames, packets.size());  // the two missing ones filled in
    const auto stats = sipstack::GetSilkCodecStats();
    EXPECT_EQ(stats.concealed, 2u);
    EXPECT_EQ(stats.recovered, 0u);
    EXPECT_EQ(stats.packetsWithRedundancy, 0u);
}

TEST_F(SilkDecoderFilter, LateDuplicatedAndFarOffPacketsAreHandledSafely)
{
    const auto packets = EncodePackets(8, true);
    struct Case {
        const char *what;
        uint16_t seq;
        size_t packet;
        size_t frames;  // frames put out
    };
    const Case cases[] = {
        {"first", 100, 0, 1},
        {"next", 101, 1, 1},
        {"duplicate", 101, 1, 0},
        {"late", 99, 2, 0},
        {"next after both", 102, 2, 1},
        {"a jump far ahead: a new start, nothing filled", 30000, 3, 1},
        {"one after the jump", 30001, 4, 1},
        {"a gap of seven: five filled at most", 30009, 5, 6},
        {"an empty payload: concealed", 30010, 99, 1},
    };
    for (const Case &c : cases) {
        const std::vector<uint8_t> payload = c.packet < packets.size() ? packets[c.packet] : std::vector<uint8_t>{};
        EXPECT_EQ(Feed(c.seq, payload).size(), c.frames) << c.what;
    }
    EXPECT_EQ(sipstack::GetSilkCodecStats().discarded, 2u);
}

double Rms(const Frame &f)
{
    double e = 0;
    for (int16_t v : f)
        e += double(v) * v;
    return std::sqrt(e / f.size());
}

// The filter on a ticker's clock, as the stack runs it: every 10 ms the packets due by then arrive
// and the filter runs once. Packet p is due at 20 p ms and carries the RTP timestamp of its samples.
class SilkDecoderFilterOnClock : public SilkDecoderFilter {
protected:
    void SetUp() override
    {
        SilkDecoderFilter::SetUp();
        m_ticker.interval = 10;
        m_filter->ticker = &m_ticker;
    }
    void TearDown() override
    {
        m_filter->ticker = nullptr;
        SilkDecoderFilter::TearDown();
    }
    std::vector<Frame> RunAt(uint64_t ms)
    {
        m_ticker.time = ms;
        return Run();
    }
    static uint32_t Timestamp(uint64_t ms) { return static_cast<uint32_t>(0xfffff000u + ms * (kRate / 1000)); }

    MSTicker m_ticker{};
};

// A graph as the stack builds one: a source that puts out on each tick the packets due then, the
// decoder, and a sink that keeps each frame with the tick it came on; a ticker on virtual time that
// runs as fast as it can, so that the filters see the clock the stack gives them.
class TickedGraph {
public:
    struct Packet {
        uint64_t at;  // ms after the first tick
        uint16_t seq;
        uint32_t timestamp;
        std::vector<uint8_t> payload;
    };

    TickedGraph(MSFactory *factory, std::vector<Packet> packets, uint64_t runMs)
        : m_packets(std::move(packets)), m_runMs(runMs)
    {
        m_source = ms_factory_create_filter_from_desc(factory, &s_sourceDesc);
        m_decoder = ms_factory_create_decoder(factory, "SILK");
        m_sink = ms_factory_create_filter_from_desc(factory, &s_sinkDesc);
        m_source->data = this;
        m_sink->data = this;
        int rate = kRate;
        ms_filter_call_method(m_decoder, MS_FILTER_SET_SAMPLE_RATE, &rate);
        ms_filter_link(m_source, 0, m_decoder, 0);
        ms_filter_link(m_decoder, 0, m_sink, 0);
        m_ticker = ms_ticker_new();
        ms_ticker_set_tick_func(m_ticker, &TickedGraph::NextTick, this);
    }
    ~TickedGraph()
    {
        ms_ticker_destroy(m_ticker);
        ms_filter_unlink(m_source, 0, m_decoder, 0);
        ms_filter_unlink(m_decoder, 0, m_sink, 0);
        for (MSFilter *f : {m_source, m_decoder, m_sink})
            ms_filter_destroy(f);
    }
    // Runs the graph for runMs of the ticker's time; returns each frame with when it came out.
    std::vector<std::pair<uint64_t, Frame>> Run()
    {
        std::future<void> done = m_done.get_future();
        ms_ticker_attach(m_ticker, m_source);
        const bool finished = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        ms_ticker_detach(m_ticker, m_source);
        EXPECT_TRUE(finished) << "the ticker did not run its course";
        return m_frames;
    }

private:
    static int NextTick(void *data, uint64_t)
    {
        auto *g = static_cast<TickedGraph *>(data);
        if (g->m_finished.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // waiting to be detached
        return 0;
    }
    static void SourceProcess(MSFilter *f)
    {
        auto *g = static_cast<TickedGraph *>(f->data);
        if (!g->m_started) {
            g->m_started = true;
            g->m_start = f->ticker->time;
        }
        const uint64_t now = f->ticker->time - g->m_start;
        for (const Packet &p : g->m_packets) {
            if (p.at != now)
                continue;
            mblk_t *m = allocb(p.payload.size(), 0);
            std::memcpy(m->b_wptr, p.payload.data(), p.payload.size());
            m->b_wptr += p.payload.size();
            mblk_set_cseq(m, p.seq);
            mblk_set_timestamp_info(m, p.timestamp);
            ms_queue_put(f->outputs[0], m);
        }
        if (now >= g->m_runMs && !g->m_finished.exchange(true))
            g->m_done.set_value();
    }
    static void SinkProcess(MSFilter *f)
    {
        auto *g = static_cast<TickedGraph *>(f->data);
        while (mblk_t *m = ms_queue_get(f->inputs[0])) {
            Frame frame(kFrame);
            std::memcpy(frame.data(), m->b_rptr, std::min<size_t>(m->b_wptr - m->b_rptr, kFrame * 2));
            if (!g->m_finished.load())
                g->m_frames.emplace_back(f->ticker->time - g->m_start, std::move(frame));
            freemsg(m);
        }
    }
    static MSFilterDesc s_sourceDesc;
    static MSFilterDesc s_sinkDesc;

    std::vector<Packet> m_packets;
    uint64_t m_runMs;
    MSFilter *m_source = nullptr;
    MSFilter *m_decoder = nullptr;
    MSFilter *m_sink = nullptr;
    MSTicker *m_ticker = nullptr;
    bool m_started = false;
    uint64_t m_start = 0;
    std::atomic<bool> m_finished{false};
    std::promise<void> m_done;
    std::vector<std::pair<uint64_t, Frame>> m_frames;
};

MSFilterDesc TickedGraph::s_sourceDesc = {MS_FILTER_PLUGIN_ID,
                                          "TestPacketSource",
                                          "packets on their ticks",
                                          MS_FILTER_OTHER,
                                          nullptr,
                                          0,
                                          1,
                                          nullptr,
                                          nullptr,
                                          &TickedGraph::SourceProcess,
                                          nullptr,
                                          nullptr,
                                          nullptr,
                                          0};
MSFilterDesc TickedGraph::s_sinkDesc = {MS_FILTER_PLUGIN_ID,
                                        "TestFrameSink",
                                        "frames with their ticks",
                                        MS_FILTER_OTHER,
                                        nullptr,
                                        1,
                                        0,
                                        nullptr,
                                        nullptr,
                                        &TickedGraph::SinkProcess,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        0};

TEST_F(SilkDecoderFilter, SpeechThatBreaksOffIsConcealedInItsTimeThenFades)
{
    // 20 packets of speech arrive in time on the stack's ticker; the 21st and the rest never come.
    const auto packets = EncodePackets(21, true);
    const auto whole = DecodeWithout(m_factory, packets, {});
    constexpr uint64_t kLast = 19 * 20;  // when the last packet came
    std::vector<TickedGraph::Packet> sent;
    for (uint16_t p = 0; p < 20; ++p)
        sent.push_back({p * 20u, p, 1000u + p * 320u, packets[p]});
    TickedGraph graph(m_factory, sent, 1500);
    const std::vector<std::pair<uint64_t, Frame>> out = graph.Run();

    ASSERT_GE(out.size(), 20u);
    for (size_t p = 0; p < 20; ++p) {
        EXPECT_EQ(out[p].first, p * 20) << "packet " << p << " played as it came";
        EXPECT_EQ(out[p].second, whole[p]) << "packet " << p;
    }
    const std::vector<std::pair<uint64_t, Frame>> tail(out.begin() + 20, out.end());
    ASSERT_FALSE(tail.empty()) << "silence after the last packet";
    // The missing packet was due at 400 ms; it is concealed once the next one is overdue too (by
    // the ticks that a packet may come late), so a redundant copy would have had its turn, and no
    // later.
    EXPECT_GT(tail.front().first, kLast + 40);
    EXPECT_LE(tail.front().first, kLast + 60);
    // It carries the voice on at about its level, then fades; past a bounded time the filter stops
    // putting anything out.
    const double level = Rms(whole[19]);
    std::cout << "level " << level << ", concealed:";
    for (const auto &[t, f] : tail)
        std::cout << " " << t << " ms " << Rms(f);
    std::cout << "\n";
    EXPECT_GT(Rms(tail.front().second), level / 2);
    EXPECT_LT(Rms(tail.back().second), Rms(tail.front().second));
    EXPECT_LE(tail.back().first, kLast + 200);
    for (size_t i = 1; i < tail.size(); ++i)
        EXPECT_EQ(tail[i].first - tail[i - 1].first, 20u) << "one concealed frame per frame time";
    // The sender stopped: nothing was lost, so nothing is counted as a lost packet.
    EXPECT_EQ(sipstack::GetSilkCodecStats().concealed, 0u);
}

// What comes out for 20 packets that arrive late, not at all, or after a pause of the sender: each
// packet's time is filled once, from the packet, from the next one's redundant copy, or concealed;
// the output never runs ahead of the clock by more than the packet just in, and while packets come
// in time it never falls behind by more than two packets' time.
TEST_F(SilkDecoderFilterOnClock, EachPacketTimeIsFilledOnceWhetherThePacketComesLateOrNot)
{
    constexpr size_t kPackets = 20;
    const auto packets = EncodePackets(kPackets, true);
    struct Case {
        const char *what;
        std::vector<size_t> lost;
        std::vector<std::pair<size_t, int>> late;  // packet, ms after its time
        int pauseMs;  // the sender stops after packet 9 and goes on this much later (timestamps too)
        size_t extraFrames;  // concealed frames beyond one per packet
        uint64_t recovered, concealed, discarded;
    };
    const Case cases[] = {
        {"in time", {}, {}, 0, 0, 0, 0, 0},
        {"one lost: rebuilt from the next one's copy, not concealed first", {9}, {}, 0, 0, 1, 0, 0},
        {"two lost: the first concealed in time, the second rebuilt", {9, 10}, {}, 0, 0, 1, 1, 0},
        {"four lost: three concealed in time, the fourth rebuilt", {8, 9, 10, 11}, {}, 0, 0, 1, 3, 0},
        {"one 10 ms late: played when it comes", {}, {{9, 10}}, 0, 0, 0, 0, 0},
        {"one later than the next: rebuilt, then dropped", {}, {{9, 30}}, 0, 0, 1, 0, 1},
        {"one late past its concealment: dropped", {10, 11}, {{9, 50}}, 0, 0, 1, 2, 1},
        {"a pause of 60 ms: concealed while it lasts, then every packet played", {}, {}, 60, 1, 0, 0, 0},
        {"a pause of 1 s: concealed a while, then every packet played", {}, {}, 1000, 5, 0, 0, 0},
        {"held up 160 ms, then all at once: concealed a while, the packets of that time dropped",
         {}, {{9, 160}, {10, 140}, {11, 120}, {12, 100}, {13, 80}, {14, 60}, {15, 40}, {16, 20}}, 0, 0, 0, 0, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        auto due = [&](size_t p) { return p * 20 + (p > 9 ? c.pauseMs : 0); };
        std::vector<std::pair<uint64_t, size_t>> arrivals;  // time, packet
        for (size_t p = 0; p < kPackets; ++p) {
            if (std::find(c.lost.begin(), c.lost.end(), p) != c.lost.end())
                continue;
            int late = 0;
            for (const auto &[q, ms] : c.late)
                late = q == p ? ms : late;
            arrivals.emplace_back(due(p) + late, p);
        }
        std::stable_sort(arrivals.begin(), arrivals.end());
        const bool heldUp = std::any_of(c.late.begin(), c.late.end(), [](const auto &l) { return l.second >= 100; });
        const uint64_t end = due(kPackets - 1);
        size_t frames = 0;
        for (uint64_t t = 0; t <= end; t += 10) {
            for (const auto &[at, p] : arrivals)
                if (at == t)
                    Put(static_cast<uint16_t>(65530 + p), packets[p], Timestamp(due(p)));
            frames += RunAt(t).size();
            const uint64_t played = frames * 20;
            EXPECT_LE(played, t + 20) << "ahead of the clock at " << t << " ms";
            if (c.pauseMs == 0 && !heldUp) {
                EXPECT_GE(played + 40, t) << "behind the clock at " << t << " ms";
            }
        }
        EXPECT_EQ(frames, kPackets + c.extraFrames);
        const auto stats = sipstack::GetSilkCodecStats();
        EXPECT_EQ(stats.recovered, c.recovered);
        EXPECT_EQ(stats.concealed, c.concealed);
        EXPECT_EQ(stats.discarded, c.discarded);
    }
}

}  // namespace
