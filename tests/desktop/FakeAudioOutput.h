// A fake AudioOutput for the player's tests: records what is written, lets the test hold writes back,
// counts opens, closes and resets, and can fail to open.
#pragma once

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/AudioOutput.h"

// Shared through shared_ptr between the test and every FakeAudioOutput made from it, so its counts
// outlive the outputs. Every field is read and written under mutex.
struct FakeOutputLog {
    std::mutex mutex;
    std::condition_variable cv;
    QList<QByteArray> chunks;  // every write that completed
    int opens = 0;
    int closes = 0;
    // openNow is the number of outputs open at this moment and maxOpenNow its peak, so a test can
    // tell whether two outputs were ever open at once.
    int openNow = 0;
    int maxOpenNow = 0;
    unsigned resets = 0;
    int credits = -1;  // writes that may complete; -1 = any number
    int openError = 0;
    AudioFormat format;

    // Replaces any remaining credits rather than adding to them, then wakes writers blocked in
    // Write. For example, Grant(0) makes writes wait, and a following Grant(2) lets two complete
    // before they wait again.
    void Grant(int n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        credits = n;
        cv.notify_all();
    }
    unsigned Resets()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return resets;
    }
    int ChunkCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return chunks.size();
    }
    QByteArray Played()
    {
        std::lock_guard<std::mutex> lock(mutex);
        QByteArray all;
        for (const QByteArray &c : chunks)
            all += c;
        return all;
    }
};

class FakeAudioOutput : public AudioOutput {
public:
    explicit FakeAudioOutput(std::shared_ptr<FakeOutputLog> log) : m_log(std::move(log)) {}

    int Open(const AudioFormat &format) override
    {
        std::lock_guard<std::mutex> lock(m_log->mutex);
        if (m_log->openError != 0)
            return m_log->openError;
        ++m_log->opens;
        // openNow is raised before the comparison, so the peak counts this output.
        m_log->maxOpenNow = std::max(m_log->maxOpenNow, ++m_log->openNow);
        m_log->format = format;
        m_open = true;
        return 0;
    }
    int Write(const void *data, std::size_t bytes, unsigned resetsSeen) override
    {
        std::unique_lock<std::mutex> lock(m_log->mutex);
        // Blocks while no credit is left. A Reset made since the caller saw resetsSeen releases it
        // too.
        m_log->cv.wait(lock, [&] { return m_log->credits != 0 || m_log->resets != resetsSeen; });
        // A write interrupted by a reset returns without recording its data, so Played holds only
        // writes that completed.
        if (m_log->resets != resetsSeen)
            return 0;
        // Only positive credits are used up; -1 stays, so it keeps meaning any number.
        if (m_log->credits > 0)
            --m_log->credits;
        m_log->chunks.append(QByteArray(static_cast<const char *>(data), int(bytes)));
        return 0;
    }
    int Reset() override
    {
        std::lock_guard<std::mutex> lock(m_log->mutex);
        ++m_log->resets;
        m_log->cv.notify_all();
        return 0;
    }
    unsigned ResetCount() const override
    {
        std::lock_guard<std::mutex> lock(m_log->mutex);
        return m_log->resets;
    }
    int Close() override
    {
        std::lock_guard<std::mutex> lock(m_log->mutex);
        // Only an output that is open lowers openNow, so a second Close, or a Close without an
        // Open, does not lower the counts.
        if (m_open) {
            ++m_log->closes;
            --m_log->openNow;
        }
        m_open = false;
        return 0;
    }
    bool IsOpen() const override { return m_open; }
    QString ErrorText(int code) const override
    {
        return code == 0 ? QString() : QStringLiteral("fake output error %1").arg(code);
    }

private:
    std::shared_ptr<FakeOutputLog> m_log;
    bool m_open = false;
};
