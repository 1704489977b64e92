#include "imageio/MetadataCarry.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>

// Exiv2 0.27 hands images out as std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace tintara::imageio {

const char *const kRecordNamespace = "urn:tintara:correction:1/";
const char *const kRecordPrefix = "tintara";

namespace {

// The records are an ordered list of structures, one per correction.
const std::string kList = std::string("Xmp.") + kRecordPrefix + ".Corrections";

struct Field {
    const char *name;
    std::string CorrectionRecord::*member;
};
constexpr Field kFields[] = {{"Profile", &CorrectionRecord::profile},
                             {"ProfileChecksum", &CorrectionRecord::checksum},
                             {"Software", &CorrectionRecord::software}};

// What describes a file's own encoding, in the EXIF of its first image:
// the output has its own, made by its writer.
const char *const kEncodingTags[] = {
    "Exif.Image.NewSubfileType",  "Exif.Image.SubfileType",      "Exif.Image.ImageWidth",
    "Exif.Image.ImageLength",     "Exif.Image.BitsPerSample",    "Exif.Image.Compression",
    "Exif.Image.PhotometricInterpretation", "Exif.Image.FillOrder", "Exif.Image.StripOffsets",
    "Exif.Image.SamplesPerPixel", "Exif.Image.RowsPerStrip",     "Exif.Image.StripByteCounts",
    "Exif.Image.PlanarConfiguration", "Exif.Image.Predictor",    "Exif.Image.TileWidth",
    "Exif.Image.TileLength",      "Exif.Image.TileOffsets",      "Exif.Image.TileByteCounts",
    "Exif.Image.ExtraSamples",    "Exif.Image.SampleFormat",     "Exif.Image.JPEGTables",
    // The colours before the correction, as the ICC profile is.
    "Exif.Image.InterColorProfile", "Exif.Image.WhitePoint", "Exif.Image.PrimaryChromaticities",
    "Exif.Image.TransferFunction",
    // XMP and IPTC are carried as such, not as the blocks that hold them.
    "Exif.Image.XMLPacket",       "Exif.Image.IPTCNAA"};

// What the writers carry themselves, from the image's own metadata: a
// source with nothing more needs no rewrite.
const char *const kWrittenTags[] = {"Exif.Image.XResolution", "Exif.Image.YResolution", "Exif.Image.ResolutionUnit",
                                    "Exif.Image.Orientation", "Exif.Image.Software"};

// The largest packet every writer embeds whole: a JPEG marker holds 64 KB.
constexpr std::size_t kLargestEmbeddedPacket = 60000;

template <std::size_t N> bool Listed(const char *const (&list)[N], const std::string &key) {
    for (const char *listed : list)
        if (key == listed)
            return true;
    return false;
}

// Exiv2's start-up is not safe to race, and its warnings would go to
// standard error behind the front end's back: failures come back as
// exceptions, which become the file's message.
void StartOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::XmpParser::initialize();
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpProperties::registerNs(kRecordNamespace, kRecordPrefix);
    });
}

std::unique_ptr<Exiv2::Image> Open(const std::string &path) {
    std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(path).release());
    image->readMetadata();
    return image;
}

std::string FieldKey(std::size_t index, const char *field) {
    return kList + "[" + std::to_string(index) + "]/" + kRecordPrefix + ":" + field;
}

std::vector<CorrectionRecord> Records(const Exiv2::XmpData &xmp) {
    std::vector<CorrectionRecord> records;
    for (std::size_t index = 1;; ++index) {
        CorrectionRecord record;
        bool any = false;
        for (const Field &field : kFields) {
            auto found = xmp.findKey(Exiv2::XmpKey(FieldKey(index, field.name)));
            if (found != xmp.end()) {
                record.*field.member = found->toString();
                any = true;
            }
        }
        if (!any)
            return records;
        records.push_back(record);
    }
}

void Append(Exiv2::XmpData &xmp, const CorrectionRecord &record) {
    const std::size_t index = Records(xmp).size() + 1;
    if (xmp.findKey(Exiv2::XmpKey(kList)) == xmp.end()) {
        Exiv2::XmpTextValue list;
        list.setXmpArrayType(Exiv2::XmpValue::xaSeq);
        xmp.add(Exiv2::XmpKey(kList), &list);
    }
    Exiv2::XmpTextValue item;
    item.setXmpStruct();
    xmp.add(Exiv2::XmpKey(kList + "[" + std::to_string(index) + "]"), &item);
    for (const Field &field : kFields)
        xmp[FieldKey(index, field.name)] = record.*field.member;
}

