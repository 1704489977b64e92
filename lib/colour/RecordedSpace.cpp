/*
 * Turns the space name a profile records into a RecordedSpace; both profile overloads end in
 * ResolveRecordedSpace, so names are judged in one place.
 */
#include "colour/RecordedSpace.h"

namespace tintara::colour {

RecordedSpace ResolveRecordedSpace(const std::string &text) {
    RecordedSpace recorded;
    recorded.text = text;
    Space space;
    // An unknown name keeps its text beside the default sRGB, so Unknown() can tell it from
    // None().
    if (!text.empty() && ParseSpace(text, space)) {
        recorded.known = true;
        recorded.space = space;
    }
    return recorded;
}

RecordedSpace RecordedSpaceOf(const ProfileBytes &profile) {
    // Bytes never read are a source that holds nothing.
    return ResolveRecordedSpace(RecordedSpaceText(profile.Source()));
}

RecordedSpace RecordedSpaceOf(const std::string &profilePath) {
    return RecordedSpaceOf(ReadProfileBytes(profilePath));
}

} // namespace tintara::colour
