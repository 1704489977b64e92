// The writers of each format, behind CreateImageWriter.
#ifndef TINTARA_IMAGEIO_IMAGEWRITERS_H
#define TINTARA_IMAGEIO_IMAGEWRITERS_H

#include "imageio/ImageIO.h"

namespace tintara::imageio {

// file remains the caller's: it must outlive the writer and is closed by the caller, as WriteImage
// does.
std::unique_ptr<ImageWriter> CreateTiffWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                              const WriteOptions &options, std::string &error);
std::unique_ptr<ImageWriter> CreatePngWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                             const WriteOptions &options, std::string &error);
std::unique_ptr<ImageWriter> CreateJpegWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                              const WriteOptions &options, std::string &error);
// Takes no WriteOptions, unlike the other three, so compression, quality, thread count, ICC
// profile and software name do not reach this writer.
std::unique_ptr<ImageWriter> CreatePnmWriter(std::FILE *file, const std::string &name, const ImageInfo &info,
                                             std::string &error);

} // namespace tintara::imageio

#endif