bool IsBigTiff(const std::string &path) {
    unsigned char head[4] = {};
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    const bool read = std::fread(head, 1, sizeof head, file) == sizeof head;
    std::fclose(file);
    return read && ((head[0] == 'I' && head[2] == 43 && head[3] == 0) || (head[0] == 'M' && head[2] == 0 && head[3] == 43));
}

// The source's EXIF without its encoding, over what the written file has
// of its own (for a TIFF, the layout its writer made).
Exiv2::ExifData MergedExif(const Exiv2::ExifData &source, const Exiv2::ExifData &written,
                           const std::string &software) {
    Exiv2::ExifData merged;
    for (const Exiv2::Exifdatum &datum : source)
        if (!Listed(kEncodingTags, datum.key()))
            merged.add(datum);
    for (const Exiv2::Exifdatum &own : written)
        if (merged.findKey(Exiv2::ExifKey(own.key())) == merged.end())
            merged.add(own);
    if (!software.empty())
        merged["Exif.Image.Software"] = software;
    return merged;
}

// Whether EXIF holds more than what describes the file and what the writers
// carry (the pointers to its sub-directories count by what they hold).
bool MoreThanWritten(const Exiv2::ExifData &exif) {
    for (const Exiv2::Exifdatum &datum : exif) {
        const std::string key = datum.key();
        if (!Listed(kEncodingTags, key) && !Listed(kWrittenTags, key) && key != "Exif.Image.ExifTag" &&
            key != "Exif.Image.GPSTag")
            return true;
    }
    return false;
}

template <typename Work> bool Guarded(const std::string &name, const char *doing, std::string &error, Work &&work) {
    try {
        StartOnce();
        work();
        return true;
    } catch (const std::bad_alloc &) {
        throw; // the machine's shortage, not the file's metadata: the caller's to word
    } catch (const std::exception &failure) { // Exiv2's errors too
        error = name + ": " + doing + ": " + failure.what();
    }
    return false;
}

} // namespace

bool ReadCorrections(const std::string &path, std::vector<CorrectionRecord> &records, std::string &error) {
    records.clear();
    return Guarded(path, "cannot read its metadata", error, [&] { records = Records(Open(path)->xmpData()); });
}

bool PrepareMetadata(const std::string &source, const std::string &software, const CorrectionRecord &record,
                     PreparedMetadata &prepared, std::string &error) {
    prepared = PreparedMetadata();
    std::string readError;
    Exiv2::XmpData xmp;
    const bool read = source.empty() || IsBigTiff(source) ||
                      Guarded(source, "cannot read its metadata", readError, [&] {
                          std::unique_ptr<Exiv2::Image> in = Open(source);
                          xmp = in->xmpData();
                          prepared.earlier = Records(xmp);
                          prepared.rewrite = MoreThanWritten(in->exifData()) || !in->iptcData().empty();
                      });
    if (!read) {
        xmp.clear();
        prepared = PreparedMetadata();
    }
    const bool encoded = Guarded(source.empty() ? std::string("the correction record") : source,
                                 "cannot write its XMP", error, [&] {
                                     if (!software.empty() &&
                                         xmp.findKey(Exiv2::XmpKey("Xmp.tiff.Software")) != xmp.end())
                                         xmp["Xmp.tiff.Software"] = software;
                                     Append(xmp, record);
                                     if (Exiv2::XmpParser::encode(prepared.xmpPacket, xmp) != 0)
                                         throw std::runtime_error("the XMP does not encode");
                                 });
    if (!encoded)
        return false;
    prepared.rewrite = prepared.rewrite || prepared.xmpPacket.size() > kLargestEmbeddedPacket;
    if (!read)
        error = readError;
    return read;
}

bool CarryMetadata(const std::string &source, const std::string &written, const std::string &name,
                   const std::string &software, const std::string &xmpPacket, std::string &error) {
    if (IsBigTiff(written))
        return true;
    return Guarded(name, "cannot write its metadata", error, [&] {
        std::unique_ptr<Exiv2::Image> out = Open(written);
        Exiv2::ExifData exif;
        Exiv2::IptcData iptc;
        if (!source.empty() && !IsBigTiff(source)) {
            std::unique_ptr<Exiv2::Image> in = Open(source);
            exif = in->exifData();
            iptc = in->iptcData();
            out->setByteOrder(in->byteOrder());
        }
        Exiv2::XmpData xmp;
        if (Exiv2::XmpParser::decode(xmp, xmpPacket) != 0)
            throw std::runtime_error("the XMP packet does not decode");
        out->setExifData(MergedExif(exif, out->exifData(), software));
        out->setIptcData(iptc);
        out->setXmpData(xmp);
        out->writeMetadata();
    });
}

} // namespace tintara::imageio

#pragma GCC diagnostic pop
