// The SILK decoder filter as the stack runs it, fed real payloads: a lost packet is rebuilt from the
// next payload's redundant copy (or concealed when there is none), late and duplicated packets are
// dropped, and every packet yields its frames in order.
#include "silk/codec_api.h"
#include "sipstack/SilkCodec.h"

#include <mediastreamer2/msfactory.h>
#include <mediastreamer2/msfilter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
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
        mblk_t *m = allocb(payload.size(), 0);
        if (!payload.empty())
            std::memcpy(m->b_wptr, payload.data(), payload.size());
        m->b_wptr += payload.size();
        mblk_set_cseq(m, seq);
        ms_queue_put(&m_in, m);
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

}  // namespace
