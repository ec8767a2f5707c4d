#pragma once

#include <stdexcept>
#include <string>

namespace Ost {

// An audio system that cannot be evaluated; what() is "AudioSystemInconsistency:" and the message.
class AudioSystemInconsistency : public std::runtime_error
{
public:
    explicit AudioSystemInconsistency(const std::string &message)
        : std::runtime_error("AudioSystemInconsistency:" + message)
    {
    }
};

} // namespace Ost
