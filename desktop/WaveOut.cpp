// CWaveOut: the ring-tone player over AudioOutput with a feeder thread.
#include "desktop/WaveOut.h"

#include "platform/AudioOutput.h"

CWaveOut::CWaveOut(OutputFactory factory) : m_factory(std::move(factory))
{
    if (!m_factory)
        m_factory = [] { return CreateDefaultAudioOutput(); };
}

CWaveOut::~CWaveOut()
{
    Lock lock(m_mutex);
    CloseDevice(lock);
}

void CWaveOut::SetWave(const CWave &wave)
{
    Lock lock(m_mutex);
    // The feeder must no longer read the old samples, and the device was opened for the old format.
    CloseDevice(lock);
    m_nPosition = m_nTotalBytes = 0;
    m_nCurrentHeader = -1;
    m_wave = wave;
}

bool CWaveOut::Open()
{
    Lock lock(m_mutex);
    CloseDevice(lock);
    m_strFormatProblem = WaveFormatProblem(m_wave.m_format);
    if (!m_strFormatProblem.isEmpty()) {
        m_nLastResult = kErrorBadFormat;
        return false;
    }
    if (!m_pOutput)
        m_pOutput = m_factory();
    if (!m_pOutput) {
        m_nLastResult = kErrorNoOutput;
        return false;
    }
    AudioFormat format;
    format.channels = m_wave.m_format.nChannels;
    format.sampleRate = int(m_wave.m_format.nSamplesPerSec);
    format.bitsPerSample = m_wave.m_format.wBitsPerSample;
    m_nLastResult = m_pOutput->Open(format);
    if (m_nLastResult != 0)
        return false;
    m_bDeviceOpen = true;
    m_bQuit = false;
    m_feeder = std::thread([this] { FeederLoop(); });
    return true;
}

bool CWaveOut::Play()
{
    Lock lock(m_mutex);
    if (!m_bDeviceOpen) {
        m_nLastResult = kErrorNotOpen;
        return false;
    }
    m_nPosition = m_nTotalBytes;
    if (!ResetDevice(lock))
        return false;
    m_nPosition = 0;
    m_nTotalBytes = m_wave.m_samples.GetByteCount();
    m_nCurrentHeader = 2;  // the first chunk goes to buffer 0
    int queued = 0;
    while (queued < 3 && QueueNextChunk(lock))
        ++queued;
    return queued == 3;
}

void CWaveOut::Stop()
{
    Lock lock(m_mutex);
    if (m_nCurrentHeader < 0 || m_nCurrentHeader > 2 || !m_bDeviceOpen)
        return;
    const WaveHeader &current = m_headers[m_nCurrentHeader];
    if (!current.InUse() || current.flags.testFlag(WaveHeader::Flag::Done))
        return;
    m_nPosition = m_nTotalBytes;  // nothing is refilled
    ResetDevice(lock);
}

bool CWaveOut::IsPlaying() const
{
    Lock lock(m_mutex);
    for (const WaveHeader &header : m_headers)
        if (header.InUse())
            return true;
    return false;
}

QString CWaveOut::GetErrorText() const
{
    Lock lock(m_mutex);
    switch (m_nLastResult) {
    case 0:
        return {};
    case kErrorNoOutput:
        return QStringLiteral("No sound output is available.");
    case kErrorNotOpen:
        return QStringLiteral("The sound output device is not open.");
    case kErrorBadFormat:
        return QStringLiteral("The ring tone cannot be played: %1.").arg(m_strFormatProblem);
    default:
        return m_pOutput ? m_pOutput->ErrorText(m_nLastResult) : QString();
    }
}

// Hands the next chunk to the feeder in the next buffer. The buffer must be free: the buffers are
// done in the order they were queued, so the next one is free unless all three are in flight.
// A chunk holds whole sample frames (the output takes no partial frame), so it is at most
// m_nChunkSize rounded down to the block align.
bool CWaveOut::QueueNextChunk(Lock &)
{
    const quint32 frame = qMax<quint32>(1, m_wave.m_format.nBlockAlign);
    const quint32 chunk = qMax(frame, m_nChunkSize - m_nChunkSize % frame);
    const quint32 n = qMin(chunk, m_nTotalBytes - m_nPosition);
    if (n == 0 || !m_bDeviceOpen)
        return false;
    const int next = m_nCurrentHeader == 2 ? 0 : m_nCurrentHeader + 1;
    WaveHeader &header = m_headers[next];
    if (header.InUse())
        return false;
    m_nCurrentHeader = next;
    header.data = m_wave.m_samples.GetBuffer() + m_nPosition;
    header.length = n;
    header.owner = this;
    header.flags = WaveHeader::Flag::Prepared | WaveHeader::Flag::InQueue;
    m_pending.push_back(next);
    m_nPosition += n;
    m_cvWork.notify_one();
    return true;
}

// The refill after a buffer is done: free the buffer, then queue chunks while any are left.
void CWaveOut::OnBufferDone(Lock &lock, int index)
{
    WaveHeader &header = m_headers[index];
    if (header.owner != this || !header.flags.testFlag(WaveHeader::Flag::Done))
        return;
    header = WaveHeader();
    while (m_nPosition < m_nTotalBytes && QueueNextChunk(lock)) {
    }
}

// Drops every queued buffer and resets the output; returns once the feeder no longer reads samples.
bool CWaveOut::ResetDevice(Lock &lock)
{
    ++m_nGeneration;
    m_pending.clear();
    for (WaveHeader &header : m_headers)
        header = WaveHeader();
    m_nLastResult = m_pOutput ? m_pOutput->Reset() : 0;
    m_cvIdle.wait(lock, [this] { return !m_bWriting; });
    return m_nLastResult == 0;
}

// Stops the sound, ends and joins the feeder, and closes the output.
void CWaveOut::CloseDevice(Lock &lock)
{
    if (!m_bDeviceOpen)
        return;
    m_nPosition = m_nTotalBytes;
    ResetDevice(lock);
    m_bQuit = true;
    m_cvWork.notify_all();
    lock.unlock();
    if (m_feeder.joinable())
        m_feeder.join();
    lock.lock();
    m_nLastResult = m_pOutput->Close();
    m_bDeviceOpen = false;
    m_nCurrentHeader = -1;
}

void CWaveOut::FeederLoop()
{
    Lock lock(m_mutex);
    for (;;) {
        m_cvWork.wait(lock, [this] { return m_bQuit || !m_pending.empty(); });
        if (m_bQuit)
            return;
        const int index = m_pending.front();
        const WaveHeader header = m_headers[index];
        const unsigned generation = m_nGeneration;
        const unsigned resets = m_pOutput->ResetCount();
        m_bWriting = true;
        lock.unlock();
        const int result = m_pOutput->Write(header.data, header.length, resets);
        lock.lock();
        m_bWriting = false;
        m_cvIdle.notify_all();
        if (generation != m_nGeneration)
            continue;  // a reset already returned this buffer
        m_pending.pop_front();
        m_headers[index].flags.setFlag(WaveHeader::Flag::Done).setFlag(WaveHeader::Flag::InQueue, false);
        if (result != 0) {
            // A buffer the output refused ends the queueing; the ones already queued still play.
            m_nLastResult = result;
            m_nPosition = m_nTotalBytes;
        }
        OnBufferDone(lock, index);
    }
}
