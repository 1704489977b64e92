// An image named where a profile belongs: the engine would read it as a
// profile without a matrix and turn every pixel black, so the program
// stops first.
#include "Commands.h"
#include "imageio/ImageIO.h"

namespace tintara::cli {

bool IsImageNotProfile(const std::string &path, std::string &error) {
    std::string ignored;
    if (path == "-" || !imageio::OpenImageReader(path, ignored))
        return false;
    error = path + ": an image, not a profile";
    return true;
}

} // namespace tintara::cli
