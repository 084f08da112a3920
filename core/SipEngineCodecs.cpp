// Codecs and sound devices: the stack's codecs listed under the names the agent sees, the codec
// order applied as priorities, and the sound devices listed and chosen by name.
#include "core/SipEngine.h"

#include "core/TextConversion.h"

#include <QStringList>

namespace {

// The two G.711 codecs carry names of their own; the mapping ignores letter case both ways.
const struct {
    const char *stackId;
    const char *displayName;
} kCodecNames[] = {
    {"PCMA/8000/1", "G711 aLaw/8000/1"},
    {"PCMU/8000/1", "G711 uLaw/8000/1"},
};

QString DisplayName(const QString &stackId)
{
    for (const auto &n : kCodecNames)
        if (stackId.compare(QLatin1String(n.stackId), Qt::CaseInsensitive) == 0)
            return QLatin1String(n.displayName);
    return stackId;
}

QString StackId(const QString &name)
{
    for (const auto &n : kCodecNames)
        if (name.compare(QLatin1String(n.displayName), Qt::CaseInsensitive) == 0)
            return QLatin1String(n.stackId);
    return name;
}

// A name from the stack; false when it is too long for the 260-unit buffers it is shown in.
bool FromStack(const std::string &text, QString &out)
{
    out = StackTextToWide(text.c_str());
    return static_cast<std::size_t>(out.size()) < kStackTextUnits;
}

std::string ToStack(const QString &text)
{
    char buffer[kOemTextBytes] = {};
    if (!WideToOem(text, buffer))
        return std::string();
    return std::string(buffer);
}

constexpr std::size_t kMaxEntries = 64;  // the most entries asked of the stack per listing

}  // namespace

bool SipEngine::GetCodecList(QString &codecs)
{
    std::vector<sipstack::CodecInfo> list;
    try {
        list = m_endpoint.codecEnum();
    } catch (const sipstack::StackError &) {
        return true;  // no stack to ask: the list stays as it was
    }
    if (list.size() > kMaxEntries)
        list.resize(kMaxEntries);
    bool first = true;
    for (const auto &codec : list) {
        QString id;
        if (!FromStack(codec.codecId, id))
            continue;
        if (!first)
            codecs += QLatin1Char(';');
        codecs += DisplayName(id);
        first = false;
    }
    return true;
}

void SipEngine::SetCodecPriorities(const QString &codecs)
{
    if (codecs.isEmpty())
        return;
    std::vector<sipstack::CodecInfo> list;
    try {
        list = m_endpoint.codecEnum();
    } catch (const sipstack::StackError &) {
        return;
    }
    if (list.size() > kMaxEntries)
        list.resize(kMaxEntries);
    for (const auto &codec : list)
        m_endpoint.codecSetPriority(codec.codecId, 0);
    int priority = 255;
    for (const QString &name : codecs.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (priority <= 0)
            break;  // every further name would stay disabled anyway
        // A name the stack does not know still uses up its priority.
        m_endpoint.codecSetPriority(ToStack(StackId(name)), static_cast<uint8_t>(priority));
        --priority;
    }
}

bool SipEngine::GetSoundDevices(QString &microphones, QString &speakers)
{
    std::vector<sipstack::AudioDevInfo> devices;
    try {
        devices = m_endpoint.audDevManager().enumDev();
    } catch (const sipstack::StackError &) {
        return true;  // no stack to ask: the lists stay as they were
    }
    if (devices.size() > kMaxEntries)
        devices.resize(kMaxEntries);
    for (const auto &dev : devices) {
        QString name;
        if (!FromStack(dev.name, name))
            continue;
        // A device that both records and plays is offered on both sides.
        if (dev.inputCount > 0)
            microphones += name + QLatin1Char(';');
        if (dev.outputCount > 0)
            speakers += name + QLatin1Char(';');
    }
    return true;
}

void SipEngine::SetSoundDevices(const QString &microphone, const QString &speaker)
{
    std::vector<sipstack::AudioDevInfo> devices;
    try {
        devices = m_endpoint.audDevManager().enumDev();
    } catch (const sipstack::StackError &) {
        return;
    }
    if (devices.size() > kMaxEntries)
        devices.resize(kMaxEntries);
    int capture = sipstack::kDefaultCaptureDev;
    int playback = sipstack::kDefaultPlaybackDev;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        QString name;
        if (!FromStack(devices[i].name, name))
            name.clear();
        // Exact names, letter case included; a later device of the same name wins.
        if (devices[i].inputCount > 0 && name == microphone)
            capture = static_cast<int>(i);
        if (devices[i].outputCount > 0 && name == speaker)
            playback = static_cast<int>(i);
    }
    int curCapture = 0;
    int curPlayback = 0;
    auto &adm = m_endpoint.audDevManager();
    if (adm.getSndDev(curCapture, curPlayback) != 0 || curCapture != capture || curPlayback != playback)
        adm.setSndDev(capture, playback);
}
