// EXIF, XMP and IPTC carried from an input to its corrected output through
// Exiv2, and the record of each correction a file has been through, kept
// in its XMP. The writers embed what they know of (resolution, orientation,
// texts, the ICC profile, the software, the XMP packet prepared here); the
// rest is copied as it was by rewriting the finished file, so that an
// archive's captions, dates, camera and rights survive.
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

// What a correction of source carries, read before the output is written.
struct PreparedMetadata {
    std::vector<CorrectionRecord> earlier; // the corrections source records
    // source's XMP, tiff:Software set to the software where present, with
    // the new record appended: for the writer to embed.
    std::string xmpPacket;
    // source holds EXIF or IPTC that the writers do not carry themselves
    // (more than size, layout, resolution, orientation and software), or
    // an XMP packet too large to embed everywhere: the finished file is to
    // be rewritten with CarryMetadata.
    bool rewrite = false;
};

// Reads source (none when empty, or a BigTIFF, which Exiv2 reads not). False,
// with error naming source, when its metadata cannot be read; prepared then
// holds the record alone.
bool PrepareMetadata(const std::string &source, const std::string &software, const CorrectionRecord &record,
                     PreparedMetadata &prepared, std::string &error);

// Rewrites written, a file that a writer has just completed, with the EXIF
// and IPTC of source as they were but what describes source's own encoding
// (size, layout, compression, colours), which written has of its own; the
// software set to software; xmpPacket as its XMP. name is written's name in
// messages. A written BigTIFF file is left as it is: Exiv2 writes none.
// Exiv2 rewrites the whole file through memory. Running out of memory is
// thrown as std::bad_alloc.
bool CarryMetadata(const std::string &source, const std::string &written, const std::string &name,
                   const std::string &software, const std::string &xmpPacket, std::string &error);

} // namespace tintara::imageio

#endif
