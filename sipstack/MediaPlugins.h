// Media plug-ins of our own (codecs) that the stack loads when it is initialised. An installer is
// called on the stack thread with the stack's media factory (mediastreamer's MSFactory) once the stack
// runs; the stack then reloads its codec list, where the new codecs appear after its own.
#pragma once

namespace sipstack {

using MediaPluginInstaller = void (*)(void *msFactory);

// Adds an installer for every stack initialised from now on; adding the same one twice changes nothing.
void AddMediaPlugin(MediaPluginInstaller installer);

}  // namespace sipstack
