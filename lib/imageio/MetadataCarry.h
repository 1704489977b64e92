// EXIF, XMP and IPTC carried from an input to its corrected output through
// Exiv2, and the record of each correction a file has been through, kept
// in its XMP. The writers embed what they know of (resolution, orientation,
// texts, the ICC profile, the software); this copies the rest as it was, so
// that an archive's captions, dates, camera and rights survive.
#ifndef TINTARA_IMAGEIO_METADATACARRY_H
#define TINTARA_IMAGEIO_METADATACARRY_H

#include <string>
#include <vector>

namespace tintara::imageio {

// What one correction applied.
struct CorrectionRecord {
    std::string profile;  // the profile's file name, without its folder
    std::string checksum; // "sha256:" and the hex digest of the profile's bytes
    std::string software; // "tintara 1.0.0"
};

// The XMP namespace and prefix of the records.
extern const char *const kRecordNamespace;
extern const char *const kRecordPrefix;

// The corrections path records, oldest first; none for a file whose format
// carries no XMP. False, with error naming the file, when its metadata
// cannot be read.
bool ReadCorrections(const std::string &path, std::vector<CorrectionRecord> &records, std::string &error);

// Rewrites written, a file that a writer has just completed, with the EXIF,
// XMP and IPTC of source (none when source is empty): everything as it was
// but what describes the source's own encoding (size, layout, compression,
// embedded ICC profile), which the written file has of its own; the
// software set to software; record appended to source's corrections.
// written's format must carry EXIF, XMP or IPTC. name is written's name in
// messages. A written BigTIFF file is left as it is, and a BigTIFF source
// gives nothing: the metadata library reads and writes none. Metadata of
// source that does not read is the error. Running out of memory is thrown
// as std::bad_alloc.
bool CarryMetadata(const std::string &source, const std::string &written, const std::string &name,
                   const std::string &software, const CorrectionRecord &record, std::string &error);

} // namespace tintara::imageio

#endif
