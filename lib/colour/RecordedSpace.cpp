#include "colour/RecordedSpace.h"

namespace tintara::colour {

RecordedSpace ResolveRecordedSpace(const std::string &text) {
    RecordedSpace recorded;
    recorded.text = text;
    Space space;
    if (!text.empty() && ParseSpace(text, space)) {
        recorded.known = true;
        recorded.space = space;
    }
    return recorded;
}

RecordedSpace RecordedSpaceOf(const ProfileBytes &profile) {
    return ResolveRecordedSpace(profile.opened ? RecordedSpaceText(profile.Source()) : std::string());
}

RecordedSpace RecordedSpaceOf(const std::string &profilePath) {
    return RecordedSpaceOf(ReadProfileBytes(profilePath));
}

} // namespace tintara::colour
