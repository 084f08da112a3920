// CallControl: the call operations the call panel asks of the SIP engine, by call id. The program
// uses the process-wide engine (EngineCallControl); tests put a recorder in its place.
#pragma once

#include "sipstack/StackTypes.h"

class CallControl {
public:
    virtual ~CallControl() = default;
    // Each acts only on a call the engine still lists (and, to hang up or mute, still active).
    virtual void Answer(sipstack::CallId call) = 0;  // answers with status 200
    virtual void Hangup(sipstack::CallId call) = 0;
    virtual void Mute(sipstack::CallId call) = 0;  // both audio directions stop
    virtual void Unmute(sipstack::CallId call) = 0;  // both audio directions start again
};

// The process-wide SIP engine's call operations; nothing happens while there is no engine.
CallControl &EngineCallControl();
